#include "BaseViewModel/ClientManagerViewModel.h"
#include "tests/BaseViewModel/StandInServiceFixture.h"
#include "dao/Preference.h"
#include "service/QBNetworkClient.h"

#include <functional>
#include <optional>

using testsupport::ServiceReply;
using nlohmann::ordered_json;

namespace {

constexpr const char* kConfPath = "v4/client/conf.do";
constexpr const char* kLinesPath = "v4/orlux/getLines.do";
constexpr const char* kVersionPath = "v4/client/versionCheck.do";

// A configuration reply whose "domain" is the JSON text of `domain`.
ServiceReply configuration(const ordered_json& domain) {
    // "domain" is JSON inside JSON: dump() turns the object into a string, so the receiver has to
    // parse twice, first the envelope's fields and then this text.
    return ServiceReply::envelope(1, std::nullopt, ordered_json{{"domain", domain.dump()}});
}

class ClientManagerViewModelTest : public StandInServiceFixture {
protected:
    // Forced by default, so the stored due time cannot hold the request back. The answer also
    // counts the completion calls, which lets tests check that it ran once.
    ServiceAnswer fetchConfiguration(bool force = true) {
        return awaitAnswer([force](auto completion) {
            ClientManagerViewModel::sharedBaseViewModel().getClientConfigWithShouldRequest(force, completion);
        });
    }
};

} // namespace

TEST_F(ClientManagerViewModelTest, StartsWithTheBuiltInRoot) {
    auto& vm = ClientManagerViewModel::sharedBaseViewModel();
    EXPECT_EQ(vm.hostUrl(), HOST());
    EXPECT_EQ(vm.wsHost(), HOST());
    EXPECT_EQ(vm.wwwHost(), HOST());
}

TEST_F(ClientManagerViewModelTest, RootWithoutFinalSlashGetsItAndServesRelativePaths) {
    // Deliberately lacks the final slash; joined as it is, "api" and "v4/..." would run together
    // as "apiv4/...".
    const std::string root = m_service.baseUrl() + "api";
    // The empty "www" must not replace the built-in value, although "ws" in the same reply is
    // accepted.
    m_service.setReply(kConfPath, configuration({{"ws", root}, {"www", ""}}));
    const ServiceAnswer answer = fetchConfiguration();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.status, 1);

    auto& vm = ClientManagerViewModel::sharedBaseViewModel();
    EXPECT_EQ(vm.hostUrl(), root + "/");
    EXPECT_EQ(vm.wsHost(), root + "/");
    EXPECT_EQ(vm.wwwHost(), HOST());
    EXPECT_TRUE(Preference::sharedPreference().getClientConfig().has_value());
    EXPECT_TRUE(Preference::sharedPreference().getLastUpdateClientConfigDate().has_value());

    // Every relative service path is now joined to the new root.
    QBNetworkClient::sharedQBNetworkClient().getServerLinesCompletion(nullptr);
    EXPECT_TRUE(m_service.waitForRequests("api/v4/orlux/getLines.do", 1, 20000));
    // Nothing may reach the path under the old root, which rules out a request sent to both.
    EXPECT_EQ(m_service.requestCount(kLinesPath), 0u);

    // A held configuration is never asked for again in this run.
    m_service.clearRequests();
    // Even a forced call sends nothing now: force overrides the due time, not a configuration
    // already held.
    vm.getClientConfigWithShouldRequest(true, nullptr);
    testsupport::processEventsFor(200);
    EXPECT_EQ(m_service.requestCount(kConfPath), 0u);
}

// Each case runs in a process of its own: an accepted configuration is held for the whole run.
struct ConfigurationCase {
    const char* name;
    // A function rather than a finished reply, because the case list is built before any test has
    // a service whose base address it could use.
    std::function<ServiceReply(const std::string& base)> reply;
    bool held; // a configuration with entries is held, so it is not asked for again
};

// GoogleTest finds this by its name and argument type and prints the case's name in messages;
// otherwise it would dump the struct's raw bytes.
void PrintTo(const ConfigurationCase& c, std::ostream* os) { *os << c.name; }

class ClientManagerConfigurationCases : public ClientManagerViewModelTest,
                                        public testing::WithParamInterface<ConfigurationCase> {};

// A configuration without a usable "ws" keeps the built-in root; a refused or broken one is not
// held and is asked for again at the next call.
TEST_P(ClientManagerConfigurationCases, KeepTheBuiltInRoot) {
    const ConfigurationCase& c = GetParam();
    // Queued for the first request only; the reply set further down answers a later one.
    m_service.queueReply(kConfPath, c.reply(m_service.baseUrl()));
    const ServiceAnswer answer = fetchConfiguration();
    EXPECT_EQ(answer.calls, 1);
    auto& vm = ClientManagerViewModel::sharedBaseViewModel();
    EXPECT_EQ(vm.hostUrl(), HOST());
    EXPECT_EQ(vm.wsHost(), HOST());
    // In both stores, memory and Preference, a configuration is present exactly when the case
    // expects it to be held.
    EXPECT_EQ(vm.clientConfig().empty(), !c.held);
    EXPECT_EQ(Preference::sharedPreference().getClientConfig().has_value(), c.held);

    const std::string root = m_service.baseUrl() + "api/";
    m_service.setReply(kConfPath, configuration({{"ws", root}}));
    vm.getClientConfigWithShouldRequest(true, nullptr);
    if (c.held) {
        testsupport::processEventsFor(200);
        // The 1 is the first request, which was not cleared: the second call added none.
        EXPECT_EQ(m_service.requestCount(kConfPath), 1u);
    } else {
        // Here the second call does send a request, and its good reply moves the root. This proves
        // that the earlier failure left nothing behind that blocks a new attempt.
        EXPECT_TRUE(testsupport::waitUntil([&] { return vm.hostUrl() == root; }, 20000));
    }
}

// The cases fall into two groups. Status 1 with fields is held even when its "domain" is useless;
// a refusal, a reply without fields or a broken reply is not. The last argument makes each case's
// name part of the test's name, so names must be unique and consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, ClientManagerConfigurationCases,
    testing::Values(
        ConfigurationCase{"noWs", [](const std::string& base) { return configuration({{"www", base + "www"}}); }, true},
        ConfigurationCase{"wsNotText", [](const std::string&) { return configuration({{"ws", 7}}); }, true},
        ConfigurationCase{"wsNull", [](const std::string&) { return configuration({{"ws", nullptr}}); }, true},
        ConfigurationCase{"wsBlank", [](const std::string&) { return configuration({{"ws", "   "}}); }, true},
        ConfigurationCase{"domainNotJson",
                          [](const std::string&) {
                              // The envelope itself is sound and has a field, so the configuration
                              // is held although its inner text cannot be parsed.
                              return ServiceReply::envelope(1, std::nullopt, ordered_json{{"domain", "not json"}});
                          },
                          true},
        ConfigurationCase{"refused",
                          [](const std::string& base) {
                              // Carries a usable "ws", so status 0 alone must be what keeps it
                              // from being applied.
                              return ServiceReply::envelope(
                                  0, "no", ordered_json{{"domain", ordered_json{{"ws", base + "x/"}}.dump()}});
                          },
                          false},
        ConfigurationCase{"noFields", [](const std::string&) { return ServiceReply::envelope(1); }, false},
        ConfigurationCase{"garbage", [](const std::string&) { return ServiceReply::garbage(); }, false},
        ConfigurationCase{"empty", [](const std::string&) { return ServiceReply::empty(); }, false},
        ConfigurationCase{"serverError", [](const std::string&) { return ServiceReply::garbage(503); }, false},
        ConfigurationCase{"closed", [](const std::string&) { return ServiceReply::closeConnection(); }, false}),
    [](const testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

TEST_F(ClientManagerViewModelTest, UnforcedRequestWaitsForItsDueTime) {
    // With this date stored the next request is not yet due, so an unforced call has to be
    // skipped.
    Preference::sharedPreference().setLastUpdateClientConfigDate(Preference::sharedPreference().nextDueTimeText());
    bool called = false;
    ClientManagerViewModel::sharedBaseViewModel().getClientConfigWithShouldRequest(
        false, [&](bool, int, const std::optional<std::string>&) { called = true; });
    testsupport::processEventsFor(200);
    // A skipped request does not run its completion at all, so callers must not wait for it.
    EXPECT_FALSE(called);
    EXPECT_EQ(m_service.requestCount(kConfPath), 0u);
}

TEST_F(ClientManagerViewModelTest, VersionCheckHandsOverTheLinkAndKeepsTheStatus) {
    // Three replies are queued and used up in order by the three check() calls below. The "status"
    // of 9 among the fields must not displace the envelope's 2.
    m_service.queueReply(kVersionPath, ServiceReply::envelope(2, "  ", ordered_json{{"url", "http://dl.example/v"},
                                                                                    {"clientVersion", "1.2.0"},
                                                                                    {"status", 9}}));
    m_service.queueReply(kVersionPath, ServiceReply::garbage());
    m_service.queueReply(kVersionPath, ServiceReply::envelope(1, "ok", ordered_json::array({1})));

    auto& vm = ClientManagerViewModel::sharedBaseViewModel();
    // Runs one version check and waits for its completion, so the three checks follow one another
    // and each meets its own queued reply.
    auto check = [&vm] {
        ServiceAnswer answer;
        vm.versionCheckCompletion([&](bool success, int status, const std::optional<std::string>& msg,
                                      const std::optional<std::string>& link) {
            ++answer.calls;
            answer.success = success;
            answer.status = status;
            answer.msg = msg;
            answer.link = link;
        });
        testsupport::waitUntil([&] { return answer.calls > 0; }, 20000);
        return answer;
    };

    ServiceAnswer offer = check();
    EXPECT_TRUE(offer.success);
    EXPECT_EQ(offer.status, 2);
    // A blank message reaches the completion as none, while the stored update information has it
    // as "".
    EXPECT_FALSE(offer.msg.has_value());
    EXPECT_EQ(offer.link, "http://dl.example/v");
    ASSERT_TRUE(vm.updateInfo().has_value());
    EXPECT_EQ(vm.updateInfo()->status(), 2);
    EXPECT_EQ(vm.updateInfo()->msg(), "");
    EXPECT_EQ(vm.updateInfo()->clientVersion(), "1.2.0");

    ServiceAnswer broken = check();
    EXPECT_EQ(broken.status, -1);
    EXPECT_FALSE(broken.link.has_value());
    // The failed check also removes the information left by the first one, so no outdated offer
    // remains.
    EXPECT_FALSE(vm.updateInfo().has_value());

    // The fields are an array here instead of an object. The envelope's status 1 still comes
    // through, but there is no link to hand over and no update information to keep.
    ServiceAnswer arrayFields = check();
    EXPECT_EQ(arrayFields.status, 1);
    EXPECT_FALSE(arrayFields.link.has_value());
    EXPECT_FALSE(vm.updateInfo().has_value());
}
