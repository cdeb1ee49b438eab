/*
 * Converts a server line between its JSON object and ServerLineInfo. Reading goes through the
 * lenient JsonValue readers and calls a setter only for a usable member, so the other fields keep
 * their defaults. Writing adds the members in a fixed order, which ordered_json keeps in the text.
 * The three names travel together in the "lineName" array, one element per language.
 */
#include "Mapper/ServerLineMapper.h"

#include "Mapper/JsonValue.h"

using nlohmann::ordered_json;

namespace {

// Language tags of "lineName", in the order they are written.
constexpr const char* kChinese = "zh_cn";
// These tags serve both reading and writing, so changing one would make names already stored under
// the old tag unreadable.
constexpr const char* kTraditional = "zh_tw";
constexpr const char* kEnglish = "en";

// Elements are matched by tag, so their order is free; a later element with the same tag replaces
// the earlier name, and other tags are ignored.
void readNames(const ordered_json& lineName, ServerLineInfo& info) {
    if (!lineName.is_array())
        return;
    for (const ordered_json& element : lineName) {
        // JsonValue::text gives none when the element is not an object, so stray values in the
        // array are skipped.
        const std::optional<std::string> language = JsonValue::text(element, "language");
        std::optional<std::string> name = JsonValue::text(element, "name");
        if (!language || !name)
            continue;
        if (*language == kChinese)
            info.setCnName(std::move(name));
        else if (*language == kEnglish)
            info.setEnName(std::move(name));
        else if (*language == kTraditional)
            info.setTwName(std::move(name));
    }
}

ordered_json nameElement(const char* language, const std::string& name) {
    ordered_json element = ordered_json::object();
    element["language"] = language;
    element["name"] = name;
    return element;
}

} // namespace

std::optional<ServerLineInfo> ServerLineMapper::dictToInfoWithDict(const ordered_json& dict) {
    // An empty object counts as no line, but one with only unknown members still gives a line with
    // default values.
    if (!dict.is_object() || dict.empty())
        return std::nullopt;
    ServerLineInfo info;
    if (const ordered_json* lineName = JsonValue::member(dict, "lineName"))
        readNames(*lineName, info);
    // Text such as "1" is accepted for these numbers, while a JSON true or false is not and leaves
    // the default. The cast keeps the low 32 bits, so 4294967297 becomes 1.
    if (auto abroad = JsonValue::integer(dict, "abroad"))
        info.setAbroad(static_cast<std::int32_t>(*abroad));
    if (auto delay = JsonValue::integer(dict, "delay"))
        info.setDelay(static_cast<std::int32_t>(*delay));
    if (auto port = JsonValue::integer(dict, "port"))
        info.setPort(static_cast<std::int32_t>(*port));
    if (auto mode = JsonValue::integer(dict, "mode"))
        info.setMode(static_cast<std::int32_t>(*mode));
    if (auto host = JsonValue::text(dict, "host"))
        info.setHost(std::move(host));
    if (auto provider = JsonValue::text(dict, "provider"))
        info.setProvider(std::move(provider));
    if (auto ruleUrl = JsonValue::text(dict, "ruleUrl"))
        info.setRuleUrl(std::move(ruleUrl));
    if (auto defaultRuleUrl = JsonValue::text(dict, "defaultRuleUrl"))
        info.setDefaultRuleUrl(std::move(defaultRuleUrl));
    return info;
}

ordered_json ServerLineMapper::infoToDictWithInfo(const ServerLineInfo& info) {
    ordered_json dict = ordered_json::object();
    // With even one name absent the whole array is left out, and reading the result back gives a
    // line without names.
    if (info.cnName() && info.twName() && info.enName()) {
        dict["lineName"] =
            ordered_json::array({nameElement(kChinese, *info.cnName()), nameElement(kTraditional, *info.twName()),
                                 nameElement(kEnglish, *info.enName())});
    }
    // The four numbers are written even when they hold defaults, whereas absent texts leave their
    // members out.
    dict["abroad"] = info.abroad();
    dict["delay"] = info.delay();
    dict["port"] = info.port();
    dict["mode"] = info.mode();
    JsonValue::putText(dict, "host", info.host());
    JsonValue::putText(dict, "provider", info.provider());
    JsonValue::putText(dict, "ruleUrl", info.ruleUrl());
    JsonValue::putText(dict, "defaultRuleUrl", info.defaultRuleUrl());
    return dict;
}

// An absent line becomes an empty object, which dictToInfoWithDict reads back as none.
ordered_json ServerLineMapper::infoToDictWithInfo(const std::optional<ServerLineInfo>& info) {
    return info ? infoToDictWithInfo(*info) : ordered_json::object();
}
