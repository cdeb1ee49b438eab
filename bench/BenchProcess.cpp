/*
 * Runs a program under test as a child process and reads its memory and CPU time from /proc.
 * start() returns true only once the child's port accepts a connection, and stop() kills and reaps
 * it. m_pid is above zero only while there is a child left to reap.
 */
#include "bench/BenchProcess.h"

#include "tests/support/linepeer/PeerIo.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

bool ChildProcess::start(const std::vector<std::string> &argv, unsigned short listenPort)
{
    stop();
    // The port must be free first, so that what answers below is this child.
    int probe = linepeer::connectLoopback(listenPort);
    if (probe >= 0) {
        close(probe);
        fprintf(stderr, "port %u is already taken\n", listenPort);
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the benchmark
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        std::vector<char *> args;
        // The pointers refer to the strings in `argv`, which live until execv replaces the
        // process. execv does not search PATH, so argv[0] must be a path.
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (m_pid < 0)
        return false;
    // Up to 500 tries with 10 ms between them, so a silent child gets about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        int fd = linepeer::connectLoopback(listenPort);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        int status;
        // A child that ended early is reaped here; clearing m_pid keeps stop() from signalling a
        // number the system may have given to another process.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return false;
}

void ChildProcess::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    int status;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')'); // the command name may hold spaces
    if (end == std::string::npos)
        return -1;
    // Skipping ") " makes the first field read number 3, the state. Fields 14 and 15 are user and
    // system time in clock ticks: 250 ticks at 100 per second are 2.5 seconds.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / (double)sysconf(_SC_CLK_TCK);
}

// Tests for execute permission, so a file that is present but not executable answers false.
bool fileExists(const std::string &path)
{
    return access(path.c_str(), X_OK) == 0;
}

} // namespace bench
