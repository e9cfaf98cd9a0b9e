/*
 * Keeps typed settings in memory, loads them from a JSON file at construction and writes them back
 * when asked. Loading streams the file into a flat list, builds a keyed map from it and replaces
 * the live map only if the whole file was good; a bad file is moved aside, and one that cannot be
 * read or moved blocks later saves. The setters funnel through Put, which holds the key limit and
 * marks the store dirty; Save writes only a dirty store. An order number on each slot lets the
 * file keep insertion order although the map sorts by key.
 */
#include "engine/platform/PrefsStore.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

namespace engine {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The order is shared: Group is this index plus one, while `seenGroups_` and the `groups` array in
// Save use the index itself, so a change here must be made in all of them.
constexpr const char* kGroups[] = {"ints", "floats", "strings"};

enum class Group { None, Ints, Floats, Strings };

// Reads the file in one pass as a stream of events, without building a tree:
// {"ints":{...},"floats":{...},"strings":{...}} and nothing deeper.
class PrefsReader : public nlohmann::json_sax<json> {
  public:
    // Kept in file order; repeated keys and key encoding are left for PrefsStore::Parse to check.
    struct Entry {
        std::string key;
        std::variant<int, float, std::string> value;
    };
    std::vector<Entry> entries;
    std::string reason;

    bool null() override { return Wrong("null"); }
    bool boolean(bool /*value*/) override { return Wrong("boolean"); }
    bool number_integer(number_integer_t value) override { return Integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return Integer(value); }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        if (depth_ != 2 || group_ != Group::Floats) {
            return Wrong("number");
        }
        // Converting an out-of-range double to float is undefined, so check first.
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            return Fail("number does not fit a float");
        }
        return Add(static_cast<float>(value));
    }
    bool string(string_t& value) override {
        if (depth_ != 2 || group_ != Group::Strings) {
            return Wrong("string");
        }
        return Add(std::move(value));
    }
    bool binary(binary_t& /*value*/) override { return Wrong("binary"); }
    bool start_object(std::size_t /*elements*/) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 1 && group_ != Group::None) {
            depth_ = 2;
            return true;
        }
        return Wrong("object");
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            const auto it = std::find(std::begin(kGroups), std::end(kGroups), name);
            if (it == std::end(kGroups)) {
                return Fail("unexpected member " + Short(name));
            }
            const auto index = static_cast<std::size_t>(it - std::begin(kGroups));
            if (seenGroups_[index]) {
                return Fail("member " + name + " appears more than once");
            }
            seenGroups_[index] = true;
            group_ = static_cast<Group>(1 + index);
            groupName_ = name;
            return true;
        }
        // Counts the entries of all three groups together. Put holds the store to the same limit,
        // so a file that Save wrote is not refused here for its size.
        if (entries.size() >= PrefsStore::kMaxKeys) {
            return Fail("more than " + std::to_string(PrefsStore::kMaxKeys) + " keys");
        }
        key_ = std::move(name);
        return true;
    }
    bool end_object() override {
        if (depth_ == 2) {
            depth_ = 1;
            group_ = Group::None;
            return true;
        }
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t /*elements*/) override { return Wrong("array"); }
    bool end_array() override { return Fail("unexpected array"); }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) override {
        std::string text = ex.what();
        // Drops nlohmann's "[json.exception.parse_error.101] " prefix.
        if (const std::size_t close = text.find("] ");
            !text.empty() && text.front() == '[' && close != std::string::npos) {
            text.erase(0, close + 2);
        }
        // The parser quotes the token it stopped at, which a hostile file can make huge.
        reason = ShortText(text, 160);
        return false;
    }

  private:
    // Takes both of the parser's integer events. Whole numbers are accepted among floats, so a
    // hand-written 1 works as well as 1.0; among ints the value must fit an int.
    template <typename Number>
    bool Integer(Number value) {
        if (depth_ != 2 || (group_ != Group::Ints && group_ != Group::Floats)) {
            return Wrong("integer");
        }
        if (group_ == Group::Floats) {
            return Add(static_cast<float>(value));
        }
        if (!std::in_range<int>(value)) {
            return Fail("integer is out of range");
        }
        return Add(static_cast<int>(value));
    }
    // Keys from a hostile file can be long; error lines stay short.
    static std::string Short(const std::string& text) {
        return text.size() <= 40 ? text : text.substr(0, 40) + "...";
    }
    bool Fail(std::string why) {
        // Inside a group the line reads like "ints: key hp: integer is out of range"; outside one
        // there is no key to name, so the reason stands alone.
        reason = depth_ == 2 ? groupName_ + ": key " + Short(key_) + ": " + why : std::move(why);
        return false;
    }
    bool Wrong(const char* type) {
        // At depth 0 the file's top value is not an object, at depth 1 a group's value is not one,
        // and at depth 2 the group decides which type was expected.
        if (depth_ == 0) {
            return Fail(std::string("expected an object, got ") + type);
        }
        if (depth_ == 1) {
            return Fail(groupName_ + ": expected an object, got " + type);
        }
        static constexpr const char* kExpected[] = {"", "integer", "number", "string"};
        return Fail(std::string("expected ") + kExpected[static_cast<int>(group_)] + ", got " +
                    type);
    }
    bool Add(std::variant<int, float, std::string> value) {
        entries.push_back(Entry{std::move(key_), std::move(value)});
        key_.clear();
        return true;
    }

    // 0 outside the top object, 1 among the group names, 2 among a group's keys. The handlers
    // judge an event by this and `group_`, so both must change together when a group closes.
    int depth_ = 0;
    bool seenGroups_[3] = {false, false, false};
    Group group_ = Group::None;
    std::string groupName_;
    std::string key_;
};

// One JSON string, escaped the way the library writes it.
std::string Quoted(const std::string& text) {
    // dump() throws on text that is not valid UTF-8, so Save calls this inside its try block.
    return ordered_json(text).dump();
}

}  // namespace

PrefsStore::PrefsStore(Log& log, std::filesystem::path file, ReplaceHook beforeReplace)
    : log_(log), file_(std::move(file)), beforeReplace_(std::move(beforeReplace)) {
    // An empty path gives a store that lives in memory only; Save then succeeds without writing.
    if (!file_.empty()) {
        Load();
    }
}

bool PrefsStore::Parse(const std::string& text, std::string& reason) {
    PrefsReader reader;
    if (!json::sax_parse(text.begin(), text.end(), &reader)) {
        reason = reader.reason.empty() ? "not a preferences file" : reader.reason;
        return false;
    }
    // Filled separately and moved in at the end, so a file refused halfway leaves `values_` as it
    // was. One map for all three groups means a key may appear in only one of them.
    std::map<std::string, Slot, std::less<>> loaded;
    std::uint64_t order = 0;
    for (auto& entry : reader.entries) {
        if (!IsValidUtf8(entry.key)) {
            reason = "a key is not valid UTF-8";
            return false;
        }
        // Copied before the move: emplace may take the key even when it finds a duplicate and
        // inserts nothing.
        const std::string name = entry.key;
        if (!loaded.emplace(std::move(entry.key), Slot{std::move(entry.value), order++}).second) {
            reason = "key " + (name.size() <= 40 ? name : name.substr(0, 40) + "...") +
                     " appears more than once";
            return false;
        }
    }
    values_ = std::move(loaded);
    // Keys added later continue the numbering and so sort after the loaded ones: with three loaded
    // keys, numbered 0 to 2, the next gets 3.
    nextOrder_ = order;
    return true;
}

void PrefsStore::Load() {
    const std::string where = file_.string();
    std::string reason;
    ReadStatus status = ReadStatus::Ok;
    const std::optional<std::string> text = ReadFile(file_, &reason, &status);
    if (status == ReadStatus::NotFound) {
        return;  // first run
    }
    if (status == ReadStatus::Unreadable) {
        // The file may be fine; moving or replacing it could lose the player's settings.
        keepCorruptFile_ = true;
        log_.Error("Preferences file " + where + " cannot be read (" + reason +
                   "); running with defaults in memory and not writing over it");
        return;
    }
    // A NotOurs file has no text and falls through to the move below, with the reason ReadFile
    // gave.
    if (text && Parse(*text, reason)) {
        return;
    }

    std::string moveError;
    if (const auto bad = MoveAside(file_, &moveError)) {
        log_.Error("Preferences file " + where + " is corrupt (" + reason + "); kept as " +
                   bad->string() + ", starting empty");
    } else {
        // Makes Save refuse, since the old contents are still at that path and would be lost.
        keepCorruptFile_ = true;
        log_.Error("Preferences file " + where + " is corrupt (" + reason +
                   "); could not keep it aside (" + moveError +
                   "), starting empty and not saving over it");
    }
}

// Bad UTF-8 is stopped on the way in, because one such key would make Save fail for the whole
// store.
bool PrefsStore::CheckKey(std::string_view key) {
    if (IsValidUtf8(key)) {
        return true;
    }
    log_.Warning("Preference key is not valid UTF-8; ignored");
    return false;
}

void PrefsStore::Put(std::string_view key, Value value) {
    const auto it = values_.find(key);
    if (it == values_.end()) {
        // The limit binds new keys only; with the store full, existing ones can still be changed.
        if (values_.size() >= kMaxKeys) {
            log_.Warning("Preference " + std::string(key.substr(0, 40)) + ": more than " +
                         std::to_string(kMaxKeys) + " keys; ignored");
            return;
        }
        values_.emplace(std::string(key), Slot{std::move(value), nextOrder_++});
        dirty_ = true;
        return;
    }
    // A change of type moves the key to another group in the file, so it takes a new order number
    // and goes to the end there.
    if (it->second.value.index() != value.index()) {
        it->second = Slot{std::move(value), nextOrder_++};
        dirty_ = true;
        return;
    }
    // Setting an equal value again does not mark the store dirty and so causes no write.
    if (it->second.value != value) {
        it->second.value = std::move(value);
        dirty_ = true;
    }
}

// Types are not converted: a key last set as a float yields the default here.
int PrefsStore::GetInt(std::string_view key, int defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        if (const int* value = std::get_if<int>(&it->second.value)) {
            return *value;
        }
    }
    return defaultValue;
}

void PrefsStore::SetInt(std::string_view key, int value) {
    if (CheckKey(key)) {
        Put(key, value);
    }
}

float PrefsStore::GetFloat(std::string_view key, float defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        if (const float* value = std::get_if<float>(&it->second.value)) {
            return *value;
        }
    }
    return defaultValue;
}

void PrefsStore::SetFloat(std::string_view key, float value) {
    if (!CheckKey(key)) {
        return;
    }
    // JSON has no NaN or infinity, and a clamped value would be a silent lie.
    if (!std::isfinite(value)) {
        log_.Warning("Preference " + std::string(key) + ": ignoring non-finite float");
        return;
    }
    Put(key, value);
}

std::string PrefsStore::GetString(std::string_view key, std::string defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        if (const std::string* value = std::get_if<std::string>(&it->second.value)) {
            return *value;
        }
    }
    return defaultValue;
}

void PrefsStore::SetString(std::string_view key, std::string_view value) {
    if (!CheckKey(key)) {
        return;
    }
    if (!IsValidUtf8(value)) {
        log_.Warning("Preference " + std::string(key) + ": string is not valid UTF-8; ignored");
        return;
    }
    Put(key, std::string(value));
}

bool PrefsStore::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

// Stores `text` under the first free name, trying key, key.1, key.2 and so on up to key.999, and
// answers that name, or an empty string if nothing was stored. The copy is only in memory until
// Save.
std::string PrefsStore::KeepAside(std::string_view key, std::string_view text) {
    constexpr int kMaxCopies = 1000;
    for (int n = 0; n < kMaxCopies; ++n) {
        std::string name(key);
        if (n > 0) {
            name += "." + std::to_string(n);
        }
        if (HasKey(name)) {
            continue;
        }
        SetString(name, text);
        // SetString does not tell its caller about a refusal (bad UTF-8 or a full store), so the
        // key's absence afterwards is the sign of it.
        return HasKey(name) ? name : std::string{};
    }
    return {};
}

void PrefsStore::DeleteKey(std::string_view key) {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}

void PrefsStore::DeleteAll() {
    if (!values_.empty()) {
        // `nextOrder_` runs on, as only the relative order of the slots matters.
        values_.clear();
        dirty_ = true;
    }
}

bool PrefsStore::Save() {
    if (file_.empty() || !dirty_) {
        dirty_ = false;
        return true;
    }
    // Logged as an error and kept for the caller, who may have to tell the player.
    const auto fail = [this](std::string problem) {
        // The same fault on every save until it is mended: an error once, then
        // the log file keeps the rest.
        if (problem == saveProblem_) {
            log_.Info(problem);
        } else {
            log_.Error(problem);
        }
        saveProblem_ = std::move(problem);
        return false;
    };
    const std::string where = file_.string();
    if (keepCorruptFile_) {
        return fail("Cannot save preferences to " + where +
                    ": the file there could not be read or kept aside, so it is not written over");
    }

    std::vector<std::pair<const std::string*, const Slot*>> ordered;
    ordered.reserve(values_.size());
    for (const auto& [key, slot] : values_) {
        ordered.emplace_back(&key, &slot);
    }
    // The map iterates by key; sorting by `order` restores the sequence in which the keys were
    // added. No two slots share a number, so an unstable sort is enough.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });

    // Written by hand in one pass; building a tree costs a linear look-up per key.
    std::string groups[3];
    try {
        for (const auto& [key, slot] : ordered) {
            std::string value;
            int group = 0;
            // The type held by the slot picks the group, and the numbers 0, 1 and 2 match the
            // positions in kGroups.
            if (const int* i = std::get_if<int>(&slot->value)) {
                value = std::to_string(*i);
            } else if (const float* f = std::get_if<float>(&slot->value)) {
                // Widened to double, the library prints the shortest text that reads
                // back to the same double, and so to the same float.
                value = ordered_json(static_cast<double>(*f)).dump();
                group = 1;
            } else {
                value = Quoted(std::get<std::string>(slot->value));
                group = 2;
            }
            groups[group] +=
                (groups[group].empty() ? "\n    " : ",\n    ") + Quoted(*key) + ": " + value;
        }
    } catch (const std::exception& e) {
        return fail("Cannot save preferences to " + where + ": " + e.what());
    }
    std::string text = "{";
    // All three groups are written, empty ones as {}. A store holding only the int hp = 5 gives
    // "ints" with one line inside, then "floats": {} and "strings": {}.
    for (int g = 0; g < 3; ++g) {
        text += std::string(g == 0 ? "\n  \"" : ",\n  \"") + kGroups[g] + "\": {";
        text += groups[g].empty() ? "}" : groups[g] + "\n  }";
    }
    text += "\n}\n";
    std::string error;
    if (!WriteFileAtomic(file_, text, &error, beforeReplace_)) {
        return fail("Cannot save preferences to " + where + ": " + error);
    }
    // Cleared only after the write succeeded, so a failed Save leaves the changes pending for the
    // next call. Forgetting the last problem lets the same fault be logged as an error again if it
    // returns.
    dirty_ = false;
    saveProblem_.clear();
    return true;
}

}  // namespace engine
