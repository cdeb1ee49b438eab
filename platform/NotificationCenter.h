#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QObject;

namespace platform {

struct Notification {
    std::string name;
    std::any object;
};

// The process's in-process notification centre: observers are called synchronously on the
// posting thread, in the order they were added.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    Token addObserver(const std::string& name, Observer observer);
    // The observer is removed when `context` is destroyed, so it never runs after its owner.
    Token addObserver(const std::string& name, QObject* context, Observer observer);
    void removeObserver(Token token);

    void postNotification(const std::string& name, std::any object = {});

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };

    std::mutex m_mutex;
    std::map<Token, Entry> m_entries;
    Token m_nextToken = 1;
};

} // namespace platform
