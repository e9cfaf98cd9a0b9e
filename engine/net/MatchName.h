#pragma once

#include <string>
#include <string_view>

namespace engine::net {

// Hashed in front of every password, so a digest seen on the relay says
// nothing about the same password used elsewhere.
inline constexpr std::string_view kPasswordDigestPrefix = "tarnhollow private match\n";

// Lower-case hex SHA-256 of the prefix followed by the password.
std::string PasswordDigest(std::string_view password);

// "<version> pw: <digest>": two players with the same password meet under this
// name, and the relay never sees the password.
std::string PrivateMatchName(std::string_view networkVersion, std::string_view password);

}  // namespace engine::net
