/*
 * Appends each recorded event as one line of JSON to a file in the data folder. The constructor
 * fixes the path once, and an empty path turns Record into a no-op. Record builds the object,
 * serialises it and hands the text to AppendLine, which opens and closes the file for every line,
 * so no descriptor is held between events. The failing_ flag carries the outcome from one call to
 * the next to keep a lasting failure from flooding the log.
 */
#include "engine/services/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/Runtime.h"
#include "engine/platform/Json.h"

namespace engine {
namespace {

// One write() of the whole line on a file opened for appending, so a line is
// never interleaved with another writer's or left half-written by us.
bool AppendLine(const std::filesystem::path& path, const std::string& line, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = true;
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
        error = std::strerror(errno);
        ok = false;
    } else if (static_cast<std::size_t>(written) != line.size()) {
        // A short write sets no errno, so the message is made from the byte counts.
        error = "only " + std::to_string(written) + " of " + std::to_string(line.size()) +
                " bytes written";
        ok = false;
    }
    // close() can report a write error that came late. An earlier error is kept, since it is the
    // first cause.
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

Analytics::Analytics(Runtime& runtime) : runtime_(runtime) {
    const auto& dir = runtime.Options().dataDir;
    if (!dir.empty()) {
        path_ = dir / kFileName;
    }
}

Analytics& Analytics::Of(Runtime& runtime) {
    if (auto* analytics = runtime.Services().Find<Analytics>()) {
        return *analytics;
    }
    return runtime.Services().Emplace<Analytics>(runtime);
}

void Analytics::Record(std::string event, std::vector<AnalyticsField> fields) {
    if (path_.empty()) {
        return;
    }
    // The ordered object keeps insertion order, so "event" and "time" lead each line.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["event"] = std::move(event);
    line["time"] = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    for (auto& field : fields) {
        if (line.contains(field.key)) {
            // The name is read back from the line because the event parameter has already been
            // moved from.
            runtime_.Logger().Warning(
                "Analytics event " + ShortText(line["event"].get<std::string>()) + ": field " +
                ShortText(field.key) + " left out, the line already has one.");
            continue;
        }
        // Assigns whichever type the variant holds, so numbers stay JSON numbers and are not
        // quoted.
        std::visit([&](auto& value) { line[field.key] = std::move(value); }, field.value);
    }
    // Text from anywhere may not be UTF-8; a bad byte must not cost the line.
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::string error;
    if (!AppendLine(path_, text, error)) {
        // Only the first failure of a run is logged; a success resets the flag, so the next run is
        // logged again.
        if (!failing_) {
            runtime_.Logger().Warning("Analytics could not be written to " + path_.string() + ": " +
                                      error + ".");
        }
        failing_ = true;
        return;
    }
    failing_ = false;
}

}  // namespace engine
