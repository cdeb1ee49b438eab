/*
 * Delivers messages to one process-wide sink or to syslog. The sink runs with g_sinkMutex held, so
 * it must not call write() or setSink() itself.
 */
#include "Log.h"

#include <mutex>
#include <syslog.h>

namespace platform {

namespace {
std::mutex g_sinkMutex;
Log::Sink g_sink;
} // namespace

void Log::setSink(Sink sink) {
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void Log::write(const std::string& message) {
    std::lock_guard lock(g_sinkMutex);
    if (g_sink)
        g_sink(message);
}

void systemLog(const std::string& message) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("velmora", LOG_PID, LOG_USER); });
    // The fixed "%s" keeps percent signs in a message from being read as format directives.
    syslog(LOG_NOTICE, "%s", message.c_str());
}

} // namespace platform
