/*
 * Converts between JSON arrays and their text form, leaving the writing and parsing to JsonText.
 * The optional and pointer forms deal with the absent value and pass the rest to the plain ones.
 */
#include "Mapper/ArrayJsonMapper.h"

#include "Mapper/JsonText.h"

std::string ArrayJsonMapper::arrayToJsonString(const nlohmann::ordered_json& array) {
    return array.is_array() ? JsonText::compact(array) : std::string();
}

std::string ArrayJsonMapper::arrayToJsonString(const std::optional<nlohmann::ordered_json>& array) {
    return array ? arrayToJsonString(*array) : std::string();
}

std::optional<nlohmann::ordered_json> ArrayJsonMapper::jsonStringToArray(const std::string& text) {
    return JsonText::parseAs(text, nlohmann::ordered_json::value_t::array);
}

std::optional<nlohmann::ordered_json> ArrayJsonMapper::jsonStringToArray(const std::optional<std::string>& text) {
    return text ? jsonStringToArray(*text) : std::nullopt;
}

std::optional<nlohmann::ordered_json> ArrayJsonMapper::jsonStringToArray(const char* text) {
    // Checked first because building a std::string from a null pointer is undefined.
    return text ? jsonStringToArray(std::string(text)) : std::nullopt;
}
