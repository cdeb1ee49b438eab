#include "dao/SettingsDatabase.h"

#include "platform/Paths.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex g_mutex;
std::optional<std::string> g_path;
std::optional<int> g_busyTimeoutMs;
} // namespace

std::string SettingsDatabase::path() {
    {
        std::lock_guard lock(g_mutex);
        if (g_path)
            return *g_path;
    }
    return platform::productDirectory() + "/" + kFileName;
}

std::string SettingsDatabase::folder() { return std::filesystem::path(path()).parent_path().string(); }

int SettingsDatabase::busyTimeoutMs() {
    std::lock_guard lock(g_mutex);
    return g_busyTimeoutMs.value_or(kBusyTimeoutMs);
}

void SettingsDatabase::setPath(std::optional<std::string> path) {
    std::lock_guard lock(g_mutex);
    g_path = std::move(path);
}

void SettingsDatabase::setBusyTimeoutMs(std::optional<int> milliseconds) {
    std::lock_guard lock(g_mutex);
    g_busyTimeoutMs = milliseconds;
}
