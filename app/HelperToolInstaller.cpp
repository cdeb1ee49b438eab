/*
 * Decides whether the privileged tool needs installing and, if so, runs the installer script and
 * turns the way it ended into an outcome. installHelper() leads: it tries the version test first,
 * then starts the argument vector from installerCommand(), which gathers the script, the tool's
 * folder and a built tool if one is found. Values set through the setters win over the bundle, the
 * search near the executable and the effective user ID.
 */
#include "app/HelperToolInstaller.h"

#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QCoreApplication>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

std::string HelperToolInstaller::toolPath() { return platform::helperToolDirectory() + "/" + kToolName; }

bool HelperToolInstaller::isSysconfVersionOK() const {
    // A tool that cannot be started, or that hangs, fails the test like a wrong answer.
    platform::ProcessResult result = platform::Process::run(toolPath(), {"-v"}, {}, kVersionTimeoutMs);
    return result.started && !result.timedOut && result.standardOutput == kToolVersion;
}

HelperToolInstaller::Outcome HelperToolInstaller::installHelper() {
    std::error_code error;
    // The existence check comes first so that a missing tool is not started just to fail. A lookup
    // error lands in `error` and counts as missing instead of throwing.
    if (fs::exists(toolPath(), error) && isSysconfVersionOK())
        return Outcome::AlreadyInstalled;

    platform::systemLog("run install script: " + installerScriptPath());
    std::vector<std::string> command = installerCommand(runsAsRoot());
    // The vector is never empty, since the shell is in it either way. The program is copied before
    // the erase destroys it: for a user it is "pkexec" and the arguments then begin with
    // "/bin/bash".
    const std::string program = command.front();
    command.erase(command.begin());
    platform::ProcessResult result = platform::Process::run(program, command, {}, kInstallTimeoutMs);
    bool succeeded = result.started && !result.timedOut && result.exitStatus == 0;
    platform::systemLog(succeeded ? "installation success" : "installation failure");
    return succeeded ? Outcome::Installed : Outcome::Failed;
}

std::vector<std::string> HelperToolInstaller::installerCommand(bool asRoot) const {
    std::vector<std::string> command;
    if (!asRoot)
        command.push_back(kElevation);
    // Every part is one argument of its own; no shell ever reads these texts.
    command.insert(command.end(), {kShell, installerScriptPath(), platform::helperToolDirectory()});
    if (std::optional<std::string> tool = builtToolPath())
        command.push_back(*tool);
    return command;
}

std::string HelperToolInstaller::installerScriptPath() const {
    if (m_scriptPath)
        return *m_scriptPath;
    return platform::Bundle::mainBundle().bundlePath() + "/" + kScriptName;
}

std::optional<std::string> HelperToolInstaller::builtToolPath() const {
    // The flag tells "set to none" from "never set": after setBuiltToolPath(std::nullopt) the
    // answer is none, without a search.
    if (m_builtToolSet)
        return m_builtToolPath;
    if (!QCoreApplication::instance())
        return std::nullopt;
    const std::string here = QCoreApplication::applicationDirPath().toStdString();
    for (const std::string& candidate : {here + "/" + kToolName, here + "/../helper/" + kToolName}) {
        std::error_code error;
        // Resolves the "..", so "/b/app/../helper/shadowsocks_sysconf" reaches the script as
        // "/b/helper/shadowsocks_sysconf".
        if (fs::is_regular_file(candidate, error))
            return fs::weakly_canonical(candidate, error).string();
    }
    return std::nullopt;
}

bool HelperToolInstaller::runsAsRoot() const { return m_runsAsRoot.value_or(geteuid() == 0); }
