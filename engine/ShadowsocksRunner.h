#pragma once

// The one entry through which the application configures and starts the proxy engine: class
// operations only. Settings apply to connections accepted after they were given.

#include <functional>
#include <optional>
#include <string>

class ShadowsocksRunner {
public:
    using StatusBlock = std::function<void(const std::string &code)>;
    using StartedBlock = std::function<void()>;

    ShadowsocksRunner() = delete;

    // Stores the seven settings (a missing value removes its key or clears what memory held)
    // and hands them to the engine when they are complete. The password and the credential
    // text are kept in memory only.
    static void setRemoteServerConfig(const std::optional<std::string> &type, const std::optional<std::string> &host,
                                      const std::optional<std::string> &port,
                                      const std::optional<std::string> &password,
                                      const std::optional<std::string> &method,
                                      const std::optional<std::string> &extra,
                                      const std::optional<std::string> &rules);
    // Keeps the status callback and starts the engine loop on the calling thread, where it stays
    // for the life of the process; answers at once when the loop already runs. NO when the
    // settings are not complete or port 1080 cannot be listened on.
    static bool runProxy(StatusBlock statusBlock, StartedBlock startedBlock);
    static void reloadConfig();
    static bool settingsAreNotComplete();
    static bool isUsingPublicServer();
    static void setUsingPublicServer(bool value);
    static void saveConfigForKey(const std::string &key, const std::optional<std::string> &value);
    static std::optional<std::string> configForKey(const std::string &key);
    // Once started, the engine serves until the process ends: these do nothing.
    static void stopProxy();
    static void setFilter(const std::string &filter);
};
