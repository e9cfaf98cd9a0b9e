#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game {

// One stored pair.
struct CloudKeyValue {
    std::string Key;
    std::int32_t Value = 0;

    bool operator==(const CloudKeyValue&) const = default;
};

// Key to value, iterated in the order keys were first written; keys are never
// removed, so a load followed by a save keeps the same order.
class KeyValueTable {
  public:
    using Entry = std::pair<std::string, std::int32_t>;

    const std::int32_t* Find(std::string_view key) const;
    // The key's value, 0 when absent, as the store reads it.
    std::int32_t ValueOr0(std::string_view key) const;
    // Changes an existing key in place or appends a new one.
    void Set(std::string_view key, std::int32_t value);
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Clear();

    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  private:
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t, std::less<>> index_;
};

// The stored record. Only the list is written out; the table is the working
// form and is rebuilt from the list after every load.
class CloudData {
  public:
    // Far past what the game keeps (a few dozen short names); a text beyond
    // either is not ours, and the store never writes one.
    static constexpr std::size_t kMaxKeyBytes = 64;
    static constexpr std::size_t kMaxKeys = 1000;

    std::vector<CloudKeyValue> CloudKeyValues;
    KeyValueTable SavedDataDictionary;

    // A new table filled from the list in list order.
    KeyValueTable GetCloudKeyValueDictionary() const;
    void CreateDictionary();
    void UpdateListWithDictionaryValues();

    // {"CloudKeyValues":[{"Key":"Gold","Value":250}]}, compact, list order.
    std::string ToJson() const;
    // The list only (call CreateDictionary afterwards). Anything that is not
    // exactly that shape, repeats a key or goes past the limits above gives
    // nullopt and the reason.
    static std::optional<CloudData> FromJson(std::string_view text, std::string* error = nullptr);
};

// The saved-game payload is the JSON text as UTF-8.
std::vector<std::uint8_t> ToBytes(std::string_view jsonString);
// nullopt when the bytes are not valid UTF-8.
std::optional<std::string> FromBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace game
