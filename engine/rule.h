#pragma once

// Rule engine: decides per CONNECT destination whether it is tunnelled, reached directly or
// rejected, from the "[Rule]" section of the configured rule text. Rules are tried in text
// order and the first that matches decides; a "FINAL" line sets the default.
//
// The relay asks, in this order:
//   1. im_get_domain_operation_no_default(host);
//   2. when that gives 0 and the host resolves to IPv4, im_get_ip_operation(first address);
//   3. when it does not resolve, im_get_domain_operation(host).
// Each lookup takes `ini_lock` for its run; a load swaps the whole rule set under that lock,
// so a lookup sees either the old or the new rules, never a mix.
//
// Work that does not depend on the host (case-folding values, parsing IP-CIDR networks,
// indexing suffixes) is done once at load; every decision is the one the in-order walk gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum { RULE_OP_NONE = 0, RULE_OP_PROXY = 1, RULE_OP_DIRECT = 2, RULE_OP_REJECT = 4 };

struct rule_index;

// One rule line kept, in text order.
struct rule_entry {
    std::vector<std::string> fields; // at most INI_MAX_FIELDS
    int field_count = 0;
    int operation = RULE_OP_NONE;
};

// A whole rule set.
struct rule_root {
    int default_operation = RULE_OP_PROXY;
    std::vector<rule_entry> entries;
    rule_index *index = nullptr; // built at load
};

// --- The engine's one rule set ---------------------------------------------------------------

// Empty rule set with default PROXY.
void im_init(void);
// Replaces the rule set with the rules of `text`; a null text is ignored. Thread-safe.
void im_loadConfig(const char *text);
// Frees the rule set (it is then empty with default PROXY).
void im_uninit(void);

// Operation of the first rule that decides for the host, or RULE_OP_NONE.
int im_get_domain_operation_no_default(const char *host);
// Operation of the first rule that decides for the host, or the FINAL default.
int im_get_domain_operation(const char *host);
// Operation of the first IP-CIDR rule containing the address text, or the FINAL default.
int im_get_ip_operation(const char *address);

// --- Rule sets as values (the pieces the functions above are made of) -----------------------

// Builds a rule set from a rule text (null or empty: no entries, default PROXY). Never null.
rule_root *ini_rule_load(const char *text);
void ini_rule_free(rule_root *root);
// The lookups on one rule set; `use_default` selects the FINAL default over RULE_OP_NONE.
int ini_rule_get_domain_operation(const rule_root *root, const char *host, int use_default);
int ini_rule_get_ip_operation(const rule_root *root, const char *address);

// Whether one rule (kind and value, as written) matches the host; the host is cleaned first.
// Returns 0 on a match. This is the plain per-rule test; the lookups give the same answers
// through the load-time index.
int ini_rule_match(const char *host, const char *kind, const char *value);

// The host part of a destination text: after the first "://", after the first "@", cut at the
// first "/" or ":". The result is a view into `text`.
std::string_view utils_get_clean_domain(std::string_view text);
