#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/core/Event.h"

namespace engine {

// The engine's logger. One per Runtime; nothing here is process-wide, so two
// Runtimes keep separate logs. Meant for the main thread, but writes from a
// second thread are serialised rather than corrupting anything.
class Log {
  public:
    enum class Level { Info, Warning, Error };

    struct Entry {
        Level level;
        std::string text;
    };

    using Hook = std::function<void(Level, const std::string&)>;

    // How many of the latest lines Recent() keeps.
    static constexpr std::size_t kRecentCapacity = 200;

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Info(std::string_view text) { Write(Level::Info, text); }
    void Warning(std::string_view text) { Write(Level::Warning, text); }
    void Error(std::string_view text) { Write(Level::Error, text); }
    void Write(Level level, std::string_view text);

    // Hooks see every line at every level. A line logged while hooks are
    // running still reaches the sinks but does not call the hooks again.
    EventToken AddHook(Hook hook);

    // stderr gets lines at or above this level; enabled at Info by default.
    void SetStderrLevel(Level level);
    Level StderrLevel() const;
    void SetStderrEnabled(bool enabled);
    bool StderrEnabled() const;

    // Appends timestamped lines to the file, creating its folder. On failure
    // the reason goes to stderr (whatever the stderr settings) and to the log
    // at error level, and the log carries on without a file.
    bool OpenFile(const std::filesystem::path& path);
    void CloseFile();
    bool FileOpen() const;

    // Latest lines, oldest first. Read it from the thread that writes.
    const std::deque<Entry>& Recent() const { return recent_; }
    // True when a recent line at exactly this level contains the text.
    bool Contains(Level level, std::string_view substring) const;
    void ClearRecent();

    static std::string_view LevelName(Level level);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    void EmitLocked(Level level, const std::string& text, bool forceStderr);
    void RaiseHooks(Level level, const std::string& text);

    mutable std::mutex mutex_;  // sinks and recent lines
    std::deque<Entry> recent_;
    bool stderrEnabled_ = true;
    Level stderrLevel_ = Level::Info;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::filesystem::path filePath_;

    // Recursive so a hook may log or add hooks on its own thread; a hook on
    // another thread waits instead of being skipped.
    std::recursive_mutex hookMutex_;
    bool inHook_ = false;
    Event<Level, const std::string&> hooks_;
};

}  // namespace engine
