#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/Log.h"

namespace engine {

// Per-device preferences: ints, floats and strings by key, saved as one JSON
// object {"ints":{...},"floats":{...},"strings":{...}}, keys in the order they
// were first written.
//
// A key holds one type at a time; setting it with another type replaces it,
// and getting it as the wrong type gives the default (nothing is converted).
// A corrupt file is logged, renamed to <file>.bad and the store starts empty.
class PrefsStore {
  public:
    // An empty path keeps everything in memory; Save then only marks it clean.
    // `log` must outlive the store.
    explicit PrefsStore(Log& log, std::filesystem::path file = {});
    PrefsStore(const PrefsStore&) = delete;
    PrefsStore& operator=(const PrefsStore&) = delete;

    int GetInt(std::string_view key, int defaultValue = 0) const;
    void SetInt(std::string_view key, int value);
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    // A NaN or infinity is logged as a warning and ignored.
    void SetFloat(std::string_view key, float value);
    std::string GetString(std::string_view key, std::string defaultValue = "") const;
    // Keys and strings must be valid UTF-8; anything else is logged and ignored.
    void SetString(std::string_view key, std::string_view value);

    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Writes the whole store atomically when anything changed since the last
    // load or save. A failure is logged as an error and returns false; the
    // values in memory are kept either way.
    bool Save();
    // Changed since loading or the last successful Save.
    bool Dirty() const { return dirty_; }

    const std::filesystem::path& File() const { return file_; }

  private:
    using Value = std::variant<int, float, std::string>;
    struct Slot {
        Value value;
        std::uint64_t order;  // first write with this type, for the file's key order
    };

    void Load();
    bool CheckKey(std::string_view key);
    void Put(std::string_view key, Value value);

    Log& log_;
    std::filesystem::path file_;
    std::map<std::string, Slot, std::less<>> values_;
    std::uint64_t nextOrder_ = 0;
    bool dirty_ = false;
    // Set when a corrupt file could not be moved aside, so Save will not
    // overwrite the only copy.
    bool keepCorruptFile_ = false;
};

}  // namespace engine
