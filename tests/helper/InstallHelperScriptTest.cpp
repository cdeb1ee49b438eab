/*
 * Runs the install script through bash against a scratch folder and inspects the file it leaves
 * behind. The script's exit code decides success, then stat and a "-v" run of the installed copy
 * show its mode, its owner and that it works.
 */
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits up to 20 seconds. A timeout or a crash gives -1, so it can't pass for the 0 of a
// successful run.
int runScript(const QStringList& arguments)
{
    QProcess process;
    process.start("bash", QStringList{INSTALL_HELPER_SCRIPT} + arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString versionOf(const std::string& tool)
{
    QProcess process;
    process.start(QString::fromStdString(tool), {"-v"});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(InstallHelperScriptTest, InstallsTheToolRootOwnedWithMode0755)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the installer needs root";
    testsupport::ScratchDir scratch;
    const std::string folder = scratch.file("lib/velmora");
    const std::string installed = folder + "/shadowsocks_sysconf";

    // A second run replaces the first copy in place.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(runScript({QString::fromStdString(folder), SYSCONF_TOOL_PATH}), 0);
        struct stat info {};
        ASSERT_EQ(stat(installed.c_str(), &info), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits too, so a mode of 04755 would
        // fail here.
        EXPECT_EQ(info.st_mode & 07777, 0755u);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, 0u);
        EXPECT_EQ(versionOf(installed), "1.0.0");
    }
}

TEST(InstallHelperScriptTest, RefusesBadFoldersAndMissingTools)
{
    testsupport::ScratchDir scratch;
    EXPECT_NE(runScript({"relative/folder", SYSCONF_TOOL_PATH}), 0);
    // The folder is acceptable this time and only the tool is missing.
    EXPECT_NE(runScript({QString::fromStdString(scratch.file("velmora")), QString::fromStdString(scratch.file("none"))}), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(scratch.file("velmora/shadowsocks_sysconf"))));
}
