/*
 * Checks the mapping between a sign-in reply and User, both ways. Members are converted where a
 * number, text or flag can be read from them and otherwise stay at their defaults. Times are
 * milliseconds in JSON and seconds in User, and the nickName object feeds two separate fields of
 * User.
 */
#include "Mapper/UserDictMapper.h"
#include "Mapper/DictJsonMapper.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

TEST(UserDictMapperTest, ReadsEveryMemberOfASignInReply) {
    // userId arrives as the text 77 and becomes a number, nextExp 9.9 is cut to 9, and
    // emailAccount is a member the reader does not take.
    const ordered_json reply = ordered_json::parse(R"({
        "token": "t0k", "nickName": {"SINA_WEIBO": "weibo", "PHONE": "138"}, "loginType": 4,
        "userId": "77", "openId": "a@b.example", "currentExp": 5, "nextExp": 9.9, "lvMinExp": -1,
        "isVip": true, "vipStartTime": 1700000000123, "vipEndTime": 250,
        "lastConnectionTime": "2024-01-01", "sdkPartnerKey": "", "sdkPartnerUserId": "p",
        "emailAccount": "ignored@example"})");
    auto user = UserDictMapper::dictToUser(reply);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->token(), "t0k");
    EXPECT_EQ(user->sinaNickName(), "weibo");
    EXPECT_EQ(user->phone(), "138");
    EXPECT_EQ(user->loginType(), 4);
    EXPECT_EQ(user->userId(), 77);
    EXPECT_EQ(user->openId(), "a@b.example");
    EXPECT_EQ(user->nextExp(), 9);
    EXPECT_EQ(user->lvMinExp(), -1);
    EXPECT_TRUE(user->isVip());
    // 1700000000123 ms / 1000 = 1700000000.123 s; the fraction must be kept.
    EXPECT_DOUBLE_EQ(user->vipStartTime(), 1700000000.123);
    EXPECT_DOUBLE_EQ(user->vipEndTime(), 0.25);
    EXPECT_EQ(user->sdkPartnerKey(), "");
    EXPECT_FALSE(user->emailAccount());
    EXPECT_FALSE(user->password());

    // Milliseconds survive the trip through seconds exactly.
    const ordered_json written = UserDictMapper::userToDict(*user);
    // 1700000000.123 has no exact double, so simply cutting the product to whole milliseconds
    // could lose one.
    EXPECT_EQ(written["vipStartTime"], 1700000000123);
    EXPECT_EQ(written["vipEndTime"], 250);
    EXPECT_EQ(written["nickName"], ordered_json::parse(R"({"SINA_WEIBO": "weibo", "PHONE": "138"})"));
    EXPECT_FALSE(written.contains("emailAccount"));
}

TEST(UserDictMapperTest, NullAndForeignTypesSetNothing) {
    // Conversion has limits: the number 12 is no text for openId, and true is no number for
    // currentExp.
    const ordered_json reply = ordered_json::parse(R"({
        "token": null, "nickName": "not an object", "userId": {"a": 1}, "loginType": [1],
        "openId": 12, "isVip": [true], "vipEndTime": "soon", "currentExp": true, "password": null})");
    auto user = UserDictMapper::dictToUser(reply);
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->token());
    EXPECT_FALSE(user->sinaNickName());
    EXPECT_EQ(user->userId(), 0);
    EXPECT_EQ(user->loginType(), 0);
    EXPECT_FALSE(user->openId());
    EXPECT_FALSE(user->isVip());
    EXPECT_EQ(user->vipEndTime(), 0);
    EXPECT_EQ(user->currentExp(), 0);

    // An empty object still makes a user; null and an array do not.
    EXPECT_TRUE(UserDictMapper::dictToUser(ordered_json::object()));
    EXPECT_FALSE(UserDictMapper::dictToUser(ordered_json()));
    EXPECT_FALSE(UserDictMapper::dictToUser(ordered_json::array()));
}

TEST(UserDictMapperTest, BooleansFromNumbersAndTexts) {
    struct Case {
        const char* json;
        bool isVip;
    };
    // The 7 after the blank and the zeros makes that text true, and 0.5 is true because it is not
    // cut to an integer first.
    for (const Case& c :
         {Case{R"({"isVip": 1})", true}, Case{R"({"isVip": 0})", false}, Case{R"({"isVip": "true"})", true},
          Case{R"({"isVip": "YES"})", true}, Case{R"({"isVip": " 007"})", true}, Case{R"({"isVip": "false"})", false},
          Case{R"({"isVip": "0"})", false}, Case{R"({"isVip": 0.5})", true}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(UserDictMapper::dictToUser(ordered_json::parse(c.json))->isVip(), c.isVip);
    }
}

TEST(UserDictMapperTest, WritesNumbersAlwaysAndTextsOnlyWhenPresent) {
    User user;
    user.setToken("t");
    user.setPassword("");
    const ordered_json dict = UserDictMapper::userToDict(user);
    // Both VIP times are unset here and left out, while the other numbers are written as 0 and
    // nickName stays as an empty object.
    EXPECT_EQ(DictJsonMapper::dictToJsonString(dict),
              R"({"token":"t","nickName":{},"password":"","loginType":0,"userId":0,"currentExp":0,)"
              R"("nextExp":0,"lvMinExp":0,"isVip":false})");

    EXPECT_FALSE(UserDictMapper::userToDict(std::optional<User>()));
    EXPECT_EQ(DictJsonMapper::dictToJsonString(UserDictMapper::userToDict(std::optional<User>())), "");
}
