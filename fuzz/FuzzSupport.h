#pragma once

// Shared by the fuzz targets: a scratch folder under the system's temp
// folder, and the checks every reader must pass whatever it is given.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

// A folder of this process's own under the temp folder ($TMPDIR), removed
// when the process ends normally. A run that finds a crash leaves it for a
// look; scripts/fuzz.sh points $TMPDIR into its own scratch folder.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view name) {
        path_ = fs::temp_directory_path() /
                ("tarnhollow-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(path_, ec);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The shipped assets: $TARNHOLLOW_ASSETS, else the source tree's.
inline fs::path ShippedAssets() {
    if (const char* env = std::getenv("TARNHOLLOW_ASSETS"); env != nullptr && *env != '\0') {
        return env;
    }
    return TARNHOLLOW_FUZZ_ASSETS_DIR;
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A broken promise of the code under test: report it and stop, so libFuzzer
// keeps the input.
[[noreturn]] inline void Fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size() < 2000 ? detail.size() : 2000), detail.data());
    std::abort();
}

// Error lines name a file and a field and describe a bad value by its type
// and a cut of it, so even a hostile file gives short lines.
inline constexpr std::size_t kMaxErrorLine = 4096;

inline void CheckErrorLine(const std::string& line) {
    if (line.size() > kMaxErrorLine) {
        Fail("an error line of " + std::to_string(line.size()) + " bytes", line);
    }
}

// Inputs that name the file they replace: "units/archer.json" on the first
// line, the file's new contents after it. A first line that names no known
// file still picks one, by its hash, so no input is wasted.
struct NamedInput {
    std::size_t file = 0;
    std::string_view contents;
};

template <typename Names>
NamedInput SplitNamedInput(std::string_view input, const Names& names) {
    const std::size_t newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    NamedInput out;
    out.contents =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == first) {
            out.file = i;
            return out;
        }
    }
    std::size_t hash = 1469598103u;
    for (const char c : first) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    }
    out.file = hash % names.size();
    if (newline == std::string_view::npos) {
        out.contents = input;
    }
    return out;
}

}  // namespace fuzz
