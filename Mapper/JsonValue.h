#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Lenient readers of dictionary members shared by the mappers, and the writer of optional texts. A
// missing or null member, or one of a JSON type the reader does not take, answers none, so the
// caller leaves its field alone.
namespace JsonValue {

// The member under `key` when `dict` is an object that holds it with a non-null value.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& dict, const std::string& key);

// A JSON number (truncated toward zero) or a text that starts with an integer ("-1", " 42", "4.7").
std::optional<std::int64_t> integer(const nlohmann::ordered_json* value);

// true/false, a number (non-zero is true) or a text ("Y", "y", "T", "t" or a non-zero digit after
// optional white space, sign and zeros is true).
std::optional<bool> boolean(const nlohmann::ordered_json* value);

// A JSON text.
std::optional<std::string> text(const nlohmann::ordered_json* value);

// Shorthands reading `dict[key]`.
inline std::optional<std::int64_t> integer(const nlohmann::ordered_json& dict, const std::string& key) {
    return integer(member(dict, key));
}
inline std::optional<bool> boolean(const nlohmann::ordered_json& dict, const std::string& key) {
    return boolean(member(dict, key));
}
inline std::optional<std::string> text(const nlohmann::ordered_json& dict, const std::string& key) {
    return text(member(dict, key));
}

// Sets `dict[key]` to the text when there is one; an absent text leaves the member out.
inline void putText(nlohmann::ordered_json& dict, const char* key, const std::optional<std::string>& value) {
    if (value)
        dict[key] = *value;
}

} // namespace JsonValue
