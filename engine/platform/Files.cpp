#include "engine/platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
                     std::string* error) {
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

    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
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

std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        SetError(error, "cannot open " + path.string() + ": " + ErrnoText(err));
        return std::nullopt;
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
            SetError(error, "cannot read " + path.string() + ": " + ErrnoText(err));
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

bool MoveAside(const std::filesystem::path& path, std::string* error) {
    const std::filesystem::path bad = WithSuffix(path, ".bad");
    if (::rename(path.c_str(), bad.c_str()) != 0) {
        const int err = errno;
        SetError(error,
                 "cannot move " + path.string() + " to " + bad.string() + ": " + ErrnoText(err));
        return false;
    }
    return true;
}

}  // namespace engine
