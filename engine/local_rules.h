#pragma once

// The relay's view of the rule engine: one decision per CONNECT request.

// Operations of a decision (the rule engine's values).
enum { LOCAL_OP_NONE = 0, LOCAL_OP_PROXY = 1, LOCAL_OP_DIRECT = 2, LOCAL_OP_REJECT = 4 };

// Sets up the rule engine once (loop start).
void local_rules_init(void);
// Replaces the rule set with the rules of `text`.
void local_rules_load(const char *text);
// The operation for a destination host (a name or dotted IPv4 text): the host rules first;
// when none decides, the rules for the host's first IPv4 address, or the default when the host
// does not resolve. May block on the resolver.
int local_rules_decide(const char *host);
