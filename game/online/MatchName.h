#pragma once

#include <string>
#include <string_view>

namespace game {

// The name of a public match: the game's network version.
std::string PublicMatchName();
// The name of a private match: the version and a digest of the password.
std::string PrivateMatchName(std::string_view password);

}  // namespace game
