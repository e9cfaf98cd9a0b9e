#include "engine/platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace engine {

namespace {

std::string ErrnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

void SetError(std::string* error, std::string message) {
    if (error != nullptr) {
        *error = std::move(message);
    }
}

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

// Closes on scope exit unless released; close errors matter only on the
// success path, where the caller closes explicitly.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view contents,
                     std::string* error, const ReplaceHook& beforeReplace) {
    if (path.empty() || !path.has_filename()) {
        SetError(error, "cannot write '" + path.string() + "': not a file path");
        return false;
    }
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        SetError(error, "cannot create folder " + folder.string() + ": " + ec.message());
        return false;
    }

    const std::filesystem::path temp = WithSuffix(path, ".tmp");
    // Takes errno first: building the message or unlinking may change it.
    const auto fail = [&](const char* what, const std::filesystem::path& target) {
        const int err = errno;
        ::unlink(temp.c_str());
        SetError(error, std::string(what) + target.string() + ": " + ErrnoText(err));
        return false;
    };

    // A temp file left by a crash is ours to replace; a link planted there
    // must not lead the write to another file, so the temp is always new.
    ::unlink(temp.c_str());
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        // Nothing was created, so there is no temp file of ours to remove.
        const int err = errno;
        SetError(error, "cannot create " + temp.string() + ": " + ErrnoText(err));
        return false;
    }
    if (!WriteAll(fd.get(), contents)) {
        return fail("cannot write ", temp);
    }
    if (::fsync(fd.get()) != 0) {
        return fail("cannot sync ", temp);
    }
    if (fd.Close() != 0) {
        return fail("cannot close ", temp);
    }
    if (beforeReplace) {
        beforeReplace(path);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("cannot replace ", path);
    }

    // Makes the rename itself durable. Best effort: the new file is already
    // in place, and some filesystems refuse to sync a folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error,
                                    ReadStatus* status, std::size_t maxBytes) {
    const auto give = [&](ReadStatus what, std::string message) -> std::optional<std::string> {
        if (status != nullptr) {
            *status = what;
        }
        SetError(error, std::move(message));
        return std::nullopt;
    };
    const auto errnoStatus = [](int err) {
        switch (err) {
            case ENOENT:
            case ENOTDIR:
                return ReadStatus::NotFound;
            case ELOOP:
                return ReadStatus::NotOurs;
            default:
                return ReadStatus::Unreadable;
        }
    };
    const std::string where = path.string();
    const std::string tooLarge = where + " is larger than " + std::to_string(maxBytes >> 20) +
                                 " MB, too large to be one of ours";

    // Looked at before opening: opening a pipe or a device can block or read
    // without end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int err = errno;
        return give(errnoStatus(err), "cannot open " + where + ": " + ErrnoText(err));
    }
    if (!S_ISREG(info.st_mode)) {
        return give(ReadStatus::NotOurs, where + " is not a regular file");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return give(ReadStatus::NotOurs, tooLarge);
    }
    // Non-blocking and checked again, in case the path changed in between.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        const int err = errno;
        return give(errnoStatus(err), "cannot open " + where + ": " + ErrnoText(err));
    }
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return give(ReadStatus::NotOurs, where + " is not a regular file");
    }
    std::string contents;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            return give(ReadStatus::Unreadable, "cannot read " + where + ": " + ErrnoText(err));
        }
        if (n == 0) {
            break;
        }
        if (contents.size() + static_cast<std::size_t>(n) > maxBytes) {
            return give(ReadStatus::NotOurs, tooLarge);
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    if (status != nullptr) {
        *status = ReadStatus::Ok;
    }
    return contents;
}

std::optional<std::filesystem::path> MoveAside(const std::filesystem::path& path,
                                               std::string* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int err = errno;
        SetError(error, "cannot move " + path.string() + " aside: " + ErrnoText(err));
        return std::nullopt;
    }
    // A bounded search: past this many bad copies something else is wrong.
    constexpr int kMaxBadCopies = 1000;
    for (int n = 0; n < kMaxBadCopies; ++n) {
        const std::filesystem::path bad =
            WithSuffix(path, n == 0 ? ".bad" : ".bad." + std::to_string(n));
        // Never over an existing copy, even if one appears while we look.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) {
            return bad;
        }
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // The filesystem cannot refuse to replace; check first instead.
            struct stat taken {};
            if (::lstat(bad.c_str(), &taken) == 0) {
                continue;
            }
            if (::rename(path.c_str(), bad.c_str()) == 0) {
                return bad;
            }
            err = errno;
        }
        if (err == EEXIST) {
            continue;
        }
        SetError(error,
                 "cannot move " + path.string() + " to " + bad.string() + ": " + ErrnoText(err));
        return std::nullopt;
    }
    SetError(error, "cannot move " + path.string() + " aside: " + std::to_string(kMaxBadCopies) +
                        " bad copies are already kept beside it");
    return std::nullopt;
}

}  // namespace engine
