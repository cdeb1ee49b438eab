/*
 * Locates programs on PATH and runs them as child processes with a time limit. findOnPath gives
 * the absolute path that run expects, since run does no search itself. run starts the child, polls
 * until it ends or the deadline passes, and reduces every outcome to an exit code or -1.
 */
#include "helper/ProgramRunner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace proxyhelper {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A child ended by a signal has no exit code and yields -1.
int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::optional<std::string> ProgramRunner::findOnPath(const std::string& name)
{
    const char* pathVariable = std::getenv("PATH");
    // The default list applies only when PATH is unset; a PATH that is set but empty finds
    // nothing.
    const std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" (size 13) start goes 0, 9, 14, and 14 ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        // Empty or relative entries would resolve against the working folder; they are skipped.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

int ProgramRunner::run(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs)
{
    std::vector<char*> argv;
    // These pointers borrow from program and arguments, which stay alive throughout the call; the
    // casts only satisfy the signature, as posix_spawn does not modify the strings.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    pid_t pid = 0;
    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawnError != 0) {
        std::fprintf(stderr, "shadowsocks_sysconf: cannot run %s: %s\n", program.c_str(), std::strerror(spawnError));
        return -1;
    }

    // A steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return exitCodeOf(status);
        // An interrupted wait is retried; any other error means there is no child left to wait
        // for.
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so no zombie process remains.
            waitpid(pid, &status, 0);
            std::fprintf(stderr, "shadowsocks_sysconf: %s did not finish in time\n", program.c_str());
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace proxyhelper
