/*
 * Writes JSON objects in the indented layout of JsonText::pretty and parses text back; the parser
 * ignores layout, so compact text is read as well.
 */
#include "Mapper/QBDictJsonMapper.h"

#include "Mapper/JsonText.h"

std::string QBDictJsonMapper::dictToJsonString(const nlohmann::ordered_json& dict) {
    return dict.is_object() ? JsonText::pretty(dict) : std::string();
}

std::string QBDictJsonMapper::dictToJsonString(const std::optional<nlohmann::ordered_json>& dict) {
    return dict ? dictToJsonString(*dict) : std::string();
}

std::optional<nlohmann::ordered_json> QBDictJsonMapper::jsonStringToDict(const std::string& text) {
    return JsonText::parseAs(text, nlohmann::ordered_json::value_t::object);
}

std::optional<nlohmann::ordered_json> QBDictJsonMapper::jsonStringToDict(const std::optional<std::string>& text) {
    return text ? jsonStringToDict(*text) : std::nullopt;
}

// Takes string literals, which would otherwise match the std::string and optional overloads
// equally well and fail to compile.
std::optional<nlohmann::ordered_json> QBDictJsonMapper::jsonStringToDict(const char* text) {
    return text ? jsonStringToDict(std::string(text)) : std::nullopt;
}
