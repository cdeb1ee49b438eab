// The stand-in service's own packing is checked against the shared vectors, and one exchange over
// loopback shows that it records the decoded request and answers what it was scripted to.
#include "tests/support/service/ServiceStandIn.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/StandInPacking.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <gtest/gtest.h>

#include <fstream>

using testsupport::ServiceReply;
using testsupport::ServiceStandIn;
namespace packing = testsupport::standinpacking;

namespace {

// Parses with exceptions off, so a missing or malformed vector file gives a discarded value
// instead of a throw. Such a value is not an object, which is what the first assertion of the
// packing test checks.
nlohmann::json vectors() {
    std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/vectors/packing.json");
    return nlohmann::json::parse(in, nullptr, false);
}

struct Exchange {
    int httpStatus = 0;
    std::string body;
    bool failed = false;
};

Exchange post(const std::string& url, const std::string& body) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; UTF-8");
    QNetworkReply* reply = manager.post(request, QByteArray::fromStdString(body));
    // The reply advances only while this thread's event loop runs, so the wait has to pump events.
    // Reading `isFinished` in the condition keeps the status and body from being taken too early.
    testsupport::waitUntil([&] { return reply->isFinished(); }, 5000);
    Exchange exchange;
    exchange.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    exchange.body = reply->readAll().toStdString();
    // Qt also reports an error for statuses such as 503, so the error alone does not mean that no
    // answer came. A 503 leaves `failed` false because its status is not 0; a connection closed
    // without a response has no status attribute, which reads as 0, and sets it.
    exchange.failed = reply->error() != QNetworkReply::NoError && exchange.httpStatus == 0;
    reply->deleteLater();
    return exchange;
}

} // namespace

TEST(ServiceStandInTest, PackingMatchesTheVectors) {
    auto all = vectors();
    ASSERT_TRUE(all.is_object()) << "the shared vectors are readable";
    for (const auto& entry : all["encrypt_string"]) {
        // `pack` and `unpack` take no triple, and their results are compared with the vectors of
        // the second one, so entries for other triples are passed over.
        if (entry["triple"] != "second")
            continue;
        EXPECT_EQ(packing::pack(entry["plain"], false), entry["base64"]) << entry["plain"];
        // A failed unpack becomes "?" and shows up as a mismatch, where dereferencing an empty
        // optional would be undefined.
        EXPECT_EQ(packing::unpack(entry["base64"], false).value_or("?"), entry["plain"]);
    }
    for (const auto& entry : all["compressed_reply"]) {
        auto text = packing::unpack(entry["body"], true);
        ASSERT_TRUE(text) << entry["body"];
        // Both sides are parsed before comparing, so spacing and key order do not matter. The
        // vector holds its JSON as text, hence the `get` to a string first.
        EXPECT_EQ(nlohmann::json::parse(*text), nlohmann::json::parse(entry["json"].get<std::string>()));
    }
    // Plain JSON text is not a packed body and must give none, not be passed through.
    EXPECT_FALSE(packing::unpack("{\"status\":1}", false));
}

TEST(ServiceStandInTest, RecordsDecodedRequestsAndAnswersScriptedReplies) {
    ServiceStandIn service;
    testsupport::ScratchDir dir;
    service.installSettings(dir.path());
    // The queued reply is used up by the first post and the set reply answers the second, so the
    // order 200 then 503 shows that the queue goes first. One path has a leading slash and the
    // other has not; both must reach the same endpoint.
    service.queueReply("v4/user/login.do", ServiceReply::envelope(2, "hi", nlohmann::ordered_json{{"userId", 7}}));
    service.setReply("/v4/user/login.do", ServiceReply::garbage(503));

    // "b" stands before "a" on purpose: a container that sorts its keys would put "a" first and
    // fail the order check below.
    const std::string body = packing::pack("{\"b\": 1, \"a\": \"x\"}", false);
    // The escaped %26 must be decoded after the query is split, giving the single item k = "a&b";
    // decoding first would cut the value at "a".
    Exchange first = post(service.baseUrl() + "v4/user/login.do?k=a%26b", body);
    EXPECT_EQ(first.httpStatus, 200);
    auto reply = packing::unpack(first.body, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(nlohmann::json::parse(*reply),
              (nlohmann::json{{"status", 2}, {"msg", "hi"}, {"fields", {{"userId", 7}}}}));

    // This body is packed with compression, unlike the first, so the two records must differ in
    // `compressed`.
    Exchange second = post(service.baseUrl() + "v4/user/login.do", packing::pack("{\"z\":1}", true));
    EXPECT_EQ(second.httpStatus, 503);
    EXPECT_FALSE(packing::unpack(second.body, false));

    auto recorded = service.requests("v4/user/login.do");
    ASSERT_EQ(recorded.size(), 2u);
    ASSERT_TRUE(recorded[0].json);
    EXPECT_FALSE(recorded[0].compressed);
    EXPECT_EQ(recorded[0].json->begin().key(), "b"); // the client's order is kept
    EXPECT_EQ(recorded[0].queryItems.at(0), (std::pair<std::string, std::string>{"k", "a&b"}));
    EXPECT_TRUE(recorded[1].compressed);
    EXPECT_EQ(recorded[1].json->at("z"), 1);

    service.setReply("v4/user/logout.do", ServiceReply::closeConnection());
    EXPECT_TRUE(post(service.baseUrl() + "v4/user/logout.do", body).failed);
    ServiceStandIn::uninstallSettings();
}
