#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Compact JSON text of the arrays the client stores.
class ArrayJsonMapper {
public:
    // Compact UTF-8 JSON; "" for an absent value, a value that is not an array, or a writer failure.
    static std::string arrayToJsonString(const nlohmann::ordered_json& array);
    static std::string arrayToJsonString(const std::optional<nlohmann::ordered_json>& array);

    // The parsed array; none for an absent text or anything but a JSON array.
    static std::optional<nlohmann::ordered_json> jsonStringToArray(const std::string& text);
    static std::optional<nlohmann::ordered_json> jsonStringToArray(const std::optional<std::string>& text);
    static std::optional<nlohmann::ordered_json> jsonStringToArray(const char* text);
};
