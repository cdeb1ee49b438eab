/*
 * Checks that a serial queue runs its tasks in order on one thread of its own, finishes them after
 * its handle is dropped, and can pass work on to the main thread.
 */
#include "platform/Dispatch.h"
#include "platform/SerialQueue.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using platform::SerialQueue;

TEST(SerialQueueTest, RunsTasksInOrderOnOneNamedThread) {
    auto queue = SerialQueue::create("proxy");
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i)
        queue->async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            names.insert(SerialQueue::currentQueueName());
        });
    // An empty synchronous task returns only after the 200 queued before it, so the plain
    // containers can be read here without a lock.
    queue->sync([] {});

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(names, std::set<std::string>{"proxy"});
    EXPECT_EQ(SerialQueue::currentQueueName(), "");
}

TEST(SerialQueueTest, DroppedQueueStillFinishesItsTasks) {
    // Declared outside the block because tasks may still be counting after the queue handle has
    // gone.
    std::atomic<int> done{0};
    {
        auto queue = SerialQueue::create("event");
        for (int i = 0; i < 10; ++i)
            queue->async([&] { ++done; });
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return done == 10; }));
}

TEST(SerialQueueTest, DispatchMainRunsOnTheMainThread) {
    auto queue = SerialQueue::create("event");
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    queue->async([&] {
        EXPECT_FALSE(platform::isMainThread());
        platform::dispatchMain([&] {
            // Written before `done`, so the result is settled by the time the wait below sees the
            // flag.
            ranOnMain = platform::isMainThread();
            done = true;
        });
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}
