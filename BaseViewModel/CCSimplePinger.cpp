/*
 * Times one ICMP echo to a host and reports the elapsed seconds with the caller's tag. A start
 * stores the callbacks and the start time, schedules the time-out and only then starts the echo;
 * the delegate methods lead to `successPing` or `failPing`. Both begin by dropping the echo, and
 * its absence marks the run as over, so a late time-out step does nothing.
 */
#include "BaseViewModel/CCSimplePinger.h"

#include "platform/Dispatch.h"

#include <QTimer>

#include <climits>
#include <cmath>

namespace {

CCSimplePinger::Environment defaultEnvironment() {
    CCSimplePinger::Environment environment;
    environment.makeEcho = [](const std::string& host) { return std::make_unique<platform::IcmpEcho>(host); };
    environment.now = [] { return CCSimplePinger::Clock::now(); };
    environment.schedule = [](double seconds, std::function<void()> step) {
        // Rounding up keeps the timer from firing early: 0.0004 seconds becomes 1 ms, not 0. The
        // cap is needed because converting a double beyond the range of int is undefined.
        double milliseconds = std::ceil(seconds * 1000);
        int interval = milliseconds > INT_MAX ? INT_MAX : int(milliseconds);
        QTimer::singleShot(interval, Qt::PreciseTimer, std::move(step));
    };
    return environment;
}

CCSimplePinger::Environment& currentEnvironment() {
    static CCSimplePinger::Environment environment = defaultEnvironment();
    return environment;
}

std::string withoutScheme(const std::string& host) {
    size_t mark = host.find("://");
    return mark == std::string::npos ? host : host.substr(mark + 3);
}

} // namespace

void CCSimplePinger::setEnvironment(Environment environment) {
    Environment defaults = defaultEnvironment();
    if (!environment.makeEcho)
        environment.makeEcho = defaults.makeEcho;
    if (!environment.now)
        environment.now = defaults.now;
    if (!environment.schedule)
        environment.schedule = defaults.schedule;
    currentEnvironment() = std::move(environment);
}

CCSimplePinger::Error CCSimplePinger::timeoutError() {
    return {platform::kCFNetworkErrorDomain, kTimedOutCode, "The request timed out."};
}

std::shared_ptr<CCSimplePinger> CCSimplePinger::initWithHost(const std::string& host, double timeoutInterval,
                                                             int32_t tag) {
    return std::make_shared<CCSimplePinger>(Key(), host, timeoutInterval, tag);
}

CCSimplePinger::CCSimplePinger(Key, const std::string& host, double timeoutInterval, int32_t tag)
    : m_environment(currentEnvironment()), m_host(withoutScheme(host)), m_tag(tag) {
    // A time-out that is not a positive number would never fire (or fire at once): use the default.
    if (std::isfinite(timeoutInterval) && timeoutInterval > 0)
        m_timeoutInterval = timeoutInterval;
    m_echo = m_environment.makeEcho(m_host);
    // The echo is owned by this object, so the plain delegate pointer does not outlive its target.
    m_echo->setDelegate(this);
}

CCSimplePinger::~CCSimplePinger() = default;

void CCSimplePinger::startPingWithSuccess(SuccessCallback success, FailureCallback failure) {
    // An echo exists from construction on, so the start date is what tells a running one from one
    // not yet started.
    if (m_echo && m_startDate)
        return; // one echo at a time: the running one keeps its callbacks
    if (!m_echo) {
        m_echo = m_environment.makeEcho(m_host);
        m_echo->setDelegate(this);
    }
    m_success = std::move(success);
    m_failure = std::move(failure);
    m_startDate = m_environment.now();
    uint64_t start = ++m_starts;
    // If start 1 is answered quickly and start 2 follows, the step of start 1 still fires, finds
    // m_starts at 2 and leaves the second run alone.
    m_environment.schedule(m_timeoutInterval, [self = shared_from_this(), start] { self->endTime(start); });
    // Comes last, so that a report made during the call already finds the callbacks and the start
    // time in place.
    m_echo->start();
}

void CCSimplePinger::endTime(uint64_t start) {
    if (m_echo && start == m_starts)
        failPing(timeoutError());
}

void CCSimplePinger::failPing(const Error& error) {
    killPing();
    // Taken before the dispatch, so time spent waiting in the main queue is not counted.
    double seconds = secondsSinceStart();
    FailureCallback failure = std::move(m_failure);
    m_success = nullptr;
    if (failure)
        platform::dispatchMain([failure, error, tag = m_tag, seconds] { failure(error, tag, seconds); });
}

void CCSimplePinger::successPing() {
    killPing();
    double seconds = secondsSinceStart();
    // Both callbacks are cleared before the call, so a callback that starts this pinger again does
    // not have its new callbacks wiped.
    SuccessCallback success = std::move(m_success);
    m_failure = nullptr;
    if (success)
        success(m_tag, seconds);
}

void CCSimplePinger::killPing() {
    if (!m_echo)
        return;
    m_echo->stop();
    m_echo.reset(); // the facility allows this inside its own report
}

double CCSimplePinger::secondsSinceStart() const {
    if (!m_startDate)
        return 0;
    return std::chrono::duration<double>(m_environment.now() - *m_startDate).count();
}

void CCSimplePinger::icmpEchoDidStart(platform::IcmpEcho& echo, const std::string&) {
    echo.sendPing();
}

void CCSimplePinger::icmpEchoDidFail(platform::IcmpEcho&, const Error& error) {
    auto self = weak_from_this().lock(); // keeps the pinger alive through its own report
    failPing(error);
}

void CCSimplePinger::icmpEchoDidFailToSendPacket(platform::IcmpEcho&, uint16_t, const Error& error) {
    auto self = weak_from_this().lock(); // keeps the pinger alive through its own report
    failPing(error);
}

void CCSimplePinger::icmpEchoDidReceiveReply(platform::IcmpEcho&, uint16_t) {
    auto self = weak_from_this().lock(); // keeps the pinger alive through its own report
    successPing();
}
