#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/Log.h"
#include "engine/platform/Files.h"

namespace engine {

// Per-device preferences: ints, floats and strings by key, saved as one JSON
// object {"ints":{...},"floats":{...},"strings":{...}}, keys in the order they
// were first written.
//
// A key holds one type at a time; setting it with another type replaces it,
// and getting it as the wrong type gives the default (nothing is converted).
// A corrupt file is logged, renamed to <file>.bad (never over an older one)
// and the store starts empty. A file that cannot be read at all (permissions,
// I/O) is left alone: the store runs in memory and never writes over it.
class PrefsStore {
  public:
    // Far more than the game ever keeps; a file with more is not ours.
    static constexpr std::size_t kMaxKeys = 10000;

    // An empty path keeps everything in memory; Save then only marks it clean.
    // `log` must outlive the store. `beforeReplace` is handed to every file write.
    explicit PrefsStore(Log& log, std::filesystem::path file = {}, ReplaceHook beforeReplace = {});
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
    // Keeps text that could not be used under `key`, or `key.1`, `key.2`…
    // when those are taken, so an earlier copy is never replaced. Answers the
    // key used, empty when nothing could be kept.
    std::string KeepAside(std::string_view key, std::string_view text);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    // Writes the whole store atomically when anything changed since the last
    // load or save. A failure is logged as an error and returns false; the
    // values in memory are kept either way.
    bool Save();
    // Changed since loading or the last successful Save.
    bool Dirty() const { return dirty_; }
    // Empty after a successful save; otherwise why the last one failed.
    const std::string& SaveProblem() const { return saveProblem_; }
    // The file exists but could not be read or set aside; saving is refused.
    bool Protected() const { return keepCorruptFile_; }

    const std::filesystem::path& File() const { return file_; }

  private:
    using Value = std::variant<int, float, std::string>;
    struct Slot {
        Value value;
        std::uint64_t order;  // first write with this type, for the file's key order
    };

    void Load();
    bool CheckKey(std::string_view key);
    bool Parse(const std::string& text, std::string& reason);
    void Put(std::string_view key, Value value);

    Log& log_;
    std::filesystem::path file_;
    ReplaceHook beforeReplace_;
    std::map<std::string, Slot, std::less<>> values_;
    std::uint64_t nextOrder_ = 0;
    bool dirty_ = false;
    std::string saveProblem_;
    // Set when the file could not be read or a corrupt one could not be moved
    // aside, so Save will not overwrite the only copy.
    bool keepCorruptFile_ = false;
};

}  // namespace engine
