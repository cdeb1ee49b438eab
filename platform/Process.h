#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;   // false when the program could not be started at all
    bool timedOut = false;  // killed after the time-out
    int exitStatus = -1;    // exit code, or -1 when it did not exit normally
    std::string standardOutput;
    std::string standardError;
};

// Runs a program with an argument vector (never through a shell), feeds it `input` on standard
// input and collects both output pipes. A negative time-out waits for ever.
class Process {
public:
    static ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input = {}, int timeoutMs = 30000);
};

} // namespace platform
