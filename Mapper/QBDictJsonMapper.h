#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// JSON text of the service's request and reply bodies.
class QBDictJsonMapper {
public:
    // Pretty-printed (two-space indent, one member per line, "key" : value); "" for an absent value,
    // a non-object or a writer failure.
    static std::string dictToJsonString(const nlohmann::ordered_json& dict);
    static std::string dictToJsonString(const std::optional<nlohmann::ordered_json>& dict);

    // The parsed object; none for an absent or malformed text or any other JSON value.
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const std::string& text);
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const std::optional<std::string>& text);
    static std::optional<nlohmann::ordered_json> jsonStringToDict(const char* text);
};
