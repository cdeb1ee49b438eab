#pragma once

// Status monitor: turns the service's refusal codes into status reports for the application,
// at most one per code per 60 seconds, with a connection counter for codes 2 and 5 and the
// rule that code-1 refusals more than 60 seconds after the first one are reported as 7.
// Runs on the engine's loop thread only; no locking.

#include <cstdint>

// Receives each report as decimal text. The engine start wires this to
// qel_set_remote_code_to_userDefaults.
typedef void (*proxy_monitor_report_fn)(const char *code);
// Current time in whole seconds since 1970.
typedef int64_t (*proxy_monitor_clock_fn)(void);

// Empties the throttle table and zeroes the connection counter. The first-failure time, the
// reporter and the clock keep their values.
void proxy_monitor_init(void);
// Does nothing (the monitor lives until the process ends).
void proxy_monitor_uninit(void);

// Where reports go; null drops them. Not reset by proxy_monitor_init.
void proxy_monitor_set_reporter(proxy_monitor_report_fn report);
// The time source; null restores the system clock. Tests move time with it.
void proxy_monitor_set_clock(proxy_monitor_clock_fn clock);

// A status from the relay (tag "defaults"); a null tag is ignored. Code 2 counts a connection
// up (reported only from 0), 4 is ignored, 5 counts down (reported on reaching 0), any other
// code is reported.
void proxy_monitor_set_status(const char *tag, int code);
// Reports a code through the 1 -> 7 rule and the per-code 60-second throttle.
void proxy_monitor_notify_proxy_status(int code);
// Codes exempt from the throttle (copied; at most 1000 are kept).
void proxy_monitor_set_close_codes(const int *codes, int count);

// The connection counter, for tests and diagnostics.
int proxy_monitor_connection_count(void);
