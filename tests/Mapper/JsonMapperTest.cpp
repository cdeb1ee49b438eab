/*
 * Checks the mappers between JSON values and their text, and the date formatter. Each JSON mapper
 * accepts one kind of container; another kind, missing input or malformed text comes back as an
 * empty result instead of an exception. The date test works through the process-wide TZ variable,
 * which it has to put back before it ends.
 */
#include "Mapper/ArrayJsonMapper.h"
#include "Mapper/DateStringMapper.h"
#include "Mapper/DictJsonMapper.h"
#include "Mapper/QBDictJsonMapper.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using nlohmann::ordered_json;

TEST(DictJsonMapperTest, CompactTextOfObjectsOnly) {
    // ordered_json keeps insertion order, so b must stay ahead of a in the written text although
    // it sorts later.
    const ordered_json dict = ordered_json::parse(R"({"b": [1, {"c": null}], "a": "x y", "n": 2.5})");
    EXPECT_EQ(DictJsonMapper::dictToJsonString(dict), R"({"b":[1,{"c":null}],"a":"x y","n":2.5})");
    EXPECT_EQ(DictJsonMapper::jsonStringToDict(DictJsonMapper::dictToJsonString(dict)), dict);

    EXPECT_EQ(DictJsonMapper::dictToJsonString(std::optional<ordered_json>()), "");
    EXPECT_EQ(DictJsonMapper::dictToJsonString(ordered_json::array()), "");
    // 0xff never occurs in UTF-8, and nlohmann's dump throws on such a string by default, so the
    // mapper must not let that escape.
    EXPECT_EQ(DictJsonMapper::dictToJsonString(ordered_json{{"bad", "\xff"}}), "");

    // Besides values of other kinds, the list holds a cut-off object, an object followed by stray
    // text and one with broken UTF-8: the whole text must be one valid object.
    for (const char* text : {"", "[1]", "\"text\"", "3", "{\"a\":", "{} x", "{\"a\":\"\xff\"}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DictJsonMapper::jsonStringToDict(std::string(text)));
    }
    EXPECT_FALSE(DictJsonMapper::jsonStringToDict(std::optional<std::string>()));
}

TEST(ArrayJsonMapperTest, CompactTextOfArraysOnly) {
    const ordered_json array = ordered_json::parse(R"(["a", {"k": 1}])");
    EXPECT_EQ(ArrayJsonMapper::arrayToJsonString(array), R"(["a",{"k":1}])");
    EXPECT_EQ(ArrayJsonMapper::jsonStringToArray(std::string(R"(["a",{"k":1}])")), array);
    EXPECT_EQ(ArrayJsonMapper::arrayToJsonString(ordered_json::object()), "");
    EXPECT_EQ(ArrayJsonMapper::arrayToJsonString(std::optional<ordered_json>()), "");
    EXPECT_FALSE(ArrayJsonMapper::jsonStringToArray(std::string("{}")));
    EXPECT_FALSE(ArrayJsonMapper::jsonStringToArray(std::optional<std::string>()));
}

TEST(QBDictJsonMapperTest, PrettyPrintsInThePlatformLayout) {
    // The same text the service's packing vectors encrypt.
    EXPECT_EQ(QBDictJsonMapper::dictToJsonString(ordered_json{{"lang", "en"}}), "{\n  \"lang\" : \"en\"\n}");
    const ordered_json nested = ordered_json::parse(R"({"a": 1, "b": [true, {"c": "d"}], "e": {}, "f": []})");
    // Each level indents by two spaces, and an empty container still spans lines: e opens, leaves
    // one blank line and closes at its own indent.
    EXPECT_EQ(QBDictJsonMapper::dictToJsonString(nested), "{\n"
                                                          "  \"a\" : 1,\n"
                                                          "  \"b\" : [\n"
                                                          "    true,\n"
                                                          "    {\n"
                                                          "      \"c\" : \"d\"\n"
                                                          "    }\n"
                                                          "  ],\n"
                                                          "  \"e\" : {\n\n  },\n"
                                                          "  \"f\" : [\n\n  ]\n"
                                                          "}");
    EXPECT_EQ(QBDictJsonMapper::jsonStringToDict(QBDictJsonMapper::dictToJsonString(nested)), nested);
    EXPECT_EQ(QBDictJsonMapper::dictToJsonString(std::optional<ordered_json>()), "");
    EXPECT_EQ(QBDictJsonMapper::dictToJsonString(ordered_json{{"bad", "\xc3"}}), "");
    EXPECT_FALSE(QBDictJsonMapper::jsonStringToDict(std::string("[1, 2, 3]")));
    EXPECT_FALSE(QBDictJsonMapper::jsonStringToDict(std::string("true")));
}

TEST(DateStringMapperTest, FormatsInTheLocalTimeZone) {
    const char* previous = std::getenv("TZ");
    // Copied because a later setenv may invalidate what getenv returned; previous itself then only
    // tells whether TZ was set.
    const std::string saved = previous ? previous : "";
    // POSIX counts TZ offsets westward, so -8 lies east of UTC and 03:04 becomes 11:04.
    setenv("TZ", "CST-8", 1); // UTC+8 without a zone database
    // 2024-01-02 03:04:05.678 UTC
    const DateStringMapper::Date date{std::chrono::milliseconds(1704164645678LL)};
    EXPECT_EQ(DateStringMapper::dateToString(date, "yyyy-MM-dd HH:mm:ss"), "2024-01-02 11:04:05");
    EXPECT_EQ(DateStringMapper::dateToString(date, "yyyyMMddHHmmssSSS"), "20240102110405678");
    EXPECT_EQ(DateStringMapper::dateToString(date, "yyyy-MM-dd HH:mm"), "2024-01-02 11:04");
    EXPECT_EQ(DateStringMapper::dateToString(date, "h:mm a 'at' yy"), "11:04 AM at 24");
    // No tzset is called between the zone changes here, so the formatter has to pick up the new TZ
    // itself.
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(DateStringMapper::dateToString(date, "yyyy-MM-dd HH:mm:ss"), "2024-01-02 03:04:05");
    EXPECT_FALSE(DateStringMapper::dateToString(std::nullopt, "yyyy"));
    EXPECT_FALSE(DateStringMapper::dateToString(date, std::nullopt));
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Lets the C library read the restored zone, or later tests could still see UTC.
    tzset();
}
