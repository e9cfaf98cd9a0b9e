#pragma once

#include <cstdint>

namespace engine::render {

// Compiles both stages and links them into a program of the current context.
// A stage that does not compile or a program that does not link throws
// std::runtime_error with the driver's log, `what` naming the program; nothing
// is left allocated.
std::uint32_t LinkProgram(const char* vertexSource, const char* fragmentSource, const char* what);

}  // namespace engine::render
