/*
 * Filters status codes down to a few reports. Codes enter through proxy_monitor_set_status, which
 * keeps the connection count, and those worth reporting go on to
 * proxy_monitor_notify_proxy_status, which may turn 1 into 7, consults the code's throttle slot
 * and hands decimal text to the reporter. The counter, failure time, slots and close codes are
 * plain globals without a lock, so calls must stay on one thread.
 */
#include "engine/proxy_monitor.h"

#include <cstdio>
#include <ctime>

namespace {

enum { PROXY_MONITOR_SLOTS = 1000, PROXY_MONITOR_THROTTLE_SECONDS = 60 };

struct status_slot {
    int64_t code;
    int64_t last_time;
};

int g_proxy_connection_count = 0;
// Zero means that no run of code-1 failures is under way; a code 2 that reaches the notifier
// clears it.
int64_t g_first_connection_fail_time = 0;
int g_monitor_close_codes[PROXY_MONITOR_SLOTS];
int g_monitor_close_codes_len = 0;
status_slot g_proxy_status_last_times[PROXY_MONITOR_SLOTS];
int g_invoked_proxy_status_count = 0;

proxy_monitor_report_fn g_report = nullptr;
proxy_monitor_clock_fn g_clock = nullptr;

int64_t now_seconds()
{
    return g_clock ? g_clock() : (int64_t)time(nullptr);
}

bool is_close_code(int code)
{
    for (int i = 0; i < g_monitor_close_codes_len; ++i)
        if (g_monitor_close_codes[i] == code)
            return true;
    return false;
}

// The code's slot, or a fresh one; null only if the table is full (codes are at most 600,
// so it never is in practice).
status_slot *slot_for(int code)
{
    for (int i = 0; i < g_invoked_proxy_status_count; ++i)
        if (g_proxy_status_last_times[i].code == code)
            return &g_proxy_status_last_times[i];
    if (g_invoked_proxy_status_count >= PROXY_MONITOR_SLOTS)
        return nullptr;
    status_slot *slot = &g_proxy_status_last_times[g_invoked_proxy_status_count++];
    slot->code = code;
    // Time 0 lies so far back that, under the system clock, a new code's first report passes the
    // throttle.
    slot->last_time = 0;
    return slot;
}

} // namespace

void proxy_monitor_init(void)
{
    for (status_slot &slot : g_proxy_status_last_times)
        slot = status_slot{0, 0};
    g_invoked_proxy_status_count = 0;
    g_proxy_connection_count = 0;
}

void proxy_monitor_uninit(void) {}

void proxy_monitor_set_reporter(proxy_monitor_report_fn report)
{
    g_report = report;
}

void proxy_monitor_set_clock(proxy_monitor_clock_fn clock)
{
    g_clock = clock;
}

void proxy_monitor_set_close_codes(const int *codes, int count)
{
    if (!codes || count < 0)
        count = 0;
    if (count > PROXY_MONITOR_SLOTS)
        count = PROXY_MONITOR_SLOTS;
    for (int i = 0; i < count; ++i)
        g_monitor_close_codes[i] = codes[i];
    g_monitor_close_codes_len = count;
}

int proxy_monitor_connection_count(void)
{
    return g_proxy_connection_count;
}

void proxy_monitor_set_status(const char *tag, int code)
{
    if (!tag)
        return;
    switch (code) {
    case 2:
        if (g_proxy_connection_count++ == 0)
            proxy_monitor_notify_proxy_status(2);
        break;
    case 4:
        break;
    case 5:
        if (--g_proxy_connection_count == 0)
            proxy_monitor_notify_proxy_status(5);
        break;
    default:
        proxy_monitor_notify_proxy_status(code);
        break;
    }
}

void proxy_monitor_notify_proxy_status(int code)
{
    const int64_t now = now_seconds();
    if (code == 2)
        g_first_connection_fail_time = 0;
    if (code == 1) {
        // With a first failure at 1000, a code 1 at 1060 stays 1 and one at 1061 becomes 7.
        if (g_first_connection_fail_time == 0)
            g_first_connection_fail_time = now;
        else if (now - g_first_connection_fail_time > PROXY_MONITOR_THROTTLE_SECONDS)
            code = 7;
    }
    // Looked up after the rewrite, so 7 is throttled separately from 1.
    status_slot *slot = slot_for(code);
    if (!slot)
        return;
    if (!is_close_code(code) && now - slot->last_time < PROXY_MONITOR_THROTTLE_SECONDS)
        return;
    // Only a report that passes moves the time, so repeats dropped in between do not prolong the
    // silence.
    slot->last_time = now;
    char text[16];
    snprintf(text, sizeof(text), "%d", code);
    if (g_report)
        g_report(text);
}
