#pragma once

// The engine as the tests run it: one engine per test process on 127.0.0.1:1080, its loop on a
// thread of the test (it never returns), configured through ShadowsocksRunner like the
// application does, with the status codes it reports collected and the monitor's clock moved
// by the test.

#include "engine/ShadowsocksRunner.h"
#include "engine/local.h"
#include "engine/proxy_monitor.h"
#include "platform/UserDefaults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace enginetest {

constexpr uint16_t kProxyPort = 1080;

struct StatusReport {
    std::string code;
    std::thread::id thread;
};

// Codes handed to the status callback, in order, with the thread that delivered each.
class StatusLog {
public:
    static StatusLog &shared()
    {
        static StatusLog *log = new StatusLog;
        return *log;
    }
    void add(const std::string &code)
    {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({code, std::this_thread::get_id()});
        m_changed.notify_all();
    }
    std::vector<StatusReport> reports()
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_reports.clear();
    }
    bool waitForCount(size_t count, int milliseconds)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_reports.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<StatusReport> m_reports;
};

// The monitor's clock, moved by tests.
inline std::atomic<int64_t> &fakeNow()
{
    static std::atomic<int64_t> now{1700000000};
    return now;
}

inline int64_t fakeClock()
{
    return fakeNow().load();
}

// Points the user defaults at a file of this process (removed at exit), once.
inline void useScratchDefaults()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static std::string path = "/tmp/velmora-enginetest-" + std::to_string(getpid()) + ".ini";
        std::remove(path.c_str());
        platform::UserDefaults::standardUserDefaults().setFilePath(path);
        atexit([] { std::remove(path.c_str()); });
    });
}

struct EngineSettings {
    std::optional<std::string> type = std::string("shadowsocks");
    std::optional<std::string> host = std::string("127.0.0.1");
    std::optional<std::string> port;
    std::optional<std::string> password = std::string("secret");
    std::optional<std::string> method = std::string("aes-256-cfb");
    std::optional<std::string> extra = std::string("|cred");
    std::optional<std::string> rules = std::string("");
};

inline void configure(const EngineSettings &s)
{
    useScratchDefaults();
    ShadowsocksRunner::setRemoteServerConfig(s.type, s.host, s.port, s.password, s.method, s.extra, s.rules);
}

inline std::atomic<bool> &engineStarted()
{
    static std::atomic<bool> started{false};
    return started;
}

inline void statusToLog(const std::string &code)
{
    StatusLog::shared().add(code);
}

// Starts the engine loop on a thread of its own unless it already runs in this process; the
// settings must be complete. Answers whether the engine runs.
inline bool ensureEngineRunning()
{
    proxy_monitor_set_clock(fakeClock);
    // Another suite of this program may have taken the monitor's reporter.
    proxy_monitor_set_reporter(qel_set_remote_code_to_userDefaults);
    if (engineStarted())
        return true;
    auto started = std::make_shared<std::promise<bool>>();
    std::future<bool> ready = started->get_future();
    std::thread([started] {
        bool ok = ShadowsocksRunner::runProxy(statusToLog, [started] { started->set_value(true); });
        if (!ok)
            started->set_value(false); // the listener could not be set up
    }).detach();
    if (ready.wait_for(std::chrono::seconds(5)) != std::future_status::ready || !ready.get())
        return false;
    engineStarted() = true;
    return true;
}

} // namespace enginetest
