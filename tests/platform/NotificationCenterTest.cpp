/*
 * Checks that a post reaches the observers registered under its name, in the order they were added
 * and with the posted object. It also checks that an observer is no longer called once its token
 * is removed or its context object is gone. Each test builds its own center, so registrations do
 * not carry over from one test to the next.
 */
#include "platform/NotificationCenter.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenterTest, CallsObserversOfTheNameInOrderWithTheObject) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto first = center.addObserver("MenuNotification", [&](const Notification& n) {
        calls.push_back("first:" + std::any_cast<std::string>(n.object));
    });
    auto second = center.addObserver("MenuNotification", [&](const Notification&) { calls.push_back("second"); });
    auto other = center.addObserver("SwitchSmartModel", [&](const Notification&) { calls.push_back("other"); });

    center.postNotification("MenuNotification", std::string("OSmartModel"));

    EXPECT_EQ(calls, (std::vector<std::string>{"first:OSmartModel", "second"}));
    center.removeObserver(first);
    center.removeObserver(second);
    center.removeObserver(other);
}

TEST(NotificationCenterTest, RemovedObserversAreNotCalled) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("ChangeLanguageName", [&](const Notification&) { ++calls; });
    center.removeObserver(token);
    center.postNotification("ChangeLanguageName");
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTest, ObserverRemovedDuringAPostIsSkipped) {
    NotificationCenter center;
    int laterCalls = 0;
    NotificationCenter::Token later = 0;
    // The callback captures `later` by reference, so at post time it reads the token assigned on
    // the next statement and not the initial 0.
    auto first = center.addObserver("X", [&](const Notification&) { center.removeObserver(later); });
    later = center.addObserver("X", [&](const Notification&) { ++laterCalls; });
    center.postNotification("X");
    EXPECT_EQ(laterCalls, 0);
    center.removeObserver(first);
}

TEST(NotificationCenterTest, ObserverBoundToAContextEndsWithIt) {
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    // No token is kept here, because destroying the context is what ends the registration. The
    // post before the reset counts 1 and the one after it adds nothing.
    center.addObserver("X", context.get(), [&](const Notification&) { ++calls; });
    center.postNotification("X");
    context.reset();
    center.postNotification("X");
    EXPECT_EQ(calls, 1);
}
