/*
 * Runs a program to completion through the shell and returns its exit code with the text of both
 * output streams, passed through files in a directory that must already exist.
 */
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` through the shell with the display and sound off, its output
// kept in `scratch`.
inline Outcome RunProgram(const std::string& program, const std::string& args,
                          const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "out.txt";
    const std::filesystem::path err = scratch / "err.txt";
    // The shell splits args into separate arguments because it is left unquoted, unlike the paths.
    const std::string command = "DISPLAY= WAYLAND_DISPLAY= SDL_AUDIODRIVER=dummy '" + program +
                                "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome run;
    // The raw value is a wait status: on Linux, exit code 3 arrives as 768 and unpacks to 3.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    return run;
}

}  // namespace testsupport
