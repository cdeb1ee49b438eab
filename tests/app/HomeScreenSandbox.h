#pragma once

// A fresh world for the main-window tests: scratch home, settings database and user defaults,
// the stand-in service behind every address, English texts, nobody signed in, smart mode off,
// the proxy flag off, and recording stand-ins for the pages and dialogs other modules make.

#include "BaseViewModel/AnalyticsViewModel.h"
#include "BaseViewModel/ClientManagerViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "BaseViewModel/UserViewModel.h"
#include "app/CCHomeSeams.h"
#include "common/CCLanguageManager.h"
#include "dao/EventDao.h"
#include "dao/KeyValueDao.h"
#include "dao/Preference.h"
#include "dao/SettingsDatabase.h"
#include "model/ServerLineInfo.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "tests/support/LineJson.h"
#include "tests/support/LocalizedText.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/ProcessHome.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

namespace hometest {

using testsupport::processHome;
using testsupport::text;

using testsupport::lineJson;

inline ServerLineInfo line(const std::string& name, const std::string& host, int port, int abroad = 0, int mode = 0) {
    ServerLineInfo info;
    info.setCnName(name);
    info.setTwName(name);
    info.setEnName(name);
    info.setHost(host);
    info.setPort(port);
    info.setAbroad(abroad);
    info.setMode(mode);
    return info;
}

// One stand-in for the whole program: the shared view models keep the service root they first
// took, so every test must find the service at the same address.
inline testsupport::ServiceStandIn& sharedService() {
    static auto* service = new testsupport::ServiceStandIn(); // kept while the process runs
    return *service;
}

class HomeScreenSandbox : public testing::Test {
protected:
    void SetUp() override {
        processHome();
        service.reset();
        service.installSettings(scratch.path(), {{"HelperToolFolder", scratch.file("helper")}});
        service.setReply("txt", testsupport::ServiceReply::rawBody("198.51.100.20"));
        SettingsDatabase::setPath(scratch.path() + "/velmora/orLUX.data");
        platform::UserDefaults::standardUserDefaults().setFilePath(scratch.path() + "/defaults.ini");
        QDir().mkpath(QString::fromStdString(platform::productDirectory()));
        QDir().mkpath(QString::fromStdString(scratch.file("velmora")));
        // The stores make their tables when they are made, once per process: make them in each new file.
        KeyValueDao().createTable();
        EventDao().createTable();
        // The service root of this test's stand-in (no configuration is stored yet).
        ClientManagerViewModel::sharedBaseViewModel().setClietConfigToVM();
        // The line list stays as the test stores it: the next fetch is not due.
        Preference::sharedPreference().setLastUpdateServerLineInfoDate(std::string("2999-01-01 00:00:00"));

        CCLanguageManager::shareInstance().setUserlanguage("en-CN");
        UserViewModel::sharedBaseViewModel().setUser(std::nullopt);
        StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
        installRecordingSeams();
    }

    void TearDown() override {
        // Work queued by the view models ends before the sandbox goes.
        testsupport::processEventsFor(50);
        for (const auto& window : QApplication::topLevelWidgets())
            window->hide();
        CCHomeSeams::setChooseLinePageMaker(nullptr);
        CCHomeSeams::setSmartModelPageMaker(nullptr);
        CCHomeSeams::setLoginWindowOpener(nullptr);
        CCHomeSeams::setVipPanelOpener(nullptr);
        CCHomeSeams::setUpdateBoxOpener(nullptr);
        CCHomeSeams::setUrlOpener(nullptr);
        CCHomeSeams::setTerminator(nullptr);
        testsupport::ServiceStandIn::uninstallSettings();
        SettingsDatabase::setPath(std::nullopt);
    }

    void installRecordingSeams() {
        CCHomeSeams::setChooseLinePageMaker([this](ChooseServerLineInfoDelegate*) {
            auto* page = new QWidget;
            pages.push_back(page);
            return page;
        });
        CCHomeSeams::setSmartModelPageMaker([this](SmartVCDelegate*) {
            auto* page = new QWidget;
            pages.push_back(page);
            return page;
        });
        CCHomeSeams::setLoginWindowOpener([this](const std::string& title) {
            loginTitles.push_back(title);
            return std::make_shared<int>(0);
        });
        CCHomeSeams::setVipPanelOpener([this] {
            ++vipPanels;
            return std::make_shared<int>(0);
        });
        CCHomeSeams::setUpdateBoxOpener(
            [this](const std::string& message, std::function<void()> ignore, std::function<void()> update) {
                updateTexts.push_back(message);
                ignoreUpdate = std::move(ignore);
                doUpdate = std::move(update);
                return std::make_shared<int>(0);
            });
        CCHomeSeams::setUrlOpener([this](const std::string& url) { openedUrls.push_back(url); });
        CCHomeSeams::setTerminator([this] { ++terminations; });
    }

    // The stored line list.
    static void storeLines(const std::vector<nlohmann::ordered_json>& lines) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& line : lines)
            list.push_back(line);
        Preference::sharedPreference().setLineInfo(nlohmann::ordered_json{{"lines", list}});
    }

    static void setProxyFlag(bool on) {
        platform::UserDefaults::standardUserDefaults().setBool("ShadowsocksIsRunning", on);
    }

    static void signIn(bool vip) {
        User user;
        user.setUserId(4242);
        user.setOpenId(std::string("someone@example.com"));
        user.setToken(std::string("token"));
        user.setIsVip(vip);
        user.setVipEndTime(vip ? 4102444800.0 : 0); // 2100
        UserViewModel::sharedBaseViewModel().setUser(user);
    }

    // Stored usage events of a name (they stay: the stand-in refuses their upload).
    static size_t storedEvents(const std::string& name) {
        size_t n = 0;
        for (const EventInfo& row : AnalyticsViewModel::sharedBaseViewModel().eventDao().getInfoArray())
            n += row.name() && *row.name() == name;
        return n;
    }

    testsupport::ScratchDir scratch;
    testsupport::ServiceStandIn& service = sharedService();
    std::vector<QPointer<QWidget>> pages;
    std::vector<std::string> loginTitles;
    int vipPanels = 0;
    std::vector<std::string> updateTexts;
    std::function<void()> ignoreUpdate;
    std::function<void()> doUpdate;
    std::vector<std::string> openedUrls;
    int terminations = 0;
};

} // namespace hometest
