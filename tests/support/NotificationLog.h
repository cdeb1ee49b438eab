/*
 * Subscribes to a set of notification names on construction and keeps a copy of each note until it
 * is cleared or destroyed. Observers append under a mutex while readers take a snapshot under the
 * same one, so a test can read while other threads post.
 */
#pragma once

#include "platform/NotificationCenter.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Every notification of the watched names while the log lives, in the order posted, from any
// thread (observers run on the posting thread).
class NotificationLog {
public:
    explicit NotificationLog(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const platform::Notification& note) {
                    std::lock_guard lock(m_mutex);
                    m_posted.push_back(note);
                }));
        }
    }
    ~NotificationLog() {
        for (auto token : m_tokens)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // The observers hold `this`, so a copy would not be subscribed itself and would share tokens
    // that both destructors then remove.
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;

    std::vector<platform::Notification> posted() {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        // `posted()` takes the lock itself and the mutex is not recursive, so this method and
        // `count()` must not hold it when they call.
        for (const auto& note : posted())
            result.push_back(note.name);
        return result;
    }
    std::size_t count(const std::string& name) {
        std::size_t n = 0;
        for (const auto& note : posted())
            n += note.name == name;
        return n;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_posted.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<platform::Notification> m_posted;
    std::vector<platform::NotificationCenter::Token> m_tokens;
};

} // namespace testsupport
