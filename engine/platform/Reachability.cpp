/*
 * Walks the system's interface list and stops at the first entry that is up, running, not loopback
 * and carries an IPv4 or IPv6 address. The list is freed whatever the outcome.
 */
#include "engine/platform/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/core/Runtime.h"

namespace engine {

bool NetworkReachable(Runtime& runtime) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        runtime.Logger().Warning(std::string("Network interfaces could not be listed: ") +
                                 std::strerror(errno));
        return false;
    }
    bool reachable = false;
    for (const ifaddrs* entry = list; entry != nullptr && !reachable; entry = entry->ifa_next) {
        // An interface can be listed with no address at all; reading its family would follow a
        // null pointer.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        const unsigned flags = entry->ifa_flags;
        reachable = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) != 0 &&
                    (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
    }
    ::freeifaddrs(list);
    return reachable;
}

}  // namespace engine
