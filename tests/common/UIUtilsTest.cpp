/*
 * Tests the text, random and identity helpers of UIUtils. Expected results are worked out apart
 * from the helpers where that is practical: std::regex judges the addresses, and Qt's MD5 and
 * Base64 rebuild the verify value. The random source is one setting shared by the tests, so
 * ScriptedRandom installs a script when constructed and takes it out when destroyed. A test that
 * needs real variation must therefore run while no script is alive.
 */
#include "common/UIUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <deque>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

// Answers scripted draws in order (each taken modulo the bound), then zeros.
struct ScriptedRandom {
    explicit ScriptedRandom(std::deque<std::uint32_t> draws) {
        // The queue lives on the heap because the installed function outlasts this constructor,
        // and copies of that function must go on drawing from the same queue.
        auto queue = std::make_shared<std::deque<std::uint32_t>>(std::move(draws));
        UIUtils::setRandomSource([queue](std::uint32_t) {
            if (queue->empty())
                return 0u;
            std::uint32_t next = queue->front();
            queue->pop_front();
            return next;
        });
    }
    // An empty function takes the script out, so later tests get varying draws again.
    ~ScriptedRandom() { UIUtils::setRandomSource({}); }
};

// The digest part of the verify value, computed with Qt's own MD5 and Base64.
std::string expectedDigest(const std::string& plain) {
    // MD5 gives 16 bytes, so 32 hex digits; Base64 encodes those digits as text, not the raw
    // bytes, which makes 44 characters.
    QByteArray hex = QCryptographicHash::hash(QByteArray::fromStdString(plain), QCryptographicHash::Md5).toHex();
    return hex.toBase64().toStdString();
}

} // namespace

TEST(UIUtilsTest, BlankStringAnswersForEveryKindOfObject) {
    EXPECT_TRUE(UIUtils::isBlankString(std::optional<std::string>()));
    EXPECT_TRUE(UIUtils::isBlankString(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(UIUtils::isBlankString(nlohmann::json()));
    EXPECT_TRUE(UIUtils::isBlankString(nlohmann::ordered_json(nullptr)));
    EXPECT_TRUE(UIUtils::isBlankString(std::any()));
    EXPECT_TRUE(UIUtils::isBlankString(std::any(nullptr)));
    EXPECT_TRUE(UIUtils::isBlankString(std::any(std::string(" \r\n"))));
    EXPECT_TRUE(UIUtils::isBlankString(nlohmann::json("\t ")));
    EXPECT_FALSE(UIUtils::isBlankString(nlohmann::json(5)));
    EXPECT_FALSE(UIUtils::isBlankString(std::any(5)));
    EXPECT_FALSE(UIUtils::isBlankString(nlohmann::json::object()));

    struct Case {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true},         {"  ", true},           {" \n \t\r\v\f", true},     {"\xC2\xA0", true}, // no-break space
        {"\xE3\x80\x80", true},                                                                     // ideographic space
        {"\xE2\x80\xA8", true},                                                                     // line separator
        {"a", false},       {"  x  ", false},       {"\xE4\xB8\xAD", false}, {"\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UIUtils::isBlankString(std::string(c.text)), c.blank) << '"' << c.text << '"';
}

TEST(UIUtilsTest, EmailMatchesThePatternExactly) {
    const std::regex pattern("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}");
    const char* cases[] = {
        "a@b.cn", "first.last+tag@mail.example.com", "a@b.info", "a@b.c", "a@b.infos", "a b@c.cn", "a@b .cn",
        "@b.cn", "a@.cn", "a@b..cn", "a@b.c1", "a@@b.cn", "a@b.cn.", "a%_-@b-c.d.EU", "a@b.cn@c.cn", "", "a@b",
        "a@.b.cn", "a@b.c.de", "a@bc", "a@1.23", "中@b.cn", "a@b.cnx1", "x@y.z.abcd", "x@y..ab",
    };
    // The regex decides even where its answer looks odd: a@b..cn passes because the class before
    // the last dot may itself take dots, while a@.cn fails because nothing is left for that class.
    for (const char* text : cases)
        EXPECT_EQ(UIUtils::isEmail(text), std::regex_match(text, pattern)) << text;
    EXPECT_TRUE(UIUtils::isEmail("someone@mail.co.uk"));
    EXPECT_FALSE(UIUtils::isEmail("someone@mail.fives"));
    EXPECT_FALSE(UIUtils::isEmail("someone@mail.c"));

    // The answer is written out here because a std::regex may recurse for each character and
    // overflow the stack. It is a match: the last dot and cn form the ending, and the dots before
    // them fill the domain class.
    std::string longText = std::string(200000, 'a') + "@" + std::string(200000, '.') + "cn";
    EXPECT_TRUE(UIUtils::isEmail(longText)) << "long input neither crashes nor hangs";
}

TEST(UIUtilsTest, RandomStringDrawsFromTheAlphabet) {
    EXPECT_EQ(UIUtils::getRandomString(std::nullopt, 4), std::nullopt);
    EXPECT_EQ(UIUtils::getRandomString(std::string(), 4), std::nullopt);
    EXPECT_EQ(UIUtils::getRandomString(std::string("ab"), 0), std::string());
    EXPECT_EQ(UIUtils::getRandomString(std::string("ab"), -3), std::string());

    std::string drawn = UIUtils::getRandomString(std::string("xyz"), 600).value();
    ASSERT_EQ(drawn.size(), 600u);
    EXPECT_EQ(std::set<char>(drawn.begin(), drawn.end()), (std::set<char>{'x', 'y', 'z'}));

    // The draws index the characters a, 中 and b, so 1, 0, 2, 1 spell 中ab中, although 中 takes three
    // bytes in UTF-8.
    ScriptedRandom random({1, 0, 2, 1});
    EXPECT_EQ(UIUtils::getRandomString(std::string("a中b"), 4), std::string("中ab中")) << "characters, not bytes";
}

TEST(UIUtilsTest, IdentityTextsHaveTheirShapes) {
    std::string mac = UIUtils::getMac();
    ASSERT_EQ(mac.size(), 12u);
    EXPECT_EQ(mac.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string uuid = UIUtils::getUUID();
    EXPECT_EQ(uuid.find('-'), std::string::npos);
    EXPECT_TRUE(uuid.empty() || uuid.size() == 32) << uuid;

    UIUtils::setSystemVersionSource([] { return std::string("10.11.6\n"); });
    EXPECT_EQ(UIUtils::getSystemVersion(), "10.11.6\n");
    UIUtils::setSystemVersionSource({});
}

// Rebuilds the value from its parts for every split point the draw allows at several lengths.
TEST(UIUtilsTest, VerifyValueCarriesTheDigestTheRandomTextAndTheSplitPoint) {
    const std::string alphabet = UIUtils::kBase64Alphabet;
    const std::string time = "20240131235959781";
    for (const std::string& identity : {std::string("4C4C4544004B5A10804CB2C04F4A4B33"), std::string("A"),
                                        std::string(), std::string("AB"), std::string(60, 'F')}) {
        std::string joined = identity + time;
        std::size_t n = joined.size(), middle = n / 2;
        // The split may lie up to two places either side of the middle, kept within 1 and n - 1 so
        // that neither part is empty. For 32 + 17 = 49 characters the middle is 24 and the splits
        // run from 22 to 26.
        std::size_t low = std::max<std::size_t>(1, middle >= 2 ? middle - 2 : 1), high = std::min(n - 1, middle + 2);
        for (std::size_t split = low; split <= high; ++split) {
            // The first draw picks the split as an offset from low. The other four index the
            // Base64 alphabet: 63, 0, 26 and 52 give /, A, a and 0.
            ScriptedRandom random({static_cast<std::uint32_t>(split - low), 63, 0, 26, 52});
            std::string value = UIUtils::makeVerifyCode(identity, time, UIUtils::kVerifyInsertPosition);
            // The remainders below keep each index inside its part. With an empty identity and
            // split 6, front has 6 characters and back 11, so the picks are front[3], front[1],
            // back[8] and back[1].
            std::string front = joined.substr(0, split), back = joined.substr(split);
            // The time's last digits are 9, 7, 8, 1.
            std::string picks = {front[9 % front.size()], front[7 % front.size()], back[8 % back.size()],
                                 back[1 % back.size()]};
            std::string digest = expectedDigest(joined + picks);
            ASSERT_EQ(digest.size(), 44u);
            // The last inserted character encodes the split, counted from middle - 2: A for the
            // lowest of the five splits, E for the highest.
            std::string inserted = std::string("/Aa0") + alphabet[split + 2 - middle];
            EXPECT_EQ(value, digest.substr(0, 8) + inserted + digest.substr(8))
                << "identity length " << identity.size() << ", split " << split;
        }
    }
}

TEST(UIUtilsTest, VerifyValueVariesAndKeepsItsLength) {
    std::set<std::string> values;
    for (int i = 0; i < 20; ++i) {
        std::string value = UIUtils::makeVerifyCode("4C4C4544004B5A10804CB2C04F4A4B33", "20240131235959781", 8);
        EXPECT_EQ(value.size(), 44u + UIUtils::kVerifyRandomCount + 1);
        values.insert(value);
    }
    EXPECT_GT(values.size(), 1u);

    EXPECT_EQ(UIUtils::makeVerifyCode("", "", 8), "");
    // After its one entry the script answers zeros, so the random characters are all A, the
    // alphabet's first.
    ScriptedRandom random({0});
    EXPECT_EQ(UIUtils::makeVerifyCode("ab", "xy", -5).substr(0, 4), "AAAA") << "a negative position inserts first";
    EXPECT_EQ(UIUtils::makeVerifyCode("ab", "xy", 99).size(), 49u) << "a position past the end appends";
}
