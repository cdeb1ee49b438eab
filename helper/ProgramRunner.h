#pragma once

#include <optional>
#include <string>
#include <vector>

namespace proxyhelper {

// Finds and runs the desktop's settings programs directly with an argument vector; no shell is
// ever involved, so no argument is interpreted.
class ProgramRunner {
public:
    // The absolute path of an executable `name` in one of PATH's absolute folders, or none.
    static std::optional<std::string> findOnPath(const std::string& name);

    // Runs `program` with `arguments`, standard input from /dev/null and the tool's own outputs,
    // and waits for it at most `timeoutMs` (then kills it). Answers its exit code, or -1 when it
    // could not start, was killed or did not exit normally.
    static int run(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs = 10000);
};

} // namespace proxyhelper
