/*
 * Checks two mappers for service replies: one reduces an authority dictionary to the members it
 * knows and stamps the application's own package name on it, the other reads a version check into
 * an update record.
 */
#include "Mapper/AuthorityInfoMapper.h"
#include "Mapper/UpdateVersionMapper.h"
#include "platform/Bundle.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;

TEST(AuthorityInfoMapperTest, CopiesTheKnownMembersAndStampsThePackageName) {
    const std::string identifier = platform::Bundle::mainBundle().setting("BundleIdentifier");
    ASSERT_FALSE(identifier.empty());
    EXPECT_EQ(AuthorityInfoMapper::bundleIdentifier(), identifier);

    const ordered_json onlyKey = AuthorityInfoMapper::dictToInfoWithDict(ordered_json::parse(R"({"authKey": "k"})"));
    EXPECT_EQ(onlyKey, ordered_json::parse(R"({"authKey": "k", "packageName": ")" + identifier + R"("})"));

    // The null and the unknown member are dropped, the foreign package name is replaced, and
    // values keep their type, so the text 2 stays a text.
    const ordered_json full = AuthorityInfoMapper::dictToInfoWithDict(ordered_json::parse(
        R"({"flowLimit": 10, "flowCurrent": "2", "authKey": "k", "cpOrderNo": null, "token": "t",
            "packageName": "someone.else", "extra": 1})"));
    EXPECT_EQ(full, ordered_json::parse(R"({"flowLimit": 10, "flowCurrent": "2", "authKey": "k", "token": "t",
                                            "packageName": ")" +
                                        identifier + R"("})"));

    // Without usable input no package name is stamped, so the result stays an empty object.
    EXPECT_EQ(AuthorityInfoMapper::dictToInfoWithDict(ordered_json::object()), ordered_json::object());
    EXPECT_EQ(AuthorityInfoMapper::dictToInfoWithDict(ordered_json()), ordered_json::object());
    EXPECT_EQ(AuthorityInfoMapper::dictToInfoWithDict(ordered_json::array({1})), ordered_json::object());
}

TEST(UpdateVersionMapperTest, ReadsTheVersionCheckFields) {
    auto info = UpdateVersionMapper::dictToInfoWithDict(
        ordered_json::parse(R"({"status": "-1", "msg": "new", "url": "http://get.example/app", "clientVersion": 2})"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status(), -1);
    EXPECT_EQ(info->msg(), "new");
    EXPECT_EQ(info->url(), "http://get.example/app");
    // The number 2 is not turned into a text.
    EXPECT_FALSE(info->clientVersion());

    // 4294967301 is 2^32 + 5, and the low 32 bits leave 5.
    EXPECT_EQ(UpdateVersionMapper::dictToInfoWithDict(ordered_json::parse(R"({"status": 4294967301})"))->status(), 5);
    EXPECT_FALSE(UpdateVersionMapper::dictToInfoWithDict(ordered_json::object()));
    EXPECT_FALSE(UpdateVersionMapper::dictToInfoWithDict(ordered_json("text")));
}
