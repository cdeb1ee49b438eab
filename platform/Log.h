#pragma once

#include <functional>
#include <string>

namespace platform {

// The logging facility that has no logger attached: messages go nowhere unless a sink is set
// (tests attach one). Never pass secrets or request bodies.
class Log {
public:
    using Sink = std::function<void(const std::string&)>;
    static void setSink(Sink sink);
    static void write(const std::string& message);
};

// The system log (syslog(3)) for the application's own diagnostics.
void systemLog(const std::string& message);

} // namespace platform
