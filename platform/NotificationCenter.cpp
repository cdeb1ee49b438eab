/*
 * Keeps observers in a map keyed by token and calls those whose name matches a posted
 * notification. Tokens count upwards, so walking the map gives the order of registration. The
 * mutex guards the map but is released around each observer call, which lets observers add, remove
 * or post themselves.
 */
#include "NotificationCenter.h"

#include <QObject>
#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(m_mutex);
    Token token = m_nextToken++;
    m_entries.emplace(token, Entry{name, std::make_shared<Observer>(std::move(observer))});
    return token;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, QObject* context,
                                                          Observer observer) {
    Token token = addObserver(name, std::move(observer));
    // Removal by token is harmless if the observer was already removed, as erasing an unknown key
    // does nothing.
    if (context)
        QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(token);
}

void NotificationCenter::postNotification(const std::string& name, std::any object) {
    // The shared pointers keep each function alive even if it is removed while running. Observers
    // added during the post are not in this list and miss the notification.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, entry] : m_entries)
            if (entry.name == name)
                matching.emplace_back(token, entry.observer);
    }
    Notification notification{name, std::move(object)};
    for (const auto& [token, observer] : matching) {
        // An earlier observer may have removed this one during the post.
        {
            std::lock_guard lock(m_mutex);
            if (!m_entries.count(token))
                continue;
        }
        (*observer)(notification);
    }
}

} // namespace platform
