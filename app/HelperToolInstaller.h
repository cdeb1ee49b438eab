#pragma once

#include <optional>
#include <string>
#include <vector>

// Puts the privileged system-proxy tool in place when it is missing or of another version: the
// bundle's "install_helper.sh" runs with administrator rights (pkexec for a user, directly as root),
// the tool's folder passed as an argument. Main thread; everything here waits for its programs.
class HelperToolInstaller {
public:
    enum class Outcome { AlreadyInstalled, Installed, Failed };

    static constexpr const char* kToolName = "shadowsocks_sysconf";
    static constexpr const char* kToolVersion = "1.0.0";
    static constexpr const char* kScriptName = "install_helper.sh";
    static constexpr const char* kShell = "/bin/bash";
    static constexpr const char* kElevation = "pkexec";
    // A tool that does not answer "-v" within this time fails the version test.
    static constexpr int kVersionTimeoutMs = 10000;
    // The administrator may take a while to answer the password prompt; a hung script ends here.
    static constexpr int kInstallTimeoutMs = 10 * 60 * 1000;

    // The installed tool: the helper tool folder (a setting) and "shadowsocks_sysconf".
    static std::string toolPath();

    // The tool answers "-v" with exactly "1.0.0" (nothing trimmed) on its standard output.
    bool isSysconfVersionOK() const;

    // Runs the installer unless the tool exists and passes the version test; logs the outcome.
    Outcome installHelper();

    // The installer's argument vector: [pkexec] /bin/bash <script> <folder> [<built tool>].
    std::vector<std::string> installerCommand(bool asRoot) const;

    // The bundle's "install_helper.sh" unless replaced (tests use a stand-in script).
    std::string installerScriptPath() const;
    void setInstallerScriptPath(std::optional<std::string> path) { m_scriptPath = std::move(path); }

    // The built tool handed to the script: "shadowsocks_sysconf" beside the executable or in the
    // build tree's helper/ folder; none leaves the script to find it beside itself.
    std::optional<std::string> builtToolPath() const;
    void setBuiltToolPath(std::optional<std::string> path) { m_builtToolPath = std::move(path); m_builtToolSet = true; }

    // Whether the process counts as root; none asks the system (tests fix it).
    void setRunsAsRoot(std::optional<bool> root) { m_runsAsRoot = root; }
    bool runsAsRoot() const;

private:
    std::optional<std::string> m_scriptPath;
    std::optional<std::string> m_builtToolPath;
    bool m_builtToolSet = false;
    std::optional<bool> m_runsAsRoot;
};
