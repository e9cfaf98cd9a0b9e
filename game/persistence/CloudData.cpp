/*
 * Converts the stored key-value record to JSON text and back, and implements the insertion-ordered
 * table used for lookups in between. On load, FromJson fills the list and CreateDictionary then
 * builds the table from it. On save, UpdateListWithDictionaryValues has to run before ToJson,
 * which reads only the list. Parsing stops at the first fault and returns no partial record.
 */
#include "game/persistence/CloudData.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "engine/platform/Json.h"

namespace game {

// The pointer goes into entries_, so a later Set that appends a key, or a Clear, can leave it
// dangling.
const std::int32_t* KeyValueTable::Find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::int32_t KeyValueTable::ValueOr0(std::string_view key) const {
    const std::int32_t* value = Find(key);
    return value ? *value : 0;
}

void KeyValueTable::Set(std::string_view key, std::int32_t value) {
    const auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second].second = value;
        return;
    }
    // The size before the append is the new entry's position: with two entries stored, the third
    // key gets index 2. Appending first would record 3, past the end.
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), value);
}

void KeyValueTable::Clear() {
    entries_.clear();
    index_.clear();
}

KeyValueTable CloudData::GetCloudKeyValueDictionary() const {
    KeyValueTable table;
    // A key listed twice keeps its first position and takes its last value: A=1, B=2, A=3 gives
    // A=3, B=2.
    for (const CloudKeyValue& pair : CloudKeyValues) {
        table.Set(pair.Key, pair.Value);
    }
    return table;
}

void CloudData::CreateDictionary() {
    SavedDataDictionary = GetCloudKeyValueDictionary();
}

void CloudData::UpdateListWithDictionaryValues() {
    // The list is replaced, not merged, so calling this before the table is filled would lose the
    // loaded pairs.
    CloudKeyValues.clear();
    for (const auto& [key, value] : SavedDataDictionary) {
        CloudKeyValues.push_back(CloudKeyValue{key, value});
    }
}

std::string CloudData::ToJson() const {
    // Starting as an array rather than null makes an empty list come out as [], which FromJson
    // accepts.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const CloudKeyValue& pair : CloudKeyValues) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["Key"] = pair.Key;
        item["Value"] = pair.Value;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    root["CloudKeyValues"] = std::move(list);
    // Keys come from our own code, but never let a bad byte throw here.
    return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

bool Fail(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
    return false;
}

bool ReadValue(const nlohmann::ordered_json& value, std::int32_t& out) {
    // Unsigned goes first because is_number_integer is true for it as well, and reading
    // 18446744073709551615 as int64 would wrap to -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return false;
        }
        out = static_cast<std::int32_t>(v);
        return true;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        out = static_cast<std::int32_t>(v);
        return true;
    }
    // Floating-point numbers end here too, even whole ones such as 5.0, and out is left untouched.
    return false;
}

}  // namespace

std::optional<CloudData> CloudData::FromJson(std::string_view text, std::string* error) {
    // A repeated member would let one of two values win silently.
    engine::JsonError parseError;
    const auto root = engine::ParseJsonUniqueKeys(text, parseError);
    if (!root) {
        Fail(error, parseError.field.empty() ? parseError.message
                                             : parseError.field + ": " + parseError.message);
        return std::nullopt;
    }
    if (!root->is_object() || !root->contains("CloudKeyValues") ||
        !(*root)["CloudKeyValues"].is_array()) {
        Fail(error, "expected an object with the array CloudKeyValues");
        return std::nullopt;
    }
    if ((*root)["CloudKeyValues"].size() > kMaxKeys) {
        Fail(error, "CloudKeyValues holds " + std::to_string((*root)["CloudKeyValues"].size()) +
                        " pairs, more than " + std::to_string(kMaxKeys));
        return std::nullopt;
    }
    CloudData data;
    // Unique member names say nothing about equal Key values in different array items, so those
    // are tracked here.
    KeyValueTable seen;
    std::size_t index = 0;
    for (const auto& item : (*root)["CloudKeyValues"]) {
        const std::string where = "CloudKeyValues[" + std::to_string(index++) + "]: ";
        // The item is const, so operator[] needs an existing member; contains has to be tested
        // first.
        if (!item.is_object() || !item.contains("Key") || !item["Key"].is_string() ||
            !item.contains("Value")) {
            Fail(error, where + "expected {\"Key\": string, \"Value\": integer}");
            return std::nullopt;
        }
        CloudKeyValue pair;
        pair.Key = item["Key"].get<std::string>();
        // The limit counts UTF-8 bytes, not characters: 33 two-byte letters make 66 and are
        // refused.
        if (pair.Key.size() > kMaxKeyBytes) {
            Fail(error, where + "Key is " + std::to_string(pair.Key.size()) +
                            " bytes long, more than " + std::to_string(kMaxKeyBytes));
            return std::nullopt;
        }
        if (!ReadValue(item["Value"], pair.Value)) {
            Fail(error, where + "Value is not a 32-bit integer");
            return std::nullopt;
        }
        if (seen.Contains(pair.Key)) {
            Fail(error, where + "key " + engine::ShortText(pair.Key) + " repeated");
            return std::nullopt;
        }
        // Recorded before the move below, which takes the key out of pair.
        seen.Set(pair.Key, pair.Value);
        data.CloudKeyValues.push_back(std::move(pair));
    }
    return data;
}

std::vector<std::uint8_t> ToBytes(std::string_view jsonString) {
    return std::vector<std::uint8_t>(jsonString.begin(), jsonString.end());
}

// Success only means the text is valid UTF-8; whether it is a usable record is for FromJson to
// decide.
std::optional<std::string> FromBytes(const std::vector<std::uint8_t>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!engine::IsValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace game
