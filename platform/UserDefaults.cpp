/*
 * Stores key and value pairs through one QSettings object on an INI file. The calls that touch it
 * take m_mutex first and pass a key through qkey(), so reads and writes agree on the stored name.
 * Setters sync at once, and setFilePath() swaps the object under the same mutex.
 */
#include "UserDefaults.h"

#include <QSettings>
#include <QStandardPaths>

namespace platform {

static QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + "/velmora/velmora.ini";
}

static QString qkey(const std::string& key) {
    // QSettings treats "/" as a group separator and "\\" specially; keys are plain texts here.
    return QString::fromStdString(key).replace('/', "%2F").replace('\\', "%5C");
}

UserDefaults& UserDefaults::standardUserDefaults() {
    // Built at the first call; C++ makes this initialisation thread-safe, so concurrent first
    // callers get the same object.
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() : m_settings(std::make_unique<QSettings>(defaultPath(), QSettings::IniFormat)) {}
UserDefaults::~UserDefaults() = default;

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    QVariant value = m_settings->value(qkey(key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

bool UserDefaults::boolForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // A missing key reads as false. A value read back from the file is text, which QVariant turns
    // to false when it is empty, "0" or "false".
    return m_settings->value(qkey(key), false).toBool();
}

long long UserDefaults::integerForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    return m_settings->value(qkey(key), 0).toLongLong();
}

bool UserDefaults::hasKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    return m_settings->contains(qkey(key));
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(qkey(key), QString::fromStdString(value));
    m_settings->sync();
}

void UserDefaults::setBool(const std::string& key, bool value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(qkey(key), value);
    m_settings->sync();
}

void UserDefaults::setInteger(const std::string& key, long long value) {
    std::lock_guard lock(m_mutex);
    m_settings->setValue(qkey(key), value);
    m_settings->sync();
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_settings->remove(qkey(key));
    m_settings->sync();
}

void UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

std::string UserDefaults::filePath() {
    std::lock_guard lock(m_mutex);
    return m_settings->fileName().toStdString();
}

void UserDefaults::setFilePath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    // Pending changes reach the old file before its object is replaced; later calls use only the
    // new file.
    m_settings->sync();
    m_settings = std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

} // namespace platform
