#pragma once

// A fresh world for view-model tests: the home folder (hence the product and rule folders) in a
// scratch folder of the process, a new settings database and user-defaults file per test, the
// stand-in service behind every service address, notifications recorded by name, and the shared
// view models' in-memory state put back to a known start.

#include "BaseViewModel/SpeedDownloadViewModel.h"
#include "BaseViewModel/StatusViewModel.h"
#include "dao/EventDao.h"
#include "dao/KeyValueDao.h"
#include "dao/SettingsDatabase.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/ProcessHome.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

namespace vmtest {

// The process's home folder: set before the first view model makes its folders, kept for the
// life of the process because the shared view models keep their paths.
using testsupport::processHome;

using testsupport::NotificationLog;

class ViewModelSandbox : public testing::Test {
protected:
    // Settings merged over the stand-in's addresses (a helper folder, for instance).
    virtual nlohmann::json extraSettings() { return nlohmann::json::object(); }

    void SetUp() override {
        processHome();
        service.installSettings(scratch.path(), extraSettings());
        // A new database per test; the shared stores made their tables in an earlier one.
        SettingsDatabase::setPath(scratch.path() + "/velmora/orLUX.data");
        KeyValueDao().createTable();
        EventDao().createTable();
        platform::UserDefaults::standardUserDefaults().setFilePath(scratch.path() + "/defaults.ini");
        QDir().mkpath(QString::fromStdString(platform::productDirectory()));

        SpeedDownloadViewModel& rules = SpeedDownloadViewModel::sharedBaseViewModel();
        rules.clearAllRules();
        while (!rules.myRuleArray().empty())
            rules.deleteRuleAtRuleIndex(0);
        StatusViewModel::sharedBaseViewModel().setIsOpenSmart(false);
    }

    void TearDown() override {
        // Main-thread work the test left queued (event uploads, boxes) runs while the sandbox stands.
        testsupport::processEventsFor(50);
        testsupport::ServiceStandIn::uninstallSettings();
        SettingsDatabase::setPath(std::nullopt);
    }

    testsupport::ScratchDir scratch;
    testsupport::ServiceStandIn service;
};

// A sandbox whose settings name a helper-tool folder of its own, for tests that run the tool.
class HelperToolSandbox : public ViewModelSandbox {
protected:
    nlohmann::json extraSettings() override {
        m_toolFolder = scratch.path() + "/helper";
        QDir().mkpath(QString::fromStdString(m_toolFolder));
        return {{"HelperToolFolder", m_toolFolder}};
    }

    std::string m_toolFolder;
};

} // namespace vmtest
