#pragma once

#include "BaseViewModel/CCSimplePinger.h"
#include "platform/IcmpEcho.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pingtest {

// An echo that never touches the network: it records what it was asked and reports only when the
// test tells it to.
class FakeEcho : public platform::IcmpEcho {
public:
    using IcmpEcho::IcmpEcho;
    void start() override { started = true; }
    void sendPing() override { ++sent; }
    void stop() override { stopped = true; }
    void reply() { delegate()->icmpEchoDidReceiveReply(*this, 0); }
    void fail(const platform::EchoError& error) { delegate()->icmpEchoDidFail(*this, error); }
    void reportStart() { delegate()->icmpEchoDidStart(*this, hostName()); }

    bool started = false;
    bool stopped = false;
    int sent = 0;
};

// Installs a pinger environment with a clock the test moves, time-out steps the test fires, and
// (unless real echoes are asked for) fake echoes; restores the defaults on destruction.
class PingerHarness {
public:
    explicit PingerHarness(bool realEchoes = false) {
        CCSimplePinger::Environment environment;
        if (!realEchoes)
            environment.makeEcho = [this](const std::string& host) {
                auto echo = std::make_unique<FakeEcho>(host);
                echoes[host] = echo.get();
                hosts.push_back(host);
                return echo;
            };
        else
            environment.makeEcho = [this](const std::string& host) {
                hosts.push_back(host);
                return std::make_unique<platform::IcmpEcho>(host);
            };
        environment.now = [this] { return CCSimplePinger::Clock::time_point{} + elapsed; };
        environment.schedule = [this](double seconds, std::function<void()> step) {
            timeouts.push_back(seconds);
            steps.push_back(std::move(step));
        };
        CCSimplePinger::setEnvironment(std::move(environment));
    }
    ~PingerHarness() { CCSimplePinger::setEnvironment({}); }

    void advance(double seconds) {
        elapsed += std::chrono::duration_cast<CCSimplePinger::Clock::duration>(std::chrono::duration<double>(seconds));
    }
    void fireTimeouts() {
        auto pending = std::move(steps);
        steps.clear();
        for (auto& step : pending)
            step();
    }

    CCSimplePinger::Clock::duration elapsed{};
    std::map<std::string, FakeEcho*> echoes; // valid while the pinger holds its echo
    std::vector<std::string> hosts;
    std::vector<double> timeouts;
    std::vector<std::function<void()>> steps;
};

// Whether an echo failure means that this system permits no ICMP socket at all.
inline bool socketRefused(const platform::EchoError& error) {
    return error.domain == platform::kPosixErrorDomain && (error.code == EACCES || error.code == EPERM);
}

} // namespace pingtest
