#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// Deeper than any file of ours: a hostile file nested thousands deep would
// otherwise overflow the stack when the tree is printed or taken apart.
inline constexpr int kMaxJsonDepth = 64;

// Parses without letting an exception out. On failure `error` (when given)
// holds the parser's message, which names the line and column. Text nested
// deeper than `maxDepth` arrays and objects is refused before any tree is built.
std::optional<nlohmann::ordered_json> ParseJson(std::string_view text, std::string* error,
                                                int maxDepth = kMaxJsonDepth);

// A problem with a JSON text. `field` is the path of the key at fault, as in
// "body.model" or "sounds.Click.layers[0].gain", and empty when the problem is
// the text as a whole (bad syntax, too deep).
struct JsonError {
    std::string field;
    std::string message;
};

// As ParseJson, and an object that holds the same key twice is refused too,
// with the repeated key's path in `error.field`: otherwise the later value
// silently wins and an edit to the first one does nothing.
std::optional<nlohmann::ordered_json> ParseJsonUniqueKeys(std::string_view text, JsonError& error,
                                                          int maxDepth = kMaxJsonDepth);

// How deeply arrays and objects nest in the text, strings skipped; for valid
// JSON this is the depth of the tree. Stops counting past `limit`.
int JsonNestingDepth(std::string_view text, int limit);

// "null", "boolean", "integer", "number", "string", "array", "object", ...
std::string JsonTypeName(const nlohmann::ordered_json& value);

// Text from a file made fit for one short error line: at most `maxBytes`
// bytes, cut on a character boundary with "..." after it, and control
// characters shown as '?'.
std::string ShortText(std::string_view text, std::size_t maxBytes = 40);

// A value as an error message describes it, never by dumping it (a hostile
// value can be megabytes long or deeply nested): numbers and booleans as
// themselves, a string by its type and a cut of its text, an array by its
// size, anything else by its type.
std::string DescribeJson(const nlohmann::ordered_json& value);

// Typed reads of obj[field]. On failure `out` is untouched and `error` reads
// like "field hp: expected integer, got string", ready for a loader to put
// "file X: " in front.
bool GetInt(const nlohmann::ordered_json& obj, std::string_view field, int& out,
            std::string& error);
// Accepts integers too; rejects values a float cannot hold.
bool GetFloat(const nlohmann::ordered_json& obj, std::string_view field, float& out,
              std::string& error);
bool GetBool(const nlohmann::ordered_json& obj, std::string_view field, bool& out,
             std::string& error);
bool GetString(const nlohmann::ordered_json& obj, std::string_view field, std::string& out,
               std::string& error);

// Writing JSON needs valid UTF-8; check text from outside before storing it.
bool IsValidUtf8(std::string_view text);

}  // namespace engine
