#pragma once

// Child processes of the benchmark (the engine driver, microsocks) and their resident memory.

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] with its arguments (standard error to /dev/null) and waits until
    // 127.0.0.1:listenPort accepts connections. False when it did not come up in time.
    bool start(const std::vector<std::string> &argv, unsigned short listenPort);
    void stop();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// VmRSS of a process in KiB, or -1.
long residentKiB(pid_t pid);

// CPU time (user + system) a process has used, in seconds, or -1.
double cpuSeconds(pid_t pid);

bool fileExists(const std::string &path);

} // namespace bench
