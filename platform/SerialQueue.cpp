/*
 * Runs queued tasks one at a time on a detached thread. The handle and the thread share ownership
 * of State, whose mutex guards the task list and the closing flag, so the thread can go on after
 * the handle is destroyed. async() adds a task and wakes the thread, sync() does the same and
 * waits, and the destructor only sets the flag and wakes the thread.
 */
#include "SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform {

namespace {
thread_local std::string t_queueName;
}

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
};

static void runQueue(std::shared_ptr<SerialQueue::State> state, std::string name) {
    t_queueName = name;
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->closing || !state->tasks.empty(); });
            // The list can be empty here only when closing is set, so tasks queued before the
            // destructor ran are still run first.
            if (state->tasks.empty())
                return;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // Runs outside the lock, so a task can itself call async() on this queue.
        task();
    }
}

std::shared_ptr<SerialQueue> SerialQueue::create(const std::string& name) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(name));
}

SerialQueue::SerialQueue(const std::string& name) : m_name(name), m_state(std::make_shared<State>()) {
    std::thread(runQueue, m_state, name).detach();
}

SerialQueue::~SerialQueue() {
    std::lock_guard lock(m_state->mutex);
    m_state->closing = true;
    m_state->wake.notify_all();
}

void SerialQueue::async(std::function<void()> task) {
    std::lock_guard lock(m_state->mutex);
    m_state->tasks.push_back(std::move(task));
    m_state->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    std::promise<void> done;
    async([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

std::string SerialQueue::currentQueueName() { return t_queueName; }

} // namespace platform
