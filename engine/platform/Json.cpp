/*
 * Turns JSON text into an ordered tree with bounded nesting, reads typed fields out of it and
 * words failures as short lines. Text first passes a bracket count that needs no tree; then the
 * library's event parser drives a builder that assembles the tree and can refuse repeated keys.
 * Both public parse functions share that path and differ in the key check and in how they hand
 * back the error. The typed getters find the field, check its type and, for numbers, its range,
 * and only then write the output.
 */
#include "engine/platform/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace engine {

namespace {

using nlohmann::ordered_json;

// Drops nlohmann's "[json.exception.parse_error.101] " prefix.
std::string WithoutExceptionId(const char* what) {
    std::string text(what);
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("] ");
        if (close != std::string::npos) {
            text.erase(0, close + 2);
        }
    }
    return text;
}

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
    // Points into `obj`, so it holds only while `obj` lives and is not changed.
    return &*it;
}

// Always answers false, so a getter can set the error and fail in one return statement.
bool WrongType(std::string_view field, std::string_view expected, const ordered_json& value,
               std::string& error) {
    error = "field " + std::string(field) + ": expected " + std::string(expected) + ", got " +
            JsonTypeName(value);
    return false;
}

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("number");
}

// Builds the tree from the parser's events in one pass. The library's own
// builder looks every key up along its object, which makes an object of many
// keys quadratic (a 16 MB file of them takes hours); here each object keeps
// an index of its keys. Also refuses nesting deeper than the limit and, when
// asked, a key repeated within one object.
class TreeBuilder : public nlohmann::json_sax<ordered_json> {
  public:
    TreeBuilder(int maxDepth, bool uniqueKeys) : maxDepth_(maxDepth), uniqueKeys_(uniqueKeys) {}

    ordered_json& Root() { return root_; }
    JsonError& Error() { return error_; }

    bool null() override { return Put(ordered_json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return Put(ordered_json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override {
        return Put(ordered_json(value)) != nullptr;
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Put(ordered_json(value)) != nullptr;
    }
    bool number_float(number_float_t value, const string_t& /*text*/) override {
        return Put(ordered_json(value)) != nullptr;
    }
    bool string(string_t& value) override { return Put(ordered_json(std::move(value))) != nullptr; }
    bool binary(binary_t& value) override {
        return Put(ordered_json::binary(std::move(value))) != nullptr;
    }
    bool start_object(std::size_t /*elements*/) override { return Open(ordered_json::object()); }
    bool start_array(std::size_t /*elements*/) override { return Open(ordered_json::array()); }
    bool end_object() override {
        // The finished container already sits in its parent, so closing it only drops the frame
        // and its key index.
        frames_.pop_back();
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    // Runs before the member's value arrives, so it only notes where that value must go: kNone
    // appends a new member, a position overwrites an earlier one. Without the unique-key check,
    // the third key of {"a":1,"b":2,"a":3} finds position 0 and the result is {"a":3,"b":2}.
    bool key(string_t& name) override {
        Frame& top = frames_.back();
        const auto it = top.keys.find(name);
        if (it == top.keys.end()) {
            top.replace = kNone;
            top.key = std::move(name);
            return true;
        }
        if (uniqueKeys_) {
            error_.field = PathTo(name);
            error_.message = "appears more than once in the same object";
            return false;
        }
        // Without the check the later value wins, in the first one's place.
        top.replace = it->second;
        top.key = std::move(name);
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& ex) override {
        // The library quotes the token it stopped at, which can be a whole
        // megabyte-long number or string; the line and column come first.
        error_.field.clear();
        error_.message = ShortText(WithoutExceptionId(ex.what()), kMaxMessageBytes);
        return false;
    }

  private:
    // The largest size_t, which no real member position can reach.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMaxMessageBytes = 160;

    // One open array or object, the innermost last in `frames_`. `value` points into the parent's
    // storage (or at `root_`), which stays put because the parent receives nothing more until this
    // frame is popped; appending to a parent while its child is open would leave the pointer
    // dangling.
    struct Frame {
        ordered_json* value = nullptr;
        // Objects: each key's position, the key whose value comes next, the
        // position it replaces (kNone for a new key), and the position of the
        // member being read.
        std::map<std::string, std::size_t, std::less<>> keys;
        std::string key;
        std::size_t replace = kNone;
        std::size_t current = kNone;
    };

    // Where the next value goes; null when the tree is complete.
    ordered_json* Put(ordered_json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            auto& array = top.value->get_ref<ordered_json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = top.value->get_ref<ordered_json::object_t&>();
        if (top.replace != kNone) {
            // A repeated key reuses its slot. A container arriving here starts empty and Open
            // gives it a fresh frame, so members of the earlier value do not mix with the new
            // ones.
            top.current = top.replace;
            ordered_json& slot =
                (object.begin() + static_cast<std::ptrdiff_t>(top.replace))->second;
            slot = std::move(value);
            return &slot;
        }
        // The size before appending is the position the new member will get. The index takes a
        // copy of the key first, because the append below moves it out of the frame.
        top.current = object.size();
        top.keys.emplace(top.key, top.current);
        // Straight onto the end: the index above already says the key is new.
        object.emplace_back(std::move(top.key), std::move(value));
        return &object.back().second;
    }

    bool Open(ordered_json container) {
        // `frames_` counts the containers already open, so with a limit of 64 the 65th opening is
        // refused; the root container is level 1.
        if (static_cast<int>(frames_.size()) >= maxDepth_) {
            error_.field.clear();
            error_.message = "nested deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        // Put must run before the push: it attaches the container to the frame on top, which still
        // has to be the parent.
        ordered_json* placed = Put(std::move(container));
        frames_.push_back(Frame{placed, {}, {}, kNone, kNone});
        return true;
    }

    // The path of `key` in the innermost object, "a.b[2].key".
    std::string PathTo(std::string_view key) const {
        std::string path;
        // Walks the enclosing containers and stops before the innermost, whose key is appended
        // last. The array element being read is the last one, hence size - 1; an object's member
        // is found through `current`. In {"a":{"b":[0,1,{"k":1,"k":2}]}} the second k gives a,
        // then .b, then [2], then .k: "a.b[2].k".
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            if (frame.value->is_array()) {
                path += "[" + std::to_string(frame.value->size() - 1) + "]";
            } else {
                const auto& object = frame.value->get_ref<const ordered_json::object_t&>();
                path +=
                    (path.empty() ? "" : ".") +
                    ShortText((object.begin() + static_cast<std::ptrdiff_t>(frame.current))->first);
            }
        }
        return path + (path.empty() ? "" : ".") + ShortText(key);
    }

    int maxDepth_;
    bool uniqueKeys_;
    ordered_json root_;
    std::vector<Frame> frames_;
    JsonError error_;
};

// Shared by both public parse functions. A failure comes back as nullopt with `error` filled; its
// `field` is set only for a repeated key.
std::optional<ordered_json> Parse(std::string_view text, JsonError& error, int maxDepth,
                                  bool uniqueKeys) {
    if (JsonNestingDepth(text, maxDepth) > maxDepth) {
        error = {"", "nested deeper than " + std::to_string(maxDepth) + " levels"};
        return std::nullopt;
    }
    try {
        TreeBuilder builder(maxDepth, uniqueKeys);
        if (!ordered_json::sax_parse(text.begin(), text.end(), &builder)) {
            error = std::move(builder.Error());
            return std::nullopt;
        }
        // The explicit move matters: Root() is a reference, so returning it plainly would copy the
        // whole tree.
        return std::move(builder.Root());
    } catch (const std::exception& e) {
        error = {"", WithoutExceptionId(e.what())};
    }
    return std::nullopt;
}

}  // namespace

int JsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    // The text may not be valid JSON yet, so a closer without an opener is ignored rather than
    // taking the depth below zero. The two kinds of bracket are not matched with each other; that
    // is left to the parser.
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                // The character after a backslash is consumed whatever it is, so \" does not end
                // the string and the second backslash of a pair does not escape what follows.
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
            // With a limit of 2, "[[[" returns 3 at the third bracket: one past the limit is
            // enough for the caller to refuse.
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
    JsonError problem;
    // Repeated keys are allowed here, so the error's `field` stays empty and only the message
    // needs passing on.
    std::optional<ordered_json> json = Parse(text, problem, maxDepth, false);
    if (!json && error != nullptr) {
        *error = std::move(problem.message);
    }
    return json;
}

std::optional<ordered_json> ParseJsonUniqueKeys(std::string_view text, JsonError& error,
                                                int maxDepth) {
    return Parse(text, error, maxDepth, true);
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

std::string ShortText(std::string_view text, std::size_t maxBytes) {
    // Control characters and bytes that are not UTF-8 become '?', so the
    // line is safe on a terminal and in a JSON log.
    std::string out;
    out.reserve(std::min(text.size(), maxBytes));
    std::size_t i = 0;
    while (i < text.size() && out.size() < maxBytes) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length announced by the lead byte's top bits; 0 means the byte fits none of
        // the patterns, such as a stray continuation byte.
        const std::size_t length = lead < 0x80u              ? 1
                                   : (lead & 0xE0u) == 0xC0u ? 2
                                   : (lead & 0xF0u) == 0xE0u ? 3
                                   : (lead & 0xF8u) == 0xF0u ? 4
                                                             : 0;
        if (length == 1) {
            out += lead < 0x20u || lead == 0x7Fu ? '?' : static_cast<char>(lead);
            ++i;
        } else if (length > 1 && i + length <= text.size() && IsValidUtf8(text.substr(i, length))) {
            // Stops before a character that would cross the limit instead of splitting it: with
            // `maxBytes` 5, "abcd" followed by a three-byte character gives "abcd...".
            if (out.size() + length > maxBytes) {
                break;
            }
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid character right after a broken one is still
            // read whole.
            out += '?';
            ++i;
        }
    }
    // The dots are added past the limit, so the result can be `maxBytes` + 3 bytes long.
    if (i < text.size()) {
        out += "...";
    }
    return out;
}

std::string DescribeJson(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case ordered_json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case ordered_json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case ordered_json::value_t::number_float:
            return NumberText(value.get<double>());
        case ordered_json::value_t::string:
            return "string \"" + ShortText(value.get_ref<const std::string&>()) + "\"";
        case ordered_json::value_t::array:
            return "an array of " + std::to_string(value.size());
        default:
            return JsonTypeName(value);
    }
}

bool GetInt(const ordered_json& obj, std::string_view field, int& out, std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    // True for signed and unsigned storage alike; 3.0 is stored as a float and is refused even
    // though it is whole.
    if (!value->is_number_integer()) {
        return WrongType(field, "integer", *value, error);
    }
    // Read as the stored signedness so large unsigned values are not wrapped.
    bool fits = false;
    std::int64_t number = 0;
    if (value->is_number_unsigned()) {
        // Read as signed, 18446744073709551615 would turn into -1 and pass the range check;
        // compared unsigned, it is refused.
        const auto u = value->get<std::uint64_t>();
        fits = u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
        number = fits ? static_cast<std::int64_t>(u) : 0;
    } else {
        number = value->get<std::int64_t>();
        fits =
            number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
    }
    if (!fits) {
        error = "field " + std::string(field) + ": integer " + DescribeJson(*value) +
                " is out of range";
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
        error = "field " + std::string(field) + ": number " + DescribeJson(*value) +
                " does not fit a float";
        return false;
    }
    // Precision may be lost without an error, since only the magnitude is checked above: 16777217
    // is stored as 16777216.
    out = static_cast<float>(number);
    return true;
}

bool GetBool(const ordered_json& obj, std::string_view field, bool& out, std::string& error) {
    const ordered_json* value = FindField(obj, field, error);
    if (value == nullptr) {
        return false;
    }
    // Nothing is converted: 0, 1 and "true" are refused.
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
        // `i` is below the size here, so the subtraction cannot wrap. A sequence cut off by the
        // end of the text is refused.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF.
        const std::uint32_t smallest = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and F4 90 80 80 decodes
        // to 0x110000, past the last code point; both are refused although their bit patterns fit.
        if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace engine
