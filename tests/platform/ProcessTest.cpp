/*
 * Runs real system programs to check how arguments, input, output streams and exit status pass
 * through, then checks that stored defaults can be read again after their file is set anew.
 */
#include "platform/Process.h"
#include "platform/UserDefaults.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

using platform::Process;

TEST(ProcessTest, PassesArgumentsVerbatimAndCollectsOutput) {
    // With `sh -c` the word after the script becomes `$0`, so only the last two reach `"$@"`.
    // printf repeats its format for each, giving `a b|` and `$HOME;x|` unexpanded.
    auto result = Process::run("/bin/sh", {"-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh", "a b", "$HOME;x"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardOutput, "a b|$HOME;x|");
    EXPECT_EQ(result.standardError, "err\n");
}

TEST(ProcessTest, FeedsStandardInputAndReportsMissingPrograms) {
    EXPECT_EQ(Process::run("/bin/cat", {}, "hello").standardOutput, "hello");
    EXPECT_FALSE(Process::run("/no/such/program", {}).started);
}

TEST(UserDefaultsTest, ValuesPersistAcrossReopen) {
    testsupport::ScratchDir dir;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    std::string original = defaults.filePath();
    defaults.setFilePath(dir.file("defaults.ini"));

    defaults.setString("proxy ip", "203.0.113.7");
    defaults.setBool("ShadowsocksIsRunning", true);
    defaults.setInteger("proxy port", 8388);
    defaults.setFilePath(dir.file("defaults.ini"));
    EXPECT_EQ(defaults.stringForKey("proxy ip"), "203.0.113.7");
    EXPECT_TRUE(defaults.boolForKey("ShadowsocksIsRunning"));
    EXPECT_EQ(defaults.integerForKey("proxy port"), 8388);
    EXPECT_FALSE(defaults.stringForKey("userLanguage"));
    defaults.removeObjectForKey("proxy ip");
    EXPECT_FALSE(defaults.hasKey("proxy ip"));

    // The defaults object is shared by the whole process, so its path has to be put back.
    defaults.setFilePath(original);
}
