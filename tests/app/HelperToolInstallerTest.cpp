// When the system-proxy tool is installed, and how the installer is started.
#include "app/HelperToolInstaller.h"

#include "platform/Bundle.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using apptest::readFile;

namespace {

// Each test gets its own scratch directory with a settings file that names a tool folder inside
// it, and a fake installer script. The script leaves its arguments in the log, so the tests learn
// from that file whether and how it was started.
struct HelperToolInstallerTest : testing::Test {
    testsupport::ScratchDir dir;
    std::string folder = dir.file("tool dir/it's here"); // spaces and a quote reach the script as they are
    std::string log = dir.file("installer.log");
    HelperToolInstaller installer;

    void SetUp() override {
        nlohmann::json settings = {{"HelperToolFolder", folder}};
        dir.write("settings.json", settings.dump());
        // The variable has to be set before the reload, since the reload is what makes the bundle
        // take up this test's settings. TearDown works the same way round, or a later test would
        // still see a folder that is gone.
        setenv("VELMORA_SETTINGS", dir.file("settings.json").c_str(), 1);
        platform::Bundle::mainBundle().reloadSettings();
        installer.setInstallerScriptPath(dir.file("install.sh"));
        installer.setBuiltToolPath(std::nullopt);
        // As root the command has no pkexec in front, so the fake script can run with nobody there
        // to answer a password prompt.
        installer.setRunsAsRoot(true);
        apptest::writeFakeInstaller(dir.file("install.sh"), log);
    }
    void TearDown() override {
        unsetenv("VELMORA_SETTINGS");
        platform::Bundle::mainBundle().reloadSettings();
    }
    bool installerRan() const { return std::filesystem::exists(log); }
};

} // namespace

TEST_F(HelperToolInstallerTest, TheToolPathComesFromTheHelperFolderSetting) {
    EXPECT_EQ(HelperToolInstaller::toolPath(), folder + "/shadowsocks_sysconf");
}

TEST_F(HelperToolInstallerTest, OnlyAToolAnsweringExactlyTheVersionIsKept) {
    struct Case {
        const char* what;
        bool present;
        std::string answer;
        bool executable;
        bool installs;
    };
    const Case cases[] = {
        {"the right version", true, "1.0.0", true, false},
        {"a line end after it", true, "1.0.0\n", true, true},
        {"another version", true, "0.9.9", true, true},
        {"no answer", true, "", true, true},
        {"a tool that cannot start", true, "1.0.0", false, true},
        {"no tool at all", false, "", true, true},
    };
    for (const Case& c : cases) {
        // What one case leaves behind would decide the next: an old tool could still answer, and
        // an old log would count as a new run. Removing a path that does not exist is no error, so
        // the first round passes too.
        std::filesystem::remove_all(folder);
        std::filesystem::remove(log);
        // The script prints with '%s' and adds no line end of its own, so the answer is exactly
        // the text of the case and "1.0.0" differs from "1.0.0\n" by that one byte.
        if (c.present)
            apptest::writeScript(folder + "/shadowsocks_sysconf", "printf '%s' '" + c.answer + "'\n", c.executable);
        HelperToolInstaller::Outcome outcome = installer.installHelper();
        EXPECT_EQ(installerRan(), c.installs) << c.what;
        EXPECT_EQ(outcome, c.installs ? HelperToolInstaller::Outcome::Installed
                                      : HelperToolInstaller::Outcome::AlreadyInstalled)
            << c.what;
    }
}

TEST_F(HelperToolInstallerTest, TheInstallerGetsTheFolderAsOneArgument) {
    installer.setBuiltToolPath(dir.file("built/shadowsocks_sysconf"));
    ASSERT_EQ(installer.installHelper(), HelperToolInstaller::Outcome::Installed);
    // The folder holds a space and a quote, so a path split or unquoted on its way to the script
    // would change this text.
    EXPECT_EQ(readFile(log), folder + "\n" + dir.file("built/shadowsocks_sysconf") + "\n");
}

TEST_F(HelperToolInstallerTest, AFailingInstallerIsReportedAndLaunchGoesOn) {
    // Two kinds of failure give the same outcome: a script that is there but fails, and a script
    // path with no file behind it.
    apptest::writeFakeInstaller(dir.file("install.sh"), log, 3);
    EXPECT_EQ(installer.installHelper(), HelperToolInstaller::Outcome::Failed);
    installer.setInstallerScriptPath(dir.file("missing.sh"));
    EXPECT_EQ(installer.installHelper(), HelperToolInstaller::Outcome::Failed);
}

TEST_F(HelperToolInstallerTest, AUserElevatesThroughPkexecAndRootRunsTheScriptDirectly) {
    using Command = std::vector<std::string>;
    // SetUp cleared the built tool path, so the folder is the last argument here. It stays one
    // element of the list, with no quoting added.
    EXPECT_EQ(installer.installerCommand(false), (Command{"pkexec", "/bin/bash", dir.file("install.sh"), folder}));
    EXPECT_EQ(installer.installerCommand(true), (Command{"/bin/bash", dir.file("install.sh"), folder}));
    installer.setInstallerScriptPath(std::nullopt);
    EXPECT_EQ(installer.installerScriptPath(), platform::Bundle::mainBundle().bundlePath() + "/install_helper.sh");
}
