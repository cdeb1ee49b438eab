#pragma once

#include "dao/SettingsDatabase.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/service/ServiceStandIn.h"

#include <gtest/gtest.h>

#include <QDir>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// What a view model's completion (success, status, msg and, for a version check, link) reported,
// and how often it ran.
struct ServiceAnswer {
    int calls = 0;
    bool success = false;
    int status = 0;
    std::optional<std::string> msg;
    std::optional<std::string> link;
};

// A view-model test against the stand-in service: the service settings point at it, the settings
// database lives in a scratch folder, and the posted notifications of interest are recorded.
class StandInServiceFixture : public testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(QString::fromStdString(m_dir.file("velmora")));
        SettingsDatabase::setPath(m_dir.file("velmora/orLUX.data"));
        m_service.installSettings(m_dir.path());
        // The IP echo answers at once unless a test scripts it.
        m_service.setReply("txt", testsupport::ServiceReply::rawBody("198.51.100.20"));
    }

    void TearDown() override {
        // Let queued event work finish before the scratch folder goes.
        testsupport::processEventsFor(50);
        testsupport::ServiceStandIn::uninstallSettings();
        SettingsDatabase::setPath(std::nullopt);
    }

    // Hands `start` a (success, status, msg) completion that records into the answer, then waits
    // up to 20 s for its first call.
    template <typename Start> static ServiceAnswer awaitAnswer(Start start) {
        ServiceAnswer answer;
        start([&answer](bool success, int status, const std::optional<std::string>& msg) {
            ++answer.calls;
            answer.success = success;
            answer.status = status;
            answer.msg = msg;
        });
        testsupport::waitUntil([&] { return answer.calls > 0; }, 20000);
        return answer;
    }

    size_t postedCount(const std::string& name) { return m_notifications.count(name); }

    testsupport::ScratchDir m_dir;
    testsupport::ServiceStandIn m_service;
    testsupport::NotificationLog m_notifications{{"MenuNotification", "CloseSocksAction"}};
};
