#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A named thread that runs its tasks one after another in the order they were queued.
// Dropping the last handle lets the thread finish the queued tasks and end; a task that never
// returns (an event loop) keeps the thread alive for the process's life.
class SerialQueue {
public:
    static std::shared_ptr<SerialQueue> create(const std::string& name);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the queue and waits for it; must not be called from the queue itself.
    void sync(const std::function<void()>& task);

    const std::string& name() const { return m_name; }

    // The name of the queue whose thread is calling, or "" outside every queue.
    static std::string currentQueueName();

    struct State;

private:
    explicit SerialQueue(const std::string& name);

    std::string m_name;
    std::shared_ptr<State> m_state;
};

} // namespace platform
