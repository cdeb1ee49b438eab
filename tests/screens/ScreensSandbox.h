/*
 * Gives screen tests a fixture to derive from and the helpers that feed it. SetUp points
 * process-wide objects at scratch storage before it resets the shared view models, and TearDown
 * lets queued work end before the settings go away. Lines make a round trip: lineJson builds one,
 * storeLines writes it to the preferences and the view model, and storedLine reads it back parsed.
 * NotificationLog and PingerHarness hook into shared state when constructed and unhook when
 * destroyed, so their lifetime is the span they cover.
 */
#pragma once

// A fresh world for the screens' tests: scratch home, settings database and user defaults, the
// stand-in service behind every service address, English texts, smart mode off, the proxy flag
// off, no user rules, and fake echoes in place of ICMP (nothing is ever pinged).

#include "BaseViewModel/CCSimplePinger.h"
#include "BaseViewModel/ServerLineViewModel.h"
#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "common/CCLanguageManager.h"
#include "dao/EventDao.h"
#include "dao/KeyValueDao.h"
#include "dao/Preference.h"
#include "dao/SettingsDatabase.h"
#include "model/ServerLineInfo.h"
#include "platform/IcmpEcho.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "tests/support/LocalizedText.h"
#include "tests/support/ProcessHome.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace screentest {

using testsupport::processHome;
using testsupport::text;

// Posts no notification itself, so choose the language before opening a screen that should show
// it.
inline void chooseLanguage(const std::string& code) {
    CCLanguageManager& language = CCLanguageManager::shareInstance();
    language.setUserlanguage(code);
    language.changeBundle(code);
}

// One name yields three: "Tokyo" becomes "Tokyo-cn", "Tokyo-tw" and, for English, plain "Tokyo",
// which is the one storedLine looks for.
inline nlohmann::ordered_json lineJson(const std::string& name, const std::string& host, int port, int abroad = 0,
                                       int mode = 0, int delay = 0, const std::string& ruleUrl = "") {
    nlohmann::ordered_json line = {{"lineName",
                                    {{{"language", "zh_cn"}, {"name", name + "-cn"}},
                                     {{"language", "zh_tw"}, {"name", name + "-tw"}},
                                     {{"language", "en"}, {"name", name}}}},
                                   {"abroad", abroad},
                                   {"delay", delay},
                                   {"port", port},
                                   {"mode", mode},
                                   {"host", host}};
    // Without an address the key is left out altogether, so a line without rules has no ruleUrl
    // rather than an empty one.
    if (!ruleUrl.empty())
        line["ruleUrl"] = ruleUrl;
    return line;
}

// Stores the line list and makes the shared line view model hold it (the list stays fresh).
inline void storeLines(const std::vector<nlohmann::ordered_json>& lines) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& line : lines)
        array.push_back(line);
    Preference::sharedPreference().setLineInfo(nlohmann::ordered_json{{"lines", array}});
    // A date far in the future keeps the stored list from counting as out of date.
    Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::string("2999-01-01 00:00:00"));
    // Must come last, since the view model takes over what the two calls above have stored.
    ServerLineViewModel::sharedBaseViewModel().getServerLineCompletion(nullptr);
}

// Returns a copy of the first line with that English name, or nothing if there is none; duplicates
// after the first are not seen.
inline std::optional<ServerLineInfo> storedLine(const std::string& enName) {
    for (const ServerLineInfo& line : Preference::sharedPreference().getLineInfoArray())
        if (line.enName() == enName)
            return line;
    return std::nullopt;
}

// Counts posted notifications by name, with their objects.
class NotificationLog {
public:
    // The observers capture this, so the log has to stay at its address for as long as they are
    // registered.
    explicit NotificationLog(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& note) { m_posted.push_back(note); }));
    }
    // Without this the centre would go on calling into a log that no longer exists.
    ~NotificationLog() {
        for (auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& note : m_posted)
            n += note.name == name;
        return n;
    }
    // Entries of all watched names share one list in the order they were posted.
    const std::vector<platform::Notification>& posted() const { return m_posted; }
    void clear() { m_posted.clear(); }

private:
    std::vector<platform::Notification> m_posted;
    std::vector<platform::NotificationCenter::Token> m_tokens;
};

// An echo that never touches the network; the test makes it answer.
class FakeEcho : public platform::IcmpEcho {
public:
    using IcmpEcho::IcmpEcho;
    void start() override {}
    void sendPing() override {}
    void stop() override {}
    // The answer reaches the delegate before this call returns, so a delegate has to be set by
    // then.
    void reply() { delegate()->icmpEchoDidReceiveReply(*this, 0); }
    void fail(const platform::EchoError& error) { delegate()->icmpEchoDidFail(*this, error); }
};

// Fake echoes, a clock the test moves and time-out steps the test fires.
class PingerHarness {
public:
    PingerHarness() {
        CCSimplePinger::Environment environment;
        // The pinger becomes the owner of the echo. The harness notes just a raw pointer, which is
        // not cleared when the pinger drops its echo.
        environment.makeEcho = [this](const std::string& host) {
            auto echo = std::make_unique<FakeEcho>(host);
            echoes.emplace_back(host, echo.get());
            return echo;
        };
        // Time stands still unless a test calls advance, so measured delays come out exact.
        environment.now = [this] { return CCSimplePinger::Clock::time_point{} + elapsed; };
        // The delay is ignored on purpose: the step waits in the list until fireTimeouts runs it.
        environment.schedule = [this](double, std::function<void()> step) { steps.push_back(std::move(step)); };
        CCSimplePinger::setEnvironment(std::move(environment));
    }
    // The environment's functions capture this harness, so they have to be replaced before it
    // goes.
    ~PingerHarness() { CCSimplePinger::setEnvironment({}); }

    void advance(double seconds) {
        elapsed += std::chrono::duration_cast<CCSimplePinger::Clock::duration>(std::chrono::duration<double>(seconds));
    }
    // The echo of the n-th pinger made for the host (valid while it echoes).
    FakeEcho* echo(const std::string& host, size_t nth = 0) {
        // nth goes down only when the name matches, as && stops early otherwise. With nth = 1 the
        // first match compares 1 with 0 and moves on, and the second match is returned.
        for (auto& [name, echo] : echoes)
            if (name == host && nth-- == 0)
                return echo;
        return nullptr;
    }
    void fireTimeouts() {
        // Takes the list away before running it, because a step may schedule another one. That
        // would change the vector during the loop; this way the new step waits for the next call.
        auto pending = std::move(steps);
        steps.clear();
        for (auto& step : pending)
            step();
    }

    CCSimplePinger::Clock::duration elapsed{};
    std::vector<std::pair<std::string, FakeEcho*>> echoes;
    std::vector<std::function<void()>> steps;
};

class ScreensSandbox : public testing::Test {
protected:
    void SetUp() override {
        processHome();
        service.installSettings(scratch.path(), {{"HelperToolFolder", scratch.file("helper")}});
        service.setReply("txt", testsupport::ServiceReply::rawBody("198.51.100.20"));
        // Set before the tables are created, so that they are made in the scratch database.
        SettingsDatabase::setPath(scratch.path() + "/velmora/orLUX.data");
        KeyValueDao().createTable();
        EventDao().createTable();
        platform::UserDefaults::standardUserDefaults().setFilePath(scratch.path() + "/defaults.ini");
        QDir().mkpath(QString::fromStdString(platform::productDirectory()));
        Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::string("2999-01-01 00:00:00"));
        // The shared view model outlives a single test. Asking it again on the new database
        // replaces the lines an earlier test left in it.
        ServerLineViewModel::sharedBaseViewModel().getServerLineCompletion(nullptr);

        chooseLanguage("en-CN");
        UserViewModel::sharedBaseViewModel().setUser(std::nullopt);
        StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
        StatusViewModel::sharedBaseViewModel().setLineSelectIndex(0);
        SpeedDownloadViewModel& rules = SpeedDownloadViewModel::sharedBaseViewModel();
        rules.clearAllRules();
        // Deletes at index 0 because the remaining rules move up. The loop relies on each call
        // making the list shorter.
        while (!rules.myRuleArray().empty())
            rules.deleteRuleAtRuleIndex(0);
    }

    void TearDown() override {
        // Work the view models queued ends while the sandbox stands.
        testsupport::processEventsFor(50);
        // The windows are hidden and not deleted, since they belong to the tests or objects that
        // made them.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
        testsupport::ServiceStandIn::uninstallSettings();
        SettingsDatabase::setPath(std::nullopt);
    }

    void setProxyFlag(bool on) { platform::UserDefaults::standardUserDefaults().setBool("ShadowsocksIsRunning", on); }

    testsupport::ScratchDir scratch;
    testsupport::ServiceStandIn service;
    // Built with the fixture, so the fake echoes are in place before SetUp wakes the view models;
    // declared last, so it is destroyed before the service and the scratch directory.
    PingerHarness pinger;
};

} // namespace screentest
