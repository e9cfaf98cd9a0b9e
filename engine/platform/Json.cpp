#include "engine/platform/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace engine {

namespace {

using nlohmann::ordered_json;

// The field's value, or null with `error` set.
const ordered_json* FindField(const ordered_json& obj, std::string_view field, std::string& error) {
    if (!obj.is_object()) {
        error = "field " + std::string(field) + ": expected an object to hold it, got " +
                JsonTypeName(obj);
        return nullptr;
    }
    const auto it = obj.find(std::string(field));
    if (it == obj.end()) {
        error = "field " + std::string(field) + ": missing";
        return nullptr;
    }
    return &*it;
}

bool WrongType(std::string_view field, std::string_view expected, const ordered_json& value,
               std::string& error) {
    error = "field " + std::string(field) + ": expected " + std::string(expected) + ", got " +
            JsonTypeName(value);
    return false;
}

}  // namespace

std::string ShortText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // Cut where no UTF-8 sequence is split, so the line stays valid text.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut)) + "...";
}

std::string JsonErrorText(std::string_view what) {
    // Drops nlohmann's "[json.exception.parse_error.101] " prefix.
    if (!what.empty() && what.front() == '[') {
        if (const std::size_t close = what.find("] "); close != std::string::npos) {
            what.remove_prefix(close + 2);
        }
    }
    return ShortText(what, kMaxJsonErrorChars);
}

int JsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) {
                return deepest;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<ordered_json> ParseJson(std::string_view text, std::string* error, int maxDepth) {
    if (JsonNestingDepth(text, maxDepth) > maxDepth) {
        if (error != nullptr) {
            *error = "nested deeper than " + std::to_string(maxDepth) + " levels";
        }
        return std::nullopt;
    }
    try {
        return ordered_json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = JsonErrorText(e.what());
        }
    }
    return std::nullopt;
}

std::string JsonTypeName(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null:
            return "null";
        case ordered_json::value_t::boolean:
            return "boolean";
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
            return "integer";
        case ordered_json::value_t::number_float:
            return "number";
        case ordered_json::value_t::string:
            return "string";
        case ordered_json::value_t::array:
            return "array";
        case ordered_json::value_t::object:
            return "object";
        case ordered_json::value_t::binary:
            return "binary";
        case ordered_json::value_t::discarded:
            return "discarded";
    }
    return "unknown";
}

bool GetInt(const ordered_json& obj, std::string_view field, int& out, std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_number_integer()) {
        return WrongType(field, "integer", *value, error);
    }
    // Read as the stored signedness so large unsigned values are not wrapped.
    bool fits = false;
    std::int64_t number = 0;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        fits = u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        number = fits ? static_cast<std::int64_t>(u) : 0;
    } else {
        number = value->get<std::int64_t>();
        fits =
            number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
    }
    if (!fits) {
        error = "field " + std::string(field) + ": integer " + value->dump() + " is out of range";
        return false;
    }
    out = static_cast<int>(number);
    return true;
}

bool GetFloat(const ordered_json& obj, std::string_view field, float& out, std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_number()) {
        return WrongType(field, "number", *value, error);
    }
    const auto number = value->get<double>();
    // Converting an out-of-range double to float is undefined, so check first.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
        error =
            "field " + std::string(field) + ": number " + value->dump() + " does not fit a float";
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

bool GetBool(const ordered_json& obj, std::string_view field, bool& out, std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_boolean()) {
        return WrongType(field, "boolean", *value, error);
    }
    out = value->get<bool>();
    return true;
}

bool GetString(const ordered_json& obj, std::string_view field, std::string& out,
               std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_string()) {
        return WrongType(field, "string", *value, error);
    }
    out = value->get<std::string>();
    return true;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
        const std::uint32_t smallest = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace engine
