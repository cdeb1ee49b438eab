#include "service/QBNetworkPackRequest.h"
#include "Mapper/QBDictJsonMapper.h"
#include "platform/Log.h"
#include "service/DataCrypto.h"
#include "service/Gzip.h"
#include "service/StringCrypto.h"
#include "tests/service/PackingVectors.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <gtest/gtest.h>

using nlohmann::ordered_json;
using testsupport::ServiceReply;
using testsupport::ServiceStandIn;

namespace {

Bytes bodyOf(const std::string& text) {
    return bytesFromString(text);
}

} // namespace

TEST(QBNetworkPackRequestPackingTest, UncompressedBodyIsThePrettyJsonEncryptedWithTheSecondTriple) {
    // The vector's plain text is exactly the pretty JSON of {"lang": "en"}.
    int checked = 0;
    for (const auto& entry : packingVectors()["encrypt_string"]) {
        // Entries for other triples or other texts are skipped, as packDict gives this text only
        // for this dictionary.
        if (entry["triple"] != "second" || entry["plain"] != "{\n  \"lang\" : \"en\"\n}")
            continue;
        ++checked;
        EXPECT_EQ(QBNetworkPackRequest::packDict(ordered_json{{"lang", "en"}}, false),
                  bodyOf(entry["base64"].get<std::string>()));
        EXPECT_EQ(QBNetworkPackRequest::unPackData(bodyOf(entry["base64"].get<std::string>()), false),
                  (ordered_json{{"lang", "en"}}));
    }
    // Without this count the test would pass even if no entry matched and the loop compared
    // nothing.
    EXPECT_EQ(checked, 1);
    EXPECT_FALSE(QBNetworkPackRequest::packDict(std::nullopt, false));
    EXPECT_FALSE(QBNetworkPackRequest::packDict(ordered_json::object(), false));
    EXPECT_FALSE(QBNetworkPackRequest::packDict(ordered_json::object(), true));
    // The byte 0xff cannot occur in UTF-8, so this dictionary has no valid JSON text. The answer
    // has to be none, not an exception.
    EXPECT_FALSE(QBNetworkPackRequest::packDict(ordered_json{{"bad", "\xff"}}, true));
}

TEST(QBNetworkPackRequestPackingTest, CompressedRepliesUnpackAsTheVectorsSay) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(packingVectors()["compressed_reply"].empty());
    for (const auto& entry : packingVectors()["compressed_reply"]) {
        SCOPED_TRACE(entry["stream"].get<std::string>() + " " + entry["json"].get<std::string>());
        auto reply = QBNetworkPackRequest::unPackData(bodyOf(entry["body"].get<std::string>()), true);
        if (entry["unpacks_to"].is_null()) {
            EXPECT_FALSE(reply); // a JSON array is no reply object
        } else {
            ASSERT_TRUE(reply);
            // ordered_json compares members in the order they arrived. Parsing the dump into plain
            // json sorts them by key, so only names and values count.
            EXPECT_EQ(nlohmann::json::parse(reply->dump()), entry["unpacks_to"]); // member order aside
        }
        // The same body read in the other mode is unreadable.
        EXPECT_FALSE(QBNetworkPackRequest::unPackData(bodyOf(entry["body"].get<std::string>()), false));
    }
}

TEST(QBNetworkPackRequestPackingTest, CompressedBodyRoundTripsThroughGzipAndTheFirstTriple) {
    const ordered_json dict = {{"userId", 7}, {"event", ordered_json::array({{{"name", "$AppStart"}}})}};
    auto body = QBNetworkPackRequest::packDict(dict, true);
    ASSERT_TRUE(body);
    // The layers come off in the reverse of the packing order: Base64, then AES with the first
    // triple, then gzip. Each result is asserted because the next step dereferences it.
    auto encrypted = DataCrypto::dataWithBase64EncodedString(stringFromBytes(*body));
    ASSERT_TRUE(encrypted);
    auto compressed = DataCrypto::aes128Decrypt(*encrypted, firstCipherTriple());
    ASSERT_TRUE(compressed);
    // The size is asserted first because indexing a shorter buffer would be undefined. A gzip
    // stream starts with 0x1f.
    ASSERT_GE(compressed->size(), 2u);
    EXPECT_EQ((*compressed)[0], 0x1f);
    // Comparing text and not parsed values also pins the member order and the layout.
    EXPECT_EQ(stringFromBytes(*Gzip::gunzipData(*compressed)), QBDictJsonMapper::dictToJsonString(dict));
    EXPECT_EQ(QBNetworkPackRequest::unPackData(*body, true), dict);
}

TEST(QBNetworkPackRequestPackingTest, UnreadableRepliesUnpackToNone) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        // The samples cover unpacked JSON, characters outside the Base64 alphabet and bytes that
        // are not UTF-8.
        for (const std::string& body : {std::string(R"({"status": 1, "msg": "ok"})"), std::string(""),
                                        std::string("%%%%"), std::string("\xff\xfe")}) {
            EXPECT_FALSE(QBNetworkPackRequest::unPackData(bodyOf(body), compressed));
        }
        EXPECT_FALSE(QBNetworkPackRequest::unPackData(std::nullopt, compressed));
    }
    // A packed text that is JSON but not an object.
    auto array = StringCrypto::aes128EncryptString("[1, 2, 3]", secondCipherTriple());
    // The array is encrypted with the triple used for uncompressed bodies, so the refusal below
    // comes from its top-level type and not from a failed decryption.
    ASSERT_TRUE(array);
    EXPECT_FALSE(QBNetworkPackRequest::unPackData(bodyOf(*array), false));
}

namespace {

// A pack request against the stand-in service, whose packing is written independently.
class QBNetworkPackRequestTest : public testing::Test {
protected:
    void SetUp() override {
        m_service.installSettings(m_dir.path());
        // The sink captures this fixture, so it must be removed in TearDown before the fixture is
        // destroyed.
        platform::Log::setSink([this](const std::string& line) { m_logLines.push_back(line); });
    }
    void TearDown() override {
        platform::Log::setSink(nullptr);
        QBNetworkPackRequest::setServiceRootProvider(nullptr);
        ServiceStandIn::uninstallSettings();
    }

    // Sends and waits; answers whether a callback ran.
    bool exchange(const std::string& url, const std::optional<ordered_json>& parameter, bool compressed) {
        // Either callback sets this flag, so a true result does not tell success from failure; the
        // tests read m_error for that.
        bool done = false;
        auto request = QBNetworkPackRequest::create();
        request->PackPOSTUrl(
            url, parameter, compressed, 15,
            [&](const std::optional<ordered_json>& reply) {
                m_reply = reply;
                done = true;
            },
            [&](const NetworkError& error) {
                m_error = error;
                done = true;
            });
        m_sentUrl = request->url();
        return testsupport::waitUntil([&] { return done; });
    }

    testsupport::ScratchDir m_dir;
    ServiceStandIn m_service;
    std::vector<std::string> m_logLines;
    // Stays empty after a failure, but also after a success whose body could not be unpacked.
    std::optional<ordered_json> m_reply;
    std::optional<NetworkError> m_error;
    std::string m_sentUrl;
};

} // namespace

TEST_F(QBNetworkPackRequestTest, RelativePathsGoToTheServiceRoot) {
    // With no provider set, the root comes from the installed settings. The path is simply
    // appended, so the root has to end in a slash, while a full address passes through unchanged.
    EXPECT_EQ(QBNetworkPackRequest::fullUrl("v4/user/login.do"), m_service.baseUrl() + "v4/user/login.do");
    EXPECT_EQ(QBNetworkPackRequest::fullUrl("https://conf.example/v4/client/conf.do"),
              "https://conf.example/v4/client/conf.do");
    QBNetworkPackRequest::setServiceRootProvider([] { return std::string("http://root.example/"); });
    EXPECT_EQ(QBNetworkPackRequest::fullUrl("v4/user/login.do"), "http://root.example/v4/user/login.do");
    QBNetworkPackRequest::setServiceRootProvider(nullptr);

    m_service.setReply("v4/user/login.do", ServiceReply::envelope(1, "ok", ordered_json{{"userId", 9}}));
    const ordered_json parameters = {{"openId", "a@b.example"}, {"password", "p4ss"}, {"lang", "en"}};
    ASSERT_TRUE(exchange("v4/user/login.do", parameters, false));
    EXPECT_EQ(m_sentUrl, m_service.baseUrl() + "v4/user/login.do");
    auto sent = m_service.lastRequest("v4/user/login.do");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    EXPECT_FALSE(sent->compressed);
    EXPECT_EQ(sent->json, parameters);
    // The value check above is followed by one on the exact text that was encrypted.
    EXPECT_EQ(sent->jsonText, QBDictJsonMapper::dictToJsonString(parameters));
    ASSERT_TRUE(m_reply);
    EXPECT_EQ((*m_reply)["status"], 1);
    EXPECT_EQ((*m_reply)["fields"]["userId"], 9);
}

TEST_F(QBNetworkPackRequestTest, CompressedExchangeSpeaksTheFirstTriple) {
    m_service.setReply("v4/analysis/event.do", ServiceReply::envelope(1));
    const ordered_json body = {{"userId", 0}, {"event", ordered_json::array()}};
    ASSERT_TRUE(exchange(m_service.baseUrl() + "v4/analysis/event.do?gzip", body, true));
    auto sent = m_service.lastRequest("v4/analysis/event.do");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->compressed);
    EXPECT_EQ(sent->json, body);
    EXPECT_EQ(sent->query, "gzip");
    EXPECT_EQ(m_reply, (ordered_json{{"status", 1}}));
}

TEST_F(QBNetworkPackRequestTest, EmptyParametersSendNoBodyAndUnreadableRepliesGiveNone) {
    m_service.setReply("v4/a.do", ServiceReply::rawBody(R"({"status": 1})"));
    // The reply cannot be unpacked, yet it arrives through the success callback as none.
    ASSERT_TRUE(exchange("v4/a.do", ordered_json::object(), false));
    auto sent = m_service.lastRequest("v4/a.do");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->rawBody, "");
    EXPECT_FALSE(m_error);
    EXPECT_FALSE(m_reply); // plain JSON is not a packed reply

    // Both a 503 status and an array as payload, and still the success callback runs with none.
    m_service.setReply("v4/b.do", ServiceReply::packed(ordered_json::array({1, 2}), 503));
    ASSERT_TRUE(exchange("v4/b.do", std::nullopt, true));
    EXPECT_FALSE(m_error);
    EXPECT_FALSE(m_reply);
}

TEST_F(QBNetworkPackRequestTest, FailureLogsTheAddressButNeverTheBody) {
    m_service.setReply("v4/user/login.do", ServiceReply::closeConnection());
    ASSERT_TRUE(exchange("v4/user/login.do", ordered_json{{"password", "hunter2-secret"}}, false));
    ASSERT_TRUE(m_error);
    // One failed exchange writes exactly one line.
    ASSERT_EQ(m_logLines.size(), 1u);
    EXPECT_EQ(m_logLines[0], "requestFailure:" + m_service.baseUrl() + "v4/user/login.do");
    // The search uses only the first part of the password, so a shortened copy in the log would be
    // found too.
    for (const std::string& line : m_logLines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos);
}
