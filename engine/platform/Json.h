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

// The parser quotes the token it stopped in, which in a hostile file can be
// megabytes long; its messages are cut to this many bytes.
inline constexpr std::size_t kMaxJsonErrorChars = 200;

// At most `maxBytes` of the text, cut on a UTF-8 boundary, with "..." when cut:
// for names and texts from outside that go into a message.
std::string ShortText(std::string_view text, std::size_t maxBytes);

// A parser exception's text without the library's "[json.exception...] "
// prefix, cut to kMaxJsonErrorChars.
std::string JsonErrorText(std::string_view what);

// How deeply arrays and objects nest in the text, strings skipped; for valid
// JSON this is the depth of the tree. Stops counting past `limit`.
int JsonNestingDepth(std::string_view text, int limit);

// "null", "boolean", "integer", "number", "string", "array", "object", ...
std::string JsonTypeName(const nlohmann::ordered_json& value);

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
