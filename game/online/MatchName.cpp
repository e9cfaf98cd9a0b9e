/*
 * Names matches after the current version number, so devices on different versions look for
 * different names and do not meet.
 */
#include "game/online/MatchName.h"

#include "engine/net/MatchName.h"
#include "game/presentation/ConfigChecker.h"

namespace game {

std::string PublicMatchName() {
    return ConfigChecker::CurrentVersionNumber;
}

std::string PrivateMatchName(std::string_view password) {
    return engine::net::PrivateMatchName(ConfigChecker::CurrentVersionNumber, password);
}

}  // namespace game
