#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Compact JSON text of the dictionaries the client stores or decodes for itself.
class DictJsonMapper {
public:
    // Compact UTF-8 JSON; "" for an absent value, a value that is not an object, or one the writer
    // cannot express (a text that is not UTF-8).
    static std::string dictToJsonString(const nlohmann::ordered_json& dict);
    static std::string dictToJsonString(const std::optional<nlohmann::ordered_json>& dict);

    // The parsed object; none for an absent, empty or malformed text or any other JSON value.
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const std::string& text);
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const std::optional<std::string>& text);
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const char* text);
};
