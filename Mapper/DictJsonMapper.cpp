/*
 * Writes JSON objects as compact text and reads them back, leaving the conversion and its failures
 * to JsonText; the optional and pointer overloads check for absence, then call the plain ones.
 */
#include "Mapper/DictJsonMapper.h"

#include "Mapper/JsonText.h"

std::string DictJsonMapper::dictToJsonString(const nlohmann::ordered_json& dict) {
    return dict.is_object() ? JsonText::compact(dict) : std::string();
}

std::string DictJsonMapper::dictToJsonString(const std::optional<nlohmann::ordered_json>& dict) {
    return dict ? dictToJsonString(*dict) : std::string();
}

std::optional<nlohmann::ordered_json> DictJsonMapper::jsonStringToDict(const std::string& text) {
    return JsonText::parseAs(text, nlohmann::ordered_json::value_t::object);
}

std::optional<nlohmann::ordered_json> DictJsonMapper::jsonStringToDict(const std::optional<std::string>& text) {
    return text ? jsonStringToDict(*text) : std::nullopt;
}

// The null check comes first because building a std::string from a null pointer is undefined.
std::optional<nlohmann::ordered_json> DictJsonMapper::jsonStringToDict(const char* text) {
    return text ? jsonStringToDict(std::string(text)) : std::nullopt;
}
