#pragma once

// Cost of one rule decision against a large rule text.
//
// Builds a "[Rule]" text of `domainSuffixLines` DOMAIN-SUFFIX lines and `cidrLines` IP-CIDR
// lines (then FINAL,PROXY), loads it with the engine's rule loader into a rule set of its own
// (the engine's live rule set is left alone, so this can run beside a running engine), and
// returns the mean time in microseconds of one full decision in the relay's order for a host
// that matches nothing: the host lookup without default, then the address lookup for the
// host's (fixed, not resolved) IPv4 address. Each lookup takes a mutex as the engine's
// lookups take `ini_lock`. Returns a negative value for bad arguments.
double rule_decision_mean_us(int domainSuffixLines, int cidrLines, int iterations);
