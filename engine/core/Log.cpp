/*
 * Sends each log line to a short in-memory history, to stderr and to an optional file, then to the
 * subscribed hooks. Write and a failed OpenFile both go through EmitLocked and then RaiseHooks.
 * One mutex guards the sinks and settings, a second guards the hooks, and the first is released
 * before the hooks run.
 */
#include "engine/core/Log.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

namespace engine {

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm" in local time.
std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // A time that cannot be converted gives a placeholder of the same shape, so the line is still
    // written.
    if (localtime_r(&seconds, &local) == nullptr) {
        return "0000-00-00 00:00:00.000";
    }
    char buffer[80];  // sized for any int values, so the format never truncates
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return buffer;
}

}  // namespace

void Log::FileCloser::operator()(std::FILE* file) const {
    if (file != nullptr) {
        std::fclose(file);
    }
}

Log::Log() = default;
Log::~Log() = default;

std::string_view Log::LevelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "unknown";
}

void Log::Write(Level level, std::string_view text) {
    const std::string line(text);
    {
        // The lock ends before the hooks are called. A hook that logs comes back through Write,
        // and mutex_ is not recursive, so holding it would deadlock.
        std::lock_guard lock(mutex_);
        EmitLocked(level, line, false);
    }
    RaiseHooks(level, line);
}

// The caller must hold mutex_. With forceStderr the line is printed whatever the stderr level or
// switch says.
void Log::EmitLocked(Level level, const std::string& text, bool forceStderr) {
    recent_.push_back(Entry{level, text});
    // Once 200 lines are kept, the next one pushes out the oldest.
    while (recent_.size() > kRecentCapacity) {
        recent_.pop_front();
    }

    const std::string_view name = LevelName(level);
    if (forceStderr || (stderrEnabled_ && level >= stderrLevel_)) {
        std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(name.size()), name.data(),
                     text.c_str());
    }

    if (file_) {
        const std::string stamp = Timestamp();
        const int written = std::fprintf(file_.get(), "%s [%.*s] %s\n", stamp.c_str(),
                                         static_cast<int>(name.size()), name.data(), text.c_str());
        // Flush each line so a crash still leaves the lines before it.
        if (written < 0 || std::fflush(file_.get()) != 0) {
            // The reason is read before the file is closed, since closing may change errno. The
            // notice goes straight to stderr because Write would lock mutex_ again; it therefore
            // reaches neither the history nor the hooks.
            const std::string reason = std::error_code(errno, std::generic_category()).message();
            file_.reset();
            std::fprintf(stderr, "[error] Cannot write log file %s: %s; file logging stopped\n",
                         filePath_.string().c_str(), reason.c_str());
        }
    }
}

void Log::RaiseHooks(Level level, const std::string& text) {
    std::lock_guard lock(hookMutex_);
    // The recursive mutex lets the same thread in again, so this flag is what stops a hook that
    // logs from calling the hooks without end.
    if (inHook_) {
        return;
    }
    // Clears the flag on every way out, including a hook that throws; otherwise no later line
    // would reach the hooks.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    } guard(inHook_);
    hooks_.Raise(level, text);
}

EventToken Log::AddHook(Hook hook) {
    std::lock_guard lock(hookMutex_);
    return hooks_.Subscribe(std::move(hook));
}

void Log::SetStderrLevel(Level level) {
    std::lock_guard lock(mutex_);
    stderrLevel_ = level;
}

Log::Level Log::StderrLevel() const {
    std::lock_guard lock(mutex_);
    return stderrLevel_;
}

void Log::SetStderrEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    stderrEnabled_ = enabled;
}

bool Log::StderrEnabled() const {
    std::lock_guard lock(mutex_);
    return stderrEnabled_;
}

bool Log::OpenFile(const std::filesystem::path& path) {
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // The previous file is closed first, so a failed open leaves no log file at all rather
        // than the old one.
        file_.reset();
        filePath_ = path;
        if (path.empty()) {
            failure = "Cannot open log file: no path given";
        } else {
            std::error_code ec;
            if (path.has_parent_path()) {
                std::filesystem::create_directories(path.parent_path(), ec);
            }
            // Cleared so that a stale error is not reported as the reason; if fopen fails without
            // setting errno, EIO stands in. A folder that could not be created shows up here as a
            // failed open.
            errno = 0;
            file_.reset(std::fopen(path.c_str(), "ab"));
            if (!file_) {
                const int err = errno != 0 ? errno : EIO;
                failure = "Cannot open log file " + path.string() + ": " +
                          std::error_code(err, std::generic_category()).message();
            }
        }
        if (failure.empty()) {
            return true;
        }
        EmitLocked(Level::Error, failure, true);
    }
    // Raised outside the block above for the same reason as in Write: a hook may log, or call
    // OpenFile itself.
    RaiseHooks(Level::Error, failure);
    return false;
}

void Log::CloseFile() {
    std::lock_guard lock(mutex_);
    file_.reset();
}

bool Log::FileOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

// Searches only the lines still in the history, so one already pushed out or cleared is not found.
// An empty substring matches any line of that level.
bool Log::Contains(Level level, std::string_view substring) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : recent_) {
        if (entry.level == level && entry.text.find(substring) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void Log::ClearRecent() {
    std::lock_guard lock(mutex_);
    recent_.clear();
}

}  // namespace engine
