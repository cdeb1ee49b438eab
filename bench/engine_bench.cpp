// engine_bench [--short]
//
// Measures the proxy engine (run as the socks-engine driver on 127.0.0.1:1080) against a local
// source/sink and the stand-in line server, beside microsocks on one CPU when it is installed
// and the harness's plain loopback copy, and prints each figure and the ratios that matter.
#include "bench/BenchCipher.h"
#include "bench/BenchLoad.h"
#include "bench/BenchProcess.h"
#include "tests/support/linepeer/DiscardServer.h"
#include "tests/support/linepeer/LinePeer.h"
#include "tests/support/linepeer/PeerIo.h"

#ifdef VELMORA_HAVE_RULE_DECISION_BENCH
#include "bench/rule_decision_bench.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace bench;

namespace {

// The driver takes no port argument and serves on this port, so two engines cannot run at once.
// Each engine must be stopped before the next one starts.
constexpr unsigned short kEnginePort = 1080;
const char *const kMicrosocks = "/usr/bin/microsocks";
const char *const kTaskset = "/usr/bin/taskset";
// Shared by the line peer's options and the engine's arguments; the two sides have to agree on it.
const char *const kPassword = "bench-password";

// How much work one run does. kFull and kShort fill the fields by position, so a field added or
// moved here must be added or moved in both.
struct Sizes {
    uint64_t single;       // bytes of the one-connection download
    uint64_t perOfEight;   // bytes of each of the eight connections
    double setupSeconds;
    int idleConnections;
    uint64_t echoBytes;    // per connection, eight connections
    double cipherSeconds;
    int ruleIterations;
};

// Shifting by 20 turns MiB into bytes: the single download is 1 GiB, and eight connections of 256
// MiB make 2 GiB together. The short run moves 16 MiB and 32 MiB.
const Sizes kFull = {1024ull << 20, 256ull << 20, 3.0, 1000, 64ull << 20, 1.0, 20000};
const Sizes kShort = {16ull << 20, 4ull << 20, 0.3, 200, 4ull << 20, 0.1, 500};

// Keyed by the exact printed name. printRatios looks figures up by the same text, so renaming a
// figure in one place makes its ratio line vanish without an error.
std::map<std::string, double> g_figures;
// Cleared by check() and not set again; it decides the closing line and the exit status. A ratio
// that misses its goal leaves it alone.
bool g_allOk = true;

// Stores the value for the ratios and prints it; a second figure of the same name replaces the
// first. The flush shows progress during long runs even when the output goes to a pipe.
void figure(const std::string &name, double value, const char *unit)
{
    g_figures[name] = value;
    printf("%-52s %12.1f %s\n", name.c_str(), value, unit);
    fflush(stdout);
}

// Records a failure without stopping, so the remaining measurements still run.
void check(bool ok, const std::string &what)
{
    if (!ok) {
        printf("FAILED: %s\n", what.c_str());
        g_allOk = false;
    }
}

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before an engine can read it. Binary mode keeps the CRLF line ends as given. The caller removes
// the file.
std::string writeRuleFile(const std::string &text)
{
    std::string path = "/tmp/engine-bench-rules-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Follows the driver's order TYPE HOST PORT PASSWORD METHOD EXTRA RULEFILE. With the program path
// that makes the eight entries its argc test demands; a ruleFile of "-" means no rules.
std::vector<std::string> engineArgs(const std::string &type, const std::string &method, unsigned short linePort,
                                    const std::string &ruleFile)
{
    return {SOCKS_ENGINE_PATH, type, "127.0.0.1", std::to_string(linePort), kPassword, method, "|bench-credential",
            ruleFile};
}

// The engine driver with one configuration, against a line peer of that type and method.
struct EngineUnderTest {
    std::unique_ptr<linepeer::LinePeer> peer;
    ChildProcess engine;

    bool start(const std::string &type, const std::string &method, const std::string &ruleFile)
    {
        linepeer::LinePeerOptions options;
        // Any type but "shadowsocks" selects 1, so "tamsok-ss" runs against a peer of server type
        // 1.
        options.serverType = type == "shadowsocks" ? 0 : 1;
        options.method = method;
        options.password = kPassword;
        options.forward = linepeer::LinePeerOptions::Forward::Target;
        peer = std::make_unique<linepeer::LinePeer>(options);
        // The peer goes first because its port is part of the engine's arguments; if it fails, the
        // engine is not launched.
        return peer->start() && engine.start(engineArgs(type, method, peer->port(), ruleFile), kEnginePort);
    }
    // Stops the engine while its line peer is still up. The peer is null when start() was not
    // called.
    ~EngineUnderTest()
    {
        engine.stop();
        if (peer)
            peer->stop();
    }
};

// The engine for connection setups: its line server only takes what the engine sends, so the
// harness spends almost nothing per connection (the SOCKS5 reply does not wait for it).
struct EngineForSetups {
    // Declared before the engine on purpose: members are destroyed in reverse order, so the engine
    // is stopped before its line server goes away.
    linepeer::DiscardServer line;
    ChildProcess engine;

    bool start(const std::string &method, const std::string &ruleFile)
    {
        return line.start() && engine.start(engineArgs("shadowsocks", method, line.port(), ruleFile), kEnginePort);
    }
};

// Measures the CPU share the proxy process took during `run` (100 = one CPU busy throughout).
template <typename Run>
auto withCpuShare(pid_t pid, double *share, Run run)
{
    double cpu0 = cpuSeconds(pid);
    auto t0 = std::chrono::steady_clock::now();
    // Held in a variable so that the clock and the second CPU reading are taken after the run has
    // ended.
    auto result = run();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *share = 100.0 * (cpuSeconds(pid) - cpu0) / wall;
    return result;
}

// Builds the names that printRatios later asks for: label "engine direct" yields "engine direct, 1
// connection". Both runs use the same proxy process, one after the other.
void throughputPair(const std::string &label, pid_t pid, unsigned short port, const Sizes &sizes)
{
    double share = 0;
    Throughput one = withCpuShare(pid, &share, [&] { return measureDownload(port, 1, sizes.single); });
    check(one.ok, label + " 1 connection");
    figure(label + ", 1 connection", one.mbPerSecond, "MB/s");
    figure(label + ", 1 connection, proxy CPU", share, "%");
    Throughput eight = withCpuShare(pid, &share, [&] { return measureDownload(port, 8, sizes.perOfEight); });
    check(eight.ok, label + " 8 connections");
    figure(label + ", 8 connections", eight.mbPerSecond, "MB/s");
    figure(label + ", 8 connections, proxy CPU", share, "%");
}

void setupPair(const std::string &label, pid_t pid, unsigned short port, const Sizes &sizes)
{
    // One in flight shows the latency of a lone setup, sixteen the rate under concurrent load.
    for (int inFlight : {1, 16}) {
        double share = 0;
        SetupStats s = withCpuShare(pid, &share, [&] { return measureSetups(port, inFlight, sizes.setupSeconds); });
        std::string name = label + " setups, " + std::to_string(inFlight) + " in flight";
        // A run without a single completed setup counts as failed too, not only one with failures.
        check(s.count > 0 && s.failures == 0, name + " (" + std::to_string(s.failures) + " failed)");
        figure(name, s.perSecond, "/s");
        figure(name + " p50", s.p50us, "us");
        figure(name + " p99", s.p99us, "us");
        figure(name + ", proxy CPU", share, "%");
    }
}

// Every configuration lives in a scope of its own, so its destructor stops the engine and gives up
// the port before the next block starts another.
void runEngine(const Sizes &sizes, const std::string &directRules)
{
    {
        EngineUnderTest direct;
        check(direct.start("shadowsocks", "aes-256-cfb", directRules), "engine start (direct)");
        throughputPair("engine direct", direct.engine.pid(), kEnginePort, sizes);
    }
    {
        EngineForSetups direct;
        check(direct.start("aes-256-cfb", directRules), "engine start (direct setups)");
        setupPair("engine direct", direct.engine.pid(), kEnginePort, sizes);
    }
    {
        EngineForSetups tunnel;
        // Without a rule file nothing marks the loopback target as direct.
        check(tunnel.start("aes-256-cfb", "-"), "engine start (tunnelled setups)");
        setupPair("engine tunnelled aes-256-cfb", tunnel.engine.pid(), kEnginePort, sizes);
    }
    {
        EngineUnderTest tunnel;
        check(tunnel.start("shadowsocks", "aes-256-cfb", "-"), "engine start (aes-256-cfb)");
        throughputPair("engine tunnelled aes-256-cfb", tunnel.engine.pid(), kEnginePort, sizes);
        EchoResult echo = measureEcho(kEnginePort, 8, sizes.echoBytes);
        check(echo.ok, "echo on 8 connections, every byte checked");
        // The shift turns bytes back into MB for the name: 64 in the full run, 4 in the short one.
        figure("engine tunnelled echo " + std::to_string(sizes.echoBytes >> 20) + " MB x 8 connections", echo.seconds,
               echo.ok ? "s (all bytes checked)" : "s (FAILED)");
        figure("engine tunnelled echo, both ways together", echo.mbPerSecond, "MB/s");
        // A negative result means the measurement failed. The name carries the connection count,
        // and printRatios has to rebuild it identically.
        double kib = measureIdleMemoryKiB(tunnel.engine.pid(), kEnginePort, sizes.idleConnections);
        check(kib >= 0, "idle connections");
        figure("engine memory per idle tunnelled connection (" + std::to_string(sizes.idleConnections) + " open)", kib,
               "KiB");
    }
    for (const char *method : {"chacha20", "table"}) {
        EngineUnderTest tunnel;
        check(tunnel.start("shadowsocks", method, "-"), std::string("engine start (") + method + ")");
        throughputPair(std::string("engine tunnelled ") + method, tunnel.engine.pid(), kEnginePort, sizes);
    }
    {
        EngineUnderTest service;
        check(service.start("tamsok-ss", "aes-256-cfb", "-"), "engine start (tamsok-ss)");
        throughputPair("engine tamsok-ss aes-256-cfb", service.engine.pid(), kEnginePort, sizes);
    }
}

void runMicrosocks(const Sizes &sizes)
{
    if (!fileExists(kMicrosocks)) {
        printf("microsocks: not installed, its figures are skipped\n");
        return;
    }
    // Port 0 lets the system pick a free port. The probe socket is closed before microsocks
    // starts, as microsocks has to bind the same port.
    int probe = linepeer::listenLoopback(0);
    unsigned short port = linepeer::localPort(probe);
    close(probe);
    ChildProcess microsocks;
    std::vector<std::string> argv = {kMicrosocks, "-i", "127.0.0.1", "-p", std::to_string(port)};
    // taskset pins the process to CPU 0 and then executes the command in its own place, so the pid
    // being measured is that of microsocks itself.
    if (fileExists(kTaskset))
        argv.insert(argv.begin(), {kTaskset, "-c", "0"});
    check(microsocks.start(argv, port), "microsocks start");
    throughputPair("microsocks (taskset -c 0)", microsocks.pid(), port, sizes);
    setupPair("microsocks (taskset -c 0)", microsocks.pid(), port, sizes);
}

// Prints nothing when a figure is missing, as when microsocks is not installed, or when the
// divisor is not positive. The count() tests come first because operator[] would insert a zero
// entry. Figures of 600 and 400 give 1.50, which meets a goal of at least 1.5.
void ratio(const std::string &name, const std::string &a, const std::string &b, double goal, bool atLeast = true)
{
    if (!g_figures.count(a) || !g_figures.count(b) || g_figures[b] <= 0)
        return;
    double r = g_figures[a] / g_figures[b];
    printf("%-72s %6.2f  (goal %s %.2f) %s\n", name.c_str(), r, atLeast ? ">=" : "<=", goal,
           (atLeast ? r >= goal : r <= goal) ? "met" : "NOT met");
}

void printRatios(const Sizes &sizes)
{
    printf("\n-- ratios --\n");
    ratio("direct 1 conn / microsocks 1 conn", "engine direct, 1 connection", "microsocks (taskset -c 0), 1 connection",
          1.5);
    ratio("direct 1 conn / plain loopback copy", "engine direct, 1 connection", "plain loopback copy (1,500-byte reads)",
          0.4);
    ratio("tunnelled aes-256-cfb 1 conn / cipher aes-256-cfb decrypt", "engine tunnelled aes-256-cfb, 1 connection",
          "cipher aes-256-cfb decrypt, 1,500-byte chunks", 0.4);
    ratio("setups/s 16 in flight: engine tunnelled / microsocks",
          "engine tunnelled aes-256-cfb setups, 16 in flight", "microsocks (taskset -c 0) setups, 16 in flight", 1.0);
    ratio("setups/s 16 in flight: engine direct / microsocks", "engine direct setups, 16 in flight",
          "microsocks (taskset -c 0) setups, 16 in flight", 1.0);
    // The same text as in runEngine, with 1000 open connections in the full run and 200 in the
    // short one.
    std::string memory = "engine memory per idle tunnelled connection (" + std::to_string(sizes.idleConnections) + " open)";
    if (g_figures.count(memory))
        printf("%-72s %6.2f  (goal <= 6 KiB) %s\n", "memory per idle tunnelled connection, KiB", g_figures[memory],
               g_figures[memory] <= 6.0 ? "met" : "NOT met");
#ifdef VELMORA_HAVE_RULE_DECISION_BENCH
    if (g_figures.count("rule decision, 10,000 DOMAIN-SUFFIX + 2,000 IP-CIDR, no match"))
        printf("%-72s %6.2f  (goal <= 100 us) %s\n", "rule decision, us",
               g_figures["rule decision, 10,000 DOMAIN-SUFFIX + 2,000 IP-CIDR, no match"],
               g_figures["rule decision, 10,000 DOMAIN-SUFFIX + 2,000 IP-CIDR, no match"] <= 100 ? "met" : "NOT met");
#endif
}

} // namespace

int main(int argc, char **argv)
{
    // Only the first argument is looked at; anything but "--short" there gives the full run.
    bool shortMode = argc > 1 && strcmp(argv[1], "--short") == 0;
    const Sizes &sizes = shortMode ? kShort : kFull;
    printf("engine_bench%s\n\n", shortMode ? " --short" : "");

    // Copies twice the size of the single download: 2 GiB in full mode, 32 MiB in short mode.
    figure("plain loopback copy (1,500-byte reads)", measurePlainCopy(sizes.single * 2).mbPerSecond, "MB/s");
    for (const char *method : {"aes-256-cfb", "chacha20", "table"}) {
        figure(std::string("cipher ") + method + " encrypt, 1,500-byte chunks", cipherRate(method, false, sizes.cipherSeconds),
               "MB/s");
        figure(std::string("cipher ") + method + " decrypt, 1,500-byte chunks", cipherRate(method, true, sizes.cipherSeconds),
               "MB/s");
    }
#ifdef VELMORA_HAVE_RULE_DECISION_BENCH
    // The counts passed here are also spelled out in the figure's name, so they have to change
    // together, here and in printRatios.
    figure("rule decision, 10,000 DOMAIN-SUFFIX + 2,000 IP-CIDR, no match",
           rule_decision_mean_us(10000, 2000, sizes.ruleIterations), "us");
#endif

    // Loopback addresses go direct and everything else to the proxy, which is what the "engine
    // direct" runs rely on.
    std::string directRules = writeRuleFile("[Rule]\r\nIP-CIDR,127.0.0.0/8,DIRECT\r\nFINAL,PROXY\r\n");
    runEngine(sizes, directRules);
    // Removed only after runEngine, since each direct engine reads the file when it starts.
    unlink(directRules.c_str());
    runMicrosocks(sizes);
    printRatios(sizes);
    printf("\n%s\n", g_allOk ? "all runs completed" : "SOME RUNS FAILED");
    return g_allOk ? 0 : 1;
}
