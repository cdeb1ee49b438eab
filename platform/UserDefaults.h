#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QSettings;

namespace platform {

// The user defaults: a few flags and texts kept in an INI file of the user's config folder.
// Thread-safe; every setter writes through at once.
class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();
    ~UserDefaults();

    std::optional<std::string> stringForKey(const std::string& key);
    bool boolForKey(const std::string& key);
    long long integerForKey(const std::string& key);
    bool hasKey(const std::string& key);

    void setString(const std::string& key, const std::string& value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, long long value);
    void removeObjectForKey(const std::string& key);
    void synchronize();

    // The file behind the defaults; tests point it at a scratch file.
    std::string filePath();
    void setFilePath(const std::string& path);

private:
    UserDefaults();
    std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace platform
