#pragma once

#include "platform/IcmpEcho.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One ICMP echo to a host, ended by the first reply, failure or time-out with exactly one callback.
// The pending time-out step holds the pinger, so its creator need not keep it. Main thread only.
class CCSimplePinger : public std::enable_shared_from_this<CCSimplePinger>, private platform::IcmpEchoDelegate {
public:
    using Error = platform::EchoError;
    using Clock = std::chrono::steady_clock;
    using SuccessCallback = std::function<void(int32_t tag, double seconds)>;
    using FailureCallback = std::function<void(const Error& error, int32_t tag, double seconds)>;

    static constexpr double kDefaultTimeoutInterval = 10;
    static constexpr long kTimedOutCode = -1001; // in the domain platform::kCFNetworkErrorDomain

    // How a pinger makes its echo, reads the time and schedules its time-out step. The defaults are
    // the ICMP echo facility, the steady clock and a precise timer on the calling thread's loop.
    struct Environment {
        std::function<std::unique_ptr<platform::IcmpEcho>(const std::string& host)> makeEcho;
        std::function<Clock::time_point()> now;
        std::function<void(double seconds, std::function<void()> step)> schedule;
    };
    // Replaces the environment of pingers made afterwards; members left empty take the default.
    static void setEnvironment(Environment environment);

    // Drops everything up to and including the first "://"; a time-out of 0 becomes 10 seconds.
    static std::shared_ptr<CCSimplePinger> initWithHost(const std::string& host, double timeoutInterval, int32_t tag);

    // Starts the echo (the name is resolved first); exactly one of the callbacks follows: success
    // at once on the thread that took the reply, failure through the main queue.
    void startPingWithSuccess(SuccessCallback success, FailureCallback failure);

    const std::string& host() const { return m_host; }
    double timeoutInterval() const { return m_timeoutInterval; }
    int32_t tag() const { return m_tag; }
    std::optional<Clock::time_point> startDate() const { return m_startDate; }
    // True while the echo runs (from creation until its first result).
    bool isEchoing() const { return m_echo != nullptr; }

    static Error timeoutError();

private:
    struct Key {
        explicit Key() = default;
    };

public:
    // Only initWithHost can make one (the key is private), so every pinger is shared-owned.
    CCSimplePinger(Key, const std::string& host, double timeoutInterval, int32_t tag);
    ~CCSimplePinger() override;

private:
    void endTime(uint64_t start);
    void failPing(const Error& error);
    void successPing();
    void killPing();
    double secondsSinceStart() const;

    void icmpEchoDidStart(platform::IcmpEcho& echo, const std::string& address) override;
    void icmpEchoDidFail(platform::IcmpEcho& echo, const Error& error) override;
    void icmpEchoDidFailToSendPacket(platform::IcmpEcho& echo, uint16_t sequence, const Error& error) override;
    void icmpEchoDidReceiveReply(platform::IcmpEcho& echo, uint16_t sequence) override;

    Environment m_environment;
    std::unique_ptr<platform::IcmpEcho> m_echo;
    double m_timeoutInterval = kDefaultTimeoutInterval;
    std::string m_host;
    int32_t m_tag = 0;
    SuccessCallback m_success;
    FailureCallback m_failure;
    std::optional<Clock::time_point> m_startDate;
    uint64_t m_starts = 0; // a time-out step acts only for the start that scheduled it
};
