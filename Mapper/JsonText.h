#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The JSON reader and writer behind the text mappers; never throws.
namespace JsonText {

// Compact text; "" when a text inside is not UTF-8.
std::string compact(const nlohmann::ordered_json& value);

// Pretty text in the layout of the platform's pretty-printed JSON: two-space indent, one member or
// element per line, " : " between key and value; "" when a text inside is not UTF-8.
std::string pretty(const nlohmann::ordered_json& value);

// The parsed value when the text is well-formed JSON of the given kind, else none.
std::optional<nlohmann::ordered_json> parseAs(const std::string& text, nlohmann::ordered_json::value_t kind);

} // namespace JsonText
