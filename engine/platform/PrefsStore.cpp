#include "engine/platform/PrefsStore.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/platform/Files.h"
#include "engine/platform/Json.h"

namespace engine {

namespace {

using nlohmann::ordered_json;

constexpr const char* kGroups[] = {"ints", "floats", "strings"};

}  // namespace

PrefsStore::PrefsStore(Log& log, std::filesystem::path file) : log_(log), file_(std::move(file)) {
    if (!file_.empty()) {
        Load();
    }
}

void PrefsStore::Load() {
    std::error_code ec;
    const auto status = std::filesystem::status(file_, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return;  // first run
    }

    std::string reason;
    std::map<std::string, Slot, std::less<>> loaded;
    std::uint64_t order = 0;
    const auto parse = [&]() {
        const std::optional<std::string> text = ReadFile(file_, &reason);
        if (!text) {
            return false;
        }
        const std::optional<ordered_json> root = ParseJson(*text, &reason);
        if (!root) {
            return false;
        }
        if (!root->is_object()) {
            reason = "expected an object, got " + JsonTypeName(*root);
            return false;
        }
        for (const auto& [name, group] : root->items()) {
            if (std::find(std::begin(kGroups), std::end(kGroups), name) == std::end(kGroups)) {
                reason = "unexpected member " + name;
                return false;
            }
            if (!group.is_object()) {
                reason = name + ": expected an object, got " + JsonTypeName(group);
                return false;
            }
            for (const auto& [key, unused] : group.items()) {
                Value value;
                std::string error;
                bool ok = false;
                if (name == "ints") {
                    int number = 0;
                    ok = engine::GetInt(group, key, number, error);
                    value = number;
                } else if (name == "floats") {
                    float number = 0.0f;
                    ok = engine::GetFloat(group, key, number, error);
                    value = number;
                } else {
                    std::string str;
                    ok = engine::GetString(group, key, str, error);
                    value = std::move(str);
                }
                if (!ok) {
                    reason = name + ": " + error;
                    return false;
                }
                if (!loaded.emplace(key, Slot{std::move(value), order++}).second) {
                    reason = "key " + key + " appears under more than one type";
                    return false;
                }
            }
        }
        return true;
    };

    if (parse()) {
        values_ = std::move(loaded);
        nextOrder_ = order;
        return;
    }

    const std::string where = file_.string();
    std::string moveError;
    if (MoveAside(file_, &moveError)) {
        log_.Error("Preferences file " + where + " is corrupt (" + reason + "); kept as " + where +
                   ".bad, starting empty");
    } else {
        keepCorruptFile_ = true;
        log_.Error("Preferences file " + where + " is corrupt (" + reason +
                   "); could not keep it aside (" + moveError +
                   "), starting empty and not saving over it");
    }
}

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
        values_.emplace(std::string(key), Slot{std::move(value), nextOrder_++});
        dirty_ = true;
        return;
    }
    if (it->second.value.index() != value.index()) {
        it->second = Slot{std::move(value), nextOrder_++};
        dirty_ = true;
        return;
    }
    if (it->second.value != value) {
        it->second.value = std::move(value);
        dirty_ = true;
    }
}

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

void PrefsStore::DeleteKey(std::string_view key) {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}

void PrefsStore::DeleteAll() {
    if (!values_.empty()) {
        values_.clear();
        dirty_ = true;
    }
}

bool PrefsStore::Save() {
    if (file_.empty() || !dirty_) {
        dirty_ = false;
        return true;
    }
    const std::string where = file_.string();
    if (keepCorruptFile_) {
        log_.Error("Cannot save preferences to " + where +
                   ": it holds a corrupt file that could not be kept aside");
        return false;
    }

    std::vector<std::pair<const std::string*, const Slot*>> ordered;
    ordered.reserve(values_.size());
    for (const auto& [key, slot] : values_) {
        ordered.emplace_back(&key, &slot);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });

    ordered_json root = {{"ints", ordered_json::object()},
                         {"floats", ordered_json::object()},
                         {"strings", ordered_json::object()}};
    for (const auto& [key, slot] : ordered) {
        if (const int* i = std::get_if<int>(&slot->value)) {
            root["ints"][*key] = *i;
        } else if (const float* f = std::get_if<float>(&slot->value)) {
            // Widened to double, nlohmann prints the shortest text that reads
            // back to the same double, and so to the same float.
            root["floats"][*key] = static_cast<double>(*f);
        } else {
            root["strings"][*key] = std::get<std::string>(slot->value);
        }
    }

    std::string text;
    try {
        text = root.dump(2) + "\n";
    } catch (const std::exception& e) {
        log_.Error("Cannot save preferences to " + where + ": " + e.what());
        return false;
    }
    std::string error;
    if (!WriteFileAtomic(file_, text, &error)) {
        log_.Error("Cannot save preferences to " + where + ": " + error);
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace engine
