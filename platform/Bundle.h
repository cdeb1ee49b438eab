#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

// A folder of resources: the application's bundle (resources/) or a language folder inside it.
class Bundle {
public:
    // The application's resources: $VELMORA_RESOURCES, else resources/ beside the executable,
    // else the source tree's resources/.
    static Bundle& mainBundle();

    explicit Bundle(std::string path);

    const std::string& bundlePath() const { return m_path; }

    // "<root>/<name>.<type>", or a folder of that name (type "lproj"); none when missing.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // An image by name from images/, trying svg, png and gif; none when missing.
    std::optional<std::string> imagePath(const std::string& name) const;

    // A value of Info.json as text ("" when missing).
    std::string infoValue(const std::string& key) const;

    // Looks a key up in "<table>.json"; a missing key answers `defaultValue`, or the key itself
    // when the default is empty.
    std::string localizedString(const std::string& key, const std::string& defaultValue,
                                const std::string& table = "Localizable") const;

    // The built-in settings (settings.json) with the keys of the $VELMORA_SETTINGS file replacing
    // theirs; re-read by reloadSettings().
    nlohmann::json settings() const;
    std::string setting(const std::string& key) const;
    void reloadSettings();

private:
    nlohmann::json loadJson(const std::string& file) const;
    std::string m_path;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, nlohmann::json> m_tables;
    mutable std::optional<nlohmann::json> m_settings;
};

} // namespace platform
