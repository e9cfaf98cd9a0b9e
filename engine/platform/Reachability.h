#pragma once

namespace engine {

class Runtime;

// What the device reports: true when some interface other than loopback is up
// and has an address. It says nothing of whether a server answers; a failed
// query of the interfaces is logged and counts as unreachable.
bool NetworkReachable(Runtime& runtime);

}  // namespace engine
