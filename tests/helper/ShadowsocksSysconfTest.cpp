/*
 * Runs the settings tool as a separate process whose PATH holds nothing but fake desktop programs.
 * The fakes write each key to a file under store/ and each call to a log, so the tests compare the
 * final settings as one map and the calls as ordered lines. Fakes must be installed and settings
 * seeded before the tool runs. The parameterized suite repeats one global-then-off round for
 * several sets of installed programs.
 */
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <map>
#include <set>
#include <string>
#include <vector>

// The tool run against fake settings programs that keep their keys as files under store/ and
// log their argument vectors, so each test sees exactly what the desktop would be left with.
namespace {

using Store = std::map<std::string, std::string>;

// "set SCHEMA KEY VALUE" writes VALUE to the file "SCHEMA KEY" and "reset" removes that file. The
// script sets its own PATH because it inherits the tool's, where mkdir and rm can't be found.
const char* kFakeGsettings = R"(#!/bin/sh
PATH=/usr/bin:/bin
{ for a in "$@"; do printf '[%s]' "$a"; done; echo; } >> "@ROOT@/gsettings.log"
mkdir -p "@ROOT@/store/gsettings"
case "$1" in
  set) printf '%s' "$4" > "@ROOT@/store/gsettings/$2 $3" ;;
  reset) rm -f "@ROOT@/store/gsettings/$2 $3" ;;
  *) exit 1 ;;
esac
)";

// Serves for several program names, with @NAME@ keeping their logs apart. The loop takes the
// options in any order and treats whatever is left as the value. The key becomes the file
// FILE/GROUP/KEY, --delete removes it, and a call lacking file, group or key exits with 1.
const char* kFakeKwriteconfig = R"(#!/bin/sh
PATH=/usr/bin:/bin
{ for a in "$@"; do printf '[%s]' "$a"; done; echo; } >> "@ROOT@/@NAME@.log"
file= group= key= value= delete=
while [ $# -gt 0 ]; do
  case "$1" in
    --file) file=$2; shift 2 ;;
    --group) group=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --delete) delete=1; shift ;;
    *) value=$1; shift ;;
  esac
done
[ -n "$file" ] && [ -n "$group" ] && [ -n "$key" ] || exit 1
mkdir -p "@ROOT@/store/$file/$group"
if [ -n "$delete" ]; then rm -f "@ROOT@/store/$file/$group/$key"; else printf '%s' "$value" > "@ROOT@/store/$file/$group/$key"; fi
)";

// Only logs its arguments, as a signal leaves nothing in the store.
const char* kFakeDbusSend = R"(#!/bin/sh
PATH=/usr/bin:/bin
{ for a in "$@"; do printf '[%s]' "$a"; done; echo; } >> "@ROOT@/dbus-send.log"
)";

// The logged form of the signal that makes KIO reread its settings. Each argument stands in its
// own brackets, so a changed, split or reordered argument breaks the match.
const std::string kReparse =
    "[--session][--type=signal][/KIO/Scheduler][org.kde.KIO.Scheduler.reparseSlaveConfiguration][string:]";

// The exit code stays -1 when the tool times out or crashes, which differs from the 0, 1 and 2 the
// tests expect.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ShadowsocksSysconfTest : public ::testing::Test {
protected:
    // Creates the folder before any fake is written into it, so PATH names a real folder in tests
    // that install none.
    void SetUp() override { QDir().mkpath(QString::fromStdString(binDir())); }

    std::string binDir() const { return m_scratch.file("bin"); }

    // Fills the placeholders in its own copy of the script and makes the result executable for the
    // owner. The inner loop searches from the start after each replacement, so a replacement text
    // must not contain its own placeholder or the loop would not end.
    void installFake(const std::string& name, std::string script)
    {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"@ROOT@", m_scratch.path()}, {"@NAME@", name}})
            for (size_t at; (at = script.find(from)) != std::string::npos;)
                script.replace(at, from.size(), to);
        const std::string path = binDir() + "/" + name;
        m_scratch.write("bin/" + name, script);
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void installBackends(const std::set<std::string>& names)
    {
        for (const std::string& name : names) {
            if (name == "gsettings")
                installFake(name, kFakeGsettings);
            else if (name == "dbus-send")
                installFake(name, kFakeDbusSend);
            else
                installFake(name, kFakeKwriteconfig);
        }
    }

    ToolRun runTool(const std::vector<std::string>& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces PATH instead of extending it, so desktop programs installed on the test machine
        // can't be found through it and changed for real.
        environment.insert("PATH", QString::fromStdString(binDir()));
        process.setProcessEnvironment(environment);
        QStringList args;
        for (const std::string& argument : arguments)
            args << QString::fromStdString(argument);
        process.start(SYSCONF_TOOL_PATH, args);
        ToolRun run;
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    // Puts a setting in place as if another program had written it. The key is a path below
    // store/, such as "kioslaverc/Proxy Settings/httpProxy", so its parent folders are created
    // first.
    void seed(const std::string& key, const std::string& value) const
    {
        const std::string path = m_scratch.file("store/" + key);
        QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
        m_scratch.write("store/" + key, value);
    }

    // Reads the whole store into a map from relative path to content. Comparing complete maps also
    // catches keys that should not be there. If no fake has written anything, the folder is
    // missing and the map is empty.
    Store store() const
    {
        Store keys;
        const QString root = QString::fromStdString(m_scratch.file("store"));
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            keys[QDir(root).relativeFilePath(path).toStdString()] = file.readAll().toStdString();
        }
        return keys;
    }

    // Gives one entry per logged call, in call order. A missing log file gives an empty list,
    // which the tests read as "this program was not run".
    std::vector<std::string> log(const std::string& name) const
    {
        QFile file(QString::fromStdString(m_scratch.file(name + ".log")));
        std::vector<std::string> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.push_back(line.toStdString());
        return lines;
    }

    testsupport::ScratchDir m_scratch;
};

// The text values keep their single quotes because gsettings takes values in GVariant text form,
// while the port is a bare number.
const Store kGnomeOn = {
    {"gsettings/org.gnome.system.proxy.socks host", "'127.0.0.1'"},
    {"gsettings/org.gnome.system.proxy.socks port", "1080"},
    {"gsettings/org.gnome.system.proxy mode", "'manual'"},
};
// Host and port are absent here, so "off" has to reset them and not just change the mode.
const Store kGnomeOff = {{"gsettings/org.gnome.system.proxy mode", "'none'"}};
// The proxy value separates host and port with a space, not a colon.
const Store kKdeOn = {
    {"kioslaverc/Proxy Settings/ProxyType", "1"},
    {"kioslaverc/Proxy Settings/socksProxy", "socks://127.0.0.1 1080"},
};
const Store kKdeOff = {{"kioslaverc/Proxy Settings/ProxyType", "0"}};

// Works on a copy of base. Where both maps have a key, the value from extra wins.
Store merged(Store base, const Store& extra)
{
    for (const auto& [key, value] : extra)
        base[key] = value;
    return base;
}

} // namespace

TEST_F(ShadowsocksSysconfTest, VersionIsExactlyOneZeroZeroWithoutLineEnd)
{
    const ToolRun run = runTool({"-v"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "1.0.0");
}

TEST_F(ShadowsocksSysconfTest, BadArgumentsRunNothing)
{
    installBackends({"gsettings", "kwriteconfig6", "dbus-send"});
    // Covers no argument, an unknown word, one argument too many, a command with shell text behind
    // it and an empty argument. All backends are installed, so a call made by mistake would show
    // in the store or the log.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"on"}, {"global", "off"}, {"global; touch x"}, {""}}) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage"), std::string::npos);
    }
    EXPECT_TRUE(store().empty());
    EXPECT_TRUE(log("dbus-send").empty());
}

// One desktop setup: the programs found on PATH and the keys expected after "global" and after
// "off".
struct BackendCase {
    const char* name;
    std::set<std::string> programs;
    Store on;
    Store off;
    const char* kwriteconfig; // the program expected to be used, or nullptr
    bool reparse;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of BackendCase.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const BackendCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShadowsocksSysconfBackends : public ShadowsocksSysconfTest,
                                   public ::testing::WithParamInterface<BackendCase> {};

TEST_P(ShadowsocksSysconfBackends, GlobalPointsAtTheListenerAndOffUndoesEveryKey)
{
    const BackendCase& c = GetParam();
    installBackends(c.programs);
    // Settings the tool never wrote must survive both commands.
    seed("gsettings/org.gnome.system.proxy.http host", "'corp.example'");
    seed("kioslaverc/Proxy Settings/httpProxy", "http://corp.example 3128");
    // Taken after seeding, so both expected maps contain the foreign settings and a lost one fails
    // the comparison.
    const Store before = store();

    const ToolRun on = runTool({"global"});
    EXPECT_EQ(on.exitCode, 0) << on.err;
    EXPECT_EQ(store(), merged(before, c.on));

    // Runs on the store that "global" left behind. Keys missing from c.off must therefore have
    // been removed.
    const ToolRun off = runTool({"off"});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(store(), merged(before, c.off));

    if (c.programs.count("gsettings")) {
        const std::vector<std::string> gnome = log("gsettings");
        // Three calls per command: entries 0 to 2 come from "global" and 3 to 5 from "off". Entry
        // 2 is thus the last call of the first command and entry 3 the first of the second.
        ASSERT_EQ(gnome.size(), 6u);
        // The mode switches on last and off first.
        EXPECT_EQ(gnome[2], "[set][org.gnome.system.proxy][mode]['manual']");
        EXPECT_EQ(gnome[3], "[set][org.gnome.system.proxy][mode]['none']");
    }
    if (c.kwriteconfig) {
        // Two keys written by "global" and two handled by "off".
        EXPECT_EQ(log(c.kwriteconfig).size(), 4u);
    }
    // With both versions installed, only kwriteconfig6 may be used.
    if (c.programs.count("kwriteconfig6")) {
        EXPECT_TRUE(log("kwriteconfig5").empty());
    }
    const std::vector<std::string> reparse =
        c.reparse ? std::vector<std::string>{kReparse, kReparse} : std::vector<std::string>{};
    // One signal per command for KDE. For GNOME alone the log must stay empty although dbus-send
    // is installed.
    EXPECT_EQ(log("dbus-send"), reparse);
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Desktops, ShadowsocksSysconfBackends,
    ::testing::Values(
        BackendCase{"gnome", {"gsettings", "dbus-send"}, kGnomeOn, kGnomeOff, nullptr, false},
        BackendCase{"kde6", {"kwriteconfig6", "dbus-send"}, kKdeOn, kKdeOff, "kwriteconfig6", true},
        BackendCase{"kde5", {"kwriteconfig5", "dbus-send"}, kKdeOn, kKdeOff, "kwriteconfig5", true},
        BackendCase{"kde5WithoutDbus", {"kwriteconfig5"}, kKdeOn, kKdeOff, "kwriteconfig5", false},
        BackendCase{"gnomeAndKde", {"gsettings", "kwriteconfig6", "kwriteconfig5", "dbus-send"}, merged(kGnomeOn, kKdeOn),
                    merged(kGnomeOff, kKdeOff), "kwriteconfig6", true}),
    [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.name); });

TEST_F(ShadowsocksSysconfTest, NoBackendSaysSoAndSucceeds)
{
    // dbus-send alone does not count as a backend, and with no settings changed no signal may be
    // sent.
    installBackends({"dbus-send"});
    for (const char* command : {"global", "off"}) {
        const ToolRun run = runTool({command});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.err.find("no desktop proxy settings backend"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(log("dbus-send").empty());
}

TEST_F(ShadowsocksSysconfTest, FailingBackendIsReportedAndTheOtherStillSwitches)
{
    installBackends({"kwriteconfig6", "dbus-send"});
    // This fake fails without storing anything, so the final store must hold the KDE keys alone,
    // while the exit code 1 still reports the failure.
    installFake("gsettings", "#!/bin/sh\nexit 3\n");
    const ToolRun run = runTool({"global"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed"), std::string::npos);
    EXPECT_EQ(store(), kKdeOn);
}
