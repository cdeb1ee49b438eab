/*
 * Keeps the proxy settings and passes them to the engine. Ordinary settings go through user
 * defaults while the password and extra text stay in memory, so after a restart the settings count
 * as incomplete until setRemoteServerConfig() supplies a password again, unless the public server
 * is in use. Storing settings ends in reloadConfig(), which hands the engine one full set or
 * leaves it alone. runProxy() applies the same completeness test before it enters the loop, and
 * status codes come back through the callback stored there.
 */
#include "engine/ShadowsocksRunner.h"

#include "engine/local.h"
#include "engine/local_config.h"
#include "platform/UserDefaults.h"

#include <atomic>

namespace {

const char *const kTypeKey = "proxy type";
const char *const kHostKey = "proxy ip";
const char *const kPortKey = "proxy port";
const char *const kMethodKey = "proxy encryption";
const char *const kFilterKey = "proxy filter";
const char *const kPublicServerKey = "public server";
// Left by earlier installations; never read, removed so no secret stays in the clear.
const char *const kOldPasswordKey = "proxy password";
const char *const kOldExtraKey = "proxy extra";
const char *const kDefaultMethod = "aes-256-cfb";

// Held in memory only, never written to user defaults. Never destroyed: the loop thread
// outlives main's static destructors.
std::mutex &g_secretsLock = *new std::mutex;
// No value means that no password was given, which makes the settings incomplete; an empty text
// counts as given.
std::optional<std::string> &g_password = *new std::optional<std::string>;
std::optional<std::string> &g_extra = *new std::optional<std::string>;

// The status callback, replaced under config_lock.
ShadowsocksRunner::StatusBlock &g_remoteCodeHanlder = *new ShadowsocksRunner::StatusBlock;
std::atomic<bool> g_eventLoopRun{false};

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}

void onLoopStarted(void *context)
{
    // Set before the callback runs, so a runProxy() call made from inside it already finds the
    // loop running and does not enter local_main() again.
    g_eventLoopRun = true;
    auto *started = static_cast<ShadowsocksRunner::StartedBlock *>(context);
    if (*started)
        (*started)();
}

} // namespace

void ShadowsocksRunner::setRemoteServerConfig(const std::optional<std::string> &type,
                                              const std::optional<std::string> &host,
                                              const std::optional<std::string> &port,
                                              const std::optional<std::string> &password,
                                              const std::optional<std::string> &method,
                                              const std::optional<std::string> &extra,
                                              const std::optional<std::string> &rules)
{
    // Needed before reloadConfig(): while the public server is selected, settingsAreNotComplete()
    // answers false without looking at host, port or password.
    setUsingPublicServer(false);
    saveConfigForKey(kTypeKey, type);
    saveConfigForKey(kHostKey, host);
    saveConfigForKey(kPortKey, port);
    saveConfigForKey(kMethodKey, method);
    saveConfigForKey(kFilterKey, rules);
    defaults().removeObjectForKey(kOldPasswordKey);
    defaults().removeObjectForKey(kOldExtraKey);
    {
        // Both secrets change under one lock, so a reader never pairs a new password with an old
        // extra text. The block ends before reloadConfig(), which takes this non-recursive mutex
        // itself.
        std::lock_guard lock(g_secretsLock);
        g_password = password;
        g_extra = extra;
    }
    reloadConfig();
}

bool ShadowsocksRunner::runProxy(StatusBlock statusBlock, StartedBlock startedBlock)
{
    {
        // The callback is replaced before the checks below, so even a call that returns false
        // leaves its own callback in place.
        std::lock_guard lock(config_lock);
        g_remoteCodeHanlder = std::move(statusBlock);
    }
    if (settingsAreNotComplete())
        return false;
    if (g_eventLoopRun) {
        if (startedBlock)
            startedBlock();
        return true;
    }
    // The address of a parameter is enough as the context because local_main() is called within
    // this frame, which outlasts the loop.
    return local_main(onLoopStarted, &startedBlock) == 0;
}

void ShadowsocksRunner::reloadConfig()
{
    if (settingsAreNotComplete())
        return;
    // value_or() replaces a missing value, not an empty one: no stored method gives aes-256-cfb,
    // while a stored "" is passed on unchanged.
    std::string method = configForKey(kMethodKey).value_or(kDefaultMethod);
    std::string rules = configForKey(kFilterKey).value_or("");
    std::string type = configForKey(kTypeKey).value_or("");
    std::string host = configForKey(kHostKey).value_or("");
    std::string port = configForKey(kPortKey).value_or("");
    std::string password, extra;
    {
        std::lock_guard lock(g_secretsLock);
        password = g_password.value_or("");
        extra = g_extra.value_or("");
    }
    // A setting of 512 bytes or more is refused by the engine, which keeps what it had.
    set_config(type.c_str(), host.c_str(), port.c_str(), password.c_str(), method.c_str(), extra.c_str(),
               rules.c_str());
}

bool ShadowsocksRunner::settingsAreNotComplete()
{
    if (isUsingPublicServer())
        return false;
    bool passwordPresent;
    {
        std::lock_guard lock(g_secretsLock);
        passwordPresent = g_password.has_value();
    }
    return !(configForKey(kHostKey) && configForKey(kPortKey) && passwordPresent);
}

bool ShadowsocksRunner::isUsingPublicServer()
{
    // With no stored choice the public server is assumed, so settings count as complete before any
    // have been given.
    if (!defaults().hasKey(kPublicServerKey))
        return true;
    return defaults().boolForKey(kPublicServerKey);
}

void ShadowsocksRunner::setUsingPublicServer(bool value)
{
    defaults().setBool(kPublicServerKey, value);
}

void ShadowsocksRunner::saveConfigForKey(const std::string &key, const std::optional<std::string> &value)
{
    if (value)
        defaults().setString(key, *value);
    else
        defaults().removeObjectForKey(key);
}

std::optional<std::string> ShadowsocksRunner::configForKey(const std::string &key)
{
    return defaults().stringForKey(key);
}

void ShadowsocksRunner::stopProxy() {}

void ShadowsocksRunner::setFilter(const std::string &) {}

void qel_set_remote_code_to_userDefaults(const char *code)
{
    ShadowsocksRunner::StatusBlock handler;
    {
        // The callback is copied under the lock and called after its release, because it may call
        // runProxy(), which takes config_lock too. code must not be null, since it is converted to
        // a std::string.
        std::lock_guard lock(config_lock);
        handler = g_remoteCodeHanlder;
    }
    if (handler)
        handler(code);
}
