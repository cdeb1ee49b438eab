/*
 * Finds resource files under one root folder and answers lookups in the JSON files kept there.
 * Path lookups go to the disk on each call, while parsed JSON is kept: Info.json and the string
 * tables in m_tables, the merged settings in m_settings. One mutex guards both caches, so first
 * reads from several threads load a file once. loadJson() turns a missing or malformed file into
 * an empty object, which lets the lookups fall through to their defaults. reloadSettings() drops
 * the settings alone; loaded tables stay for the life of the Bundle.
 */
#include "Bundle.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef VELMORA_RESOURCE_DIR
#define VELMORA_RESOURCE_DIR "resources"
#endif

namespace platform {

namespace fs = std::filesystem;

static std::string locateResources() {
    if (const char* env = std::getenv("VELMORA_RESOURCES"); env && *env)
        return env;
    if (QCoreApplication::instance()) {
        std::string beside = QCoreApplication::applicationDirPath().toStdString() + "/resources";
        if (fs::is_directory(beside))
            return beside;
    }
    return VELMORA_RESOURCE_DIR;
}

// The root is chosen on the first call and then fixed. A first call made before the
// QCoreApplication exists skips the folder beside the executable, because applicationDirPath()
// needs the instance.
Bundle& Bundle::mainBundle() {
    static Bundle bundle(locateResources());
    return bundle;
}

Bundle::Bundle(std::string path) : m_path(std::move(path)) {}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    // An empty type adds no dot: "a" with "json" gives "<root>/a.json", "a" with "" gives
    // "<root>/a".
    std::string path = m_path + "/" + name + (type.empty() ? "" : "." + type);
    if (fs::exists(path))
        return path;
    return std::nullopt;
}

std::optional<std::string> Bundle::imagePath(const std::string& name) const {
    // The order is the preference: an svg hides a png of the same name.
    for (const char* type : {"svg", "png", "gif"}) {
        std::string path = m_path + "/images/" + name + "." + type;
        if (fs::exists(path))
            return path;
    }
    return std::nullopt;
}

nlohmann::json Bundle::loadJson(const std::string& file) const {
    std::ifstream in(file);
    if (!in)
        return nlohmann::json::object();
    // With exceptions turned off, bad JSON yields a discarded value, which fails the is_object()
    // test below like an array or a number would.
    nlohmann::json value = nlohmann::json::parse(in, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

// Strings come back without quotes and null as empty text; other values are written as JSON, so
// true gives "true" and 12 gives "12".
static std::string asText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

std::string Bundle::infoValue(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    // The entry is made before the load, so a missing file is remembered as an empty object and
    // not tried again.
    auto [it, inserted] = m_tables.try_emplace("Info", nlohmann::json());
    if (inserted)
        it->second = loadJson(m_path + "/Info.json");
    auto found = it->second.find(key);
    return found == it->second.end() ? std::string() : asText(*found);
}

std::string Bundle::localizedString(const std::string& key, const std::string& defaultValue,
                                    const std::string& table) const {
    std::lock_guard lock(m_mutex);
    // The prefix keeps a table called "Info" apart from the "Info" entry that infoValue() uses.
    auto [it, inserted] = m_tables.try_emplace("table:" + table, nlohmann::json());
    if (inserted)
        it->second = loadJson(m_path + "/" + table + ".json");
    auto found = it->second.find(key);
    // A value that is not a string counts as missing here, whereas infoValue() would convert it to
    // text.
    if (found != it->second.end() && found->is_string())
        return found->get<std::string>();
    return defaultValue.empty() ? key : defaultValue;
}

nlohmann::json Bundle::settings() const {
    std::lock_guard lock(m_mutex);
    if (!m_settings) {
        nlohmann::json merged = loadJson(m_path + "/settings.json");
        if (const char* overridePath = std::getenv("VELMORA_SETTINGS"); overridePath && *overridePath) {
            nlohmann::json replacements = loadJson(overridePath);
            // Replacement works on top-level keys: a nested object in the override file takes the
            // place of the whole built-in one, without merging.
            for (auto& [key, value] : replacements.items())
                merged[key] = value;
        }
        m_settings = merged;
    }
    return *m_settings;
}

std::string Bundle::setting(const std::string& key) const {
    // settings() takes the mutex itself and returns a copy, so this method must not hold the lock,
    // which is not recursive.
    nlohmann::json all = settings();
    auto found = all.find(key);
    return found == all.end() ? std::string() : asText(*found);
}

void Bundle::reloadSettings() {
    std::lock_guard lock(m_mutex);
    m_settings.reset();
}

} // namespace platform
