/*
 * Checks the mapping of server lines between JSON and ServerLineInfo, in both directions and for
 * whole lists. Names sit in an array of language and name pairs, apart from the plain members.
 * Reading leaves the defaults for members it cannot use; writing gives up the names unless all
 * three are set.
 */
#include "Mapper/ServerLineMapper.h"
#include "Mapper/DictJsonMapper.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

TEST(ServerLineMapperTest, ReadsALineOfTheList) {
    // Language codes match by exact case, so zh_CN does not overwrite zh_cn. Of two en entries the
    // later one wins, and the fr entry, the plain text and the entry without a language are passed
    // over.
    const ordered_json dict = ordered_json::parse(R"({
        "lineName": [{"language": "zh_cn", "name": "东京"}, {"language": "zh_CN", "name": "wrong"},
                     {"language": "en", "name": "Tokyo old"}, {"language": "en", "name": "Tokyo"},
                     {"language": "zh_tw", "name": null}, {"language": "fr", "name": "Tokyo fr"},
                     "not an object", {"name": "no language"}],
        "abroad": 1, "delay": "30", "port": 8388, "mode": 1, "host": "1.2.3.4",
        "provider": "p", "ruleUrl": "http://rules.example/smart", "defaultRuleUrl": null})");
    auto info = ServerLineMapper::dictToInfoWithDict(dict);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->cnName(), "东京");
    EXPECT_EQ(info->enName(), "Tokyo");
    EXPECT_FALSE(info->twName());
    EXPECT_EQ(info->abroad(), 1);
    EXPECT_EQ(info->delay(), 30);
    EXPECT_EQ(info->port(), 8388);
    EXPECT_EQ(info->mode(), 1);
    EXPECT_EQ(info->host(), "1.2.3.4");
    EXPECT_EQ(info->ruleUrl(), "http://rules.example/smart");
    EXPECT_FALSE(info->defaultRuleUrl());
}

TEST(ServerLineMapperTest, MissingAndForeignMembersKeepTheDefaults) {
    // An object with members counts as a line even if none of them is usable; the empty object
    // below does not.
    auto info = ServerLineMapper::dictToInfoWithDict(
        ordered_json::parse(R"({"lineName": {"language": "en"}, "host": null, "port": [1], "mode": {}})"));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->enName());
    EXPECT_FALSE(info->host());
    EXPECT_EQ(info->port(), 0);
    EXPECT_EQ(info->mode(), 0);
    EXPECT_EQ(info->delay(), 0);

    EXPECT_FALSE(ServerLineMapper::dictToInfoWithDict(ordered_json::object()));
    EXPECT_FALSE(ServerLineMapper::dictToInfoWithDict(ordered_json::array({1})));
    EXPECT_FALSE(ServerLineMapper::dictToInfoWithDict(*DictJsonMapper::jsonStringToDict("{}")));
}

TEST(ServerLineMapperTest, WritesLineNameOnlyWithAllThreeNames) {
    ServerLineInfo info;
    info.setCnName("东京");
    info.setEnName("Tokyo");
    info.setTwName("東京");
    info.setHost("h.example");
    info.setPort(443);
    // The delay text does not reach the dictionary: delay is still written as 0.
    info.setDelayStr("12ms");
    EXPECT_EQ(DictJsonMapper::dictToJsonString(ServerLineMapper::infoToDictWithInfo(info)),
              R"({"lineName":[{"language":"zh_cn","name":"东京"},{"language":"zh_tw","name":"東京"},)"
              R"({"language":"en","name":"Tokyo"}],"abroad":0,"delay":0,"port":443,"mode":0,"host":"h.example"})");

    // One missing name drops the whole lineName array, so the other two names are lost on the way
    // back too.
    info.setTwName(std::nullopt);
    const ordered_json written = ServerLineMapper::infoToDictWithInfo(info);
    EXPECT_FALSE(written.contains("lineName"));
    auto readBack = ServerLineMapper::dictToInfoWithDict(written);
    ASSERT_TRUE(readBack);
    EXPECT_FALSE(readBack->cnName());
    EXPECT_FALSE(readBack->enName());
    EXPECT_EQ(readBack->host(), "h.example");

    EXPECT_EQ(ServerLineMapper::infoToDictWithInfo(std::optional<ServerLineInfo>()), ordered_json::object());
}

TEST(ServerLineMapperTest, ListKeepsTheLinesThatMap) {
    const ordered_json fields = ordered_json::parse(
        R"({"lines": [{"host": "a"}, {}, 5, null, {"host": "b", "port": 2}], "other": {"host": "c"}})");
    // Of five elements the empty object, 5 and null are skipped, and a and b close up in their
    // order.
    auto lines = ServerLineMapper::dictToInfoArrayWithFields(fields, "lines");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].host(), "a");
    EXPECT_EQ(lines[1].host(), "b");
    EXPECT_EQ(lines[1].port(), 2);

    EXPECT_TRUE(ServerLineMapper::dictToInfoArrayWithFields(fields, "missing").empty());
    // A single object is not taken as a list of one.
    EXPECT_TRUE(ServerLineMapper::dictToInfoArrayWithFields(fields, "other").empty());
    EXPECT_TRUE(ServerLineMapper::dictToInfoArrayWithFields(ordered_json::array(), "lines").empty());
}
