#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// Parses without letting an exception out. On failure `error` (when given)
// holds the parser's message, which names the line and column.
std::optional<nlohmann::ordered_json> ParseJson(std::string_view text, std::string* error);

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
