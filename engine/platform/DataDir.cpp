/*
 * Picks the folder for the game's data and checks that it can be used. Choosing only builds a path
 * and does not touch the disk; creating the folder and probing it are separate later steps.
 * Failures come back as an empty path or false, with a message for the caller to show.
 */
#include "engine/platform/DataDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace engine {

namespace {

constexpr const char* kGameFolder = "tarnhollow";

// Callers may pass a null error when they do not want the message.
void SetError(std::string* error, std::string message) {
    if (error != nullptr) {
        *error = std::move(message);
    }
}

// The null test must come first, as the later ones read the string.
bool IsUsable(const char* value) {
    return value != nullptr && value[0] != '\0' && std::filesystem::path(value).is_absolute();
}

}  // namespace

std::filesystem::path ResolveDataDir(std::optional<std::string> cliDataDir, const char* xdgDataHome,
                                     const char* home, std::string* error) {
    if (cliDataDir) {
        // An empty option is an error and does not fall through to the environment, so a mistyped
        // command line cannot silently pick another folder.
        if (cliDataDir->empty()) {
            SetError(error, "--data-dir needs a folder, got an empty value");
            return {};
        }
        return std::filesystem::path(*cliDataDir);
    }
    if (IsUsable(xdgDataHome)) {
        return std::filesystem::path(xdgDataHome) / kGameFolder;
    }
    if (IsUsable(home)) {
        return std::filesystem::path(home) / ".local" / "share" / kGameFolder;
    }
    // Reached only when neither variable is usable; the branches test null before reading the
    // first character, which leaves a relative path for the last one.
    std::string why;
    if (home == nullptr) {
        why = "HOME is not set";
    } else if (home[0] == '\0') {
        why = "HOME is empty";
    } else {
        why = "HOME (" + std::string(home) + ") is not an absolute path";
    }
    SetError(error, "cannot choose a data folder: " + why +
                        " and XDG_DATA_HOME is not an absolute path; pass --data-dir");
    return {};
}

bool EnsureDirectory(const std::filesystem::path& path, std::string* error) {
    if (path.empty()) {
        SetError(error, "cannot create a folder: no path given");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        SetError(error, "cannot create folder " + path.string() + ": " + ec.message());
        return false;
    }
    // create_directories is quiet when the path exists, even as a file.
    if (!std::filesystem::is_directory(path, ec)) {
        SetError(error, "cannot use " + path.string() + " as a folder: it is not a folder");
        return false;
    }
    return true;
}

bool CheckWritableDirectory(const std::filesystem::path& path, std::string* error) {
    if (!EnsureDirectory(path, error)) {
        return false;
    }
    // The process id gives copies of the game running side by side different probe names.
    const std::filesystem::path probe = path / (".write-check-" + std::to_string(::getpid()));
    // Left by a run that died here with the same process id: only ever our own name.
    ::unlink(probe.c_str());
    // O_EXCL makes the open fail if the name exists, so success proves that a new file was
    // created.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first because building the message can change errno.
        const int err = errno;
        SetError(error, "cannot create files in " + path.string() + ": " +
                            std::error_code(err, std::generic_category()).message());
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace engine
