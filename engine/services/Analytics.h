#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class Runtime;

using AnalyticsValue = std::variant<int, float, std::string>;

struct AnalyticsField {
    std::string key;
    AnalyticsValue value;
    bool operator==(const AnalyticsField&) const = default;
};

// The analytics stand-in: every event becomes one JSON line of
// analytics.jsonl in the data folder,
// {"event": name, "time": <unix seconds>, <fields...>}. Without a data folder
// nothing is kept. Recording never throws; a failed write is logged once
// until a write lands again. One per Runtime.
class Analytics {
  public:
    static constexpr const char* kFileName = "analytics.jsonl";

    explicit Analytics(Runtime& runtime);
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // The Runtime's analytics, created on first use.
    static Analytics& Of(Runtime& runtime);

    // A field named "event" or "time", or one repeated, is left out with a
    // warning: it would hide the value the line already holds.
    void Record(std::string event, std::vector<AnalyticsField> fields);

    // Empty without a data folder.
    const std::filesystem::path& FilePath() const { return path_; }

  private:
    Runtime& runtime_;
    std::filesystem::path path_;
    bool failing_ = false;
};

}  // namespace engine
