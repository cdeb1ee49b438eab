/*
 * Turns rule text into a list of entries plus an index, and answers lookups from the index.
 * Loading feeds each parsed line to im_entry_callback, which drops duplicates and works out
 * operations; build_index then files the deciding entries by kind of match. A lookup cleans the
 * host, collects the smallest entry number over all kinds and returns that entry's operation or a
 * fallback. The im_ functions apply this to the one shared rule set, which is replaced as a whole
 * under a lock.
 */
#include "engine/rule.h"

#include "engine/ini.h"
#include "engine/rule_ipset.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <utility>

namespace {

enum rule_kind { KIND_OTHER, KIND_DOMAIN_SUFFIX, KIND_DOMAIN_KEYWORD, KIND_DOMAIN, KIND_IP_CIDR };

// The largest possible index, so "smaller wins" comparisons work without a special case for no
// match yet.
const uint32_t NO_ENTRY = UINT32_MAX;

// The transparent marker lets the maps be searched with a string_view, so a lookup builds no
// temporary string.
struct string_hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

using first_entry_map = std::unordered_map<std::string, uint32_t, string_hash, std::equal_to<>>;

// Guards g_root and the life of the set behind it: a lookup holds the lock until it has its
// answer, so a set swapped out under the lock has no reader left.
std::mutex ini_lock;
rule_root *g_root = nullptr;

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

std::string lower_copy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = ascii_lower(c);
    return out;
}

rule_kind kind_of(const char *kind)
{
    if (strcasecmp(kind, "DOMAIN-SUFFIX") == 0)
        return KIND_DOMAIN_SUFFIX;
    if (strcasecmp(kind, "DOMAIN-KEYWORD") == 0)
        return KIND_DOMAIN_KEYWORD;
    if (strcasecmp(kind, "DOMAIN") == 0)
        return KIND_DOMAIN;
    if (strcasecmp(kind, "IP-CIDR") == 0)
        return KIND_IP_CIDR;
    return KIND_OTHER;
}

int operation_of(const char *word)
{
    if (strcasecmp(word, "PROXY") == 0)
        return RULE_OP_PROXY;
    if (strcasecmp(word, "DIRECT") == 0)
        return RULE_OP_DIRECT;
    if (strcasecmp(word, "REJECT") == 0)
        return RULE_OP_REJECT;
    return RULE_OP_NONE;
}

// Requiring three fields also guarantees that index_entry can read fields[1].
bool entry_decides(const rule_entry &entry)
{
    return entry.field_count >= 3 && entry.operation != RULE_OP_NONE;
}

} // namespace

// Decision index, built once per load. Each map gives the first entry (in text order) of its
// kind of match, so a lookup takes the smallest entry index over all kinds.
struct rule_index {
    first_entry_map exact_ci;   // lower-cased value of DOMAIN and DOMAIN-SUFFIX rules
    first_entry_map suffix;     // DOMAIN-SUFFIX value as written: host ends with "." + value
    // Ascending entry numbers let a lookup stop early; the text is compared with case.
    std::vector<std::pair<uint32_t, std::string>> keywords; // DOMAIN-KEYWORD, in text order
    // The + 1 keeps entry 0 distinct from the value 0, which lookups treat as no match.
    rule_ip_map *ip_map = nullptr; // IP-CIDR networks; value = entry index + 1 of the first rule
};

namespace {

struct load_context {
    rule_root *root;
    first_entry_map first_two_fields; // lower(field 1) "\0" lower(field 2) -> entry index
};

// Takes the operation from the second field of a FINAL line and the third of any other.
// "FINAL,DIRECT" thus sets the default to DIRECT, while a missing or unknown word gives
// RULE_OP_NONE and leaves the default alone.
void ini_rule_init_entry(rule_entry *entry, rule_root *root, int count)
{
    const bool final_line = strcasecmp(entry->fields[0].c_str(), "FINAL") == 0;
    const int word = final_line ? 1 : 2;
    entry->operation = word < count ? operation_of(entry->fields[(size_t)word].c_str()) : RULE_OP_NONE;
    if (final_line && entry->operation != RULE_OP_NONE)
        root->default_operation = entry->operation;
}

void im_entry_callback(void *context, const char *title, const char *const *fields, int count)
{
    load_context *load = (load_context *)context;
    rule_root *root = load->root;
    if (strcasecmp(title, "RULE") != 0)
        return;
    std::string key;
    if (count >= 2) {
        // The NUL cannot occur inside a field, so "ab" + "c" and "a" + "bc" get different keys.
        // The operation of an ordinary rule is not part of the key: "DOMAIN,a.com,REJECT" after
        // "DOMAIN,a.com,PROXY" is dropped.
        key = lower_copy(fields[0]) + '\0' + lower_copy(fields[1]);
        auto found = load->first_two_fields.find(key);
        if (found != load->first_two_fields.end()) {
            // A duplicate: the first occurrence stays; working out its operation again
            // re-applies an earlier FINAL line's default.
            rule_entry &earlier = root->entries[found->second];
            // After FINAL,DIRECT and FINAL,PROXY, another FINAL,DIRECT lands here and turns the
            // default back to DIRECT.
            ini_rule_init_entry(&earlier, root, earlier.field_count);
            return;
        }
        // The size before the push is the index the new entry is about to get.
        load->first_two_fields.emplace(std::move(key), (uint32_t)root->entries.size());
    }
    rule_entry entry;
    entry.fields.assign(fields, fields + count);
    entry.field_count = count;
    root->entries.push_back(std::move(entry));
    ini_rule_init_entry(&root->entries.back(), root, count);
}

// Must be called in ascending entry order: try_emplace keeps the value already there, which makes
// the first rule win. IP-CIDR rules are only gathered in `networks`, because they have to be
// written in the opposite order.
void index_entry(rule_index *index, uint32_t at, const rule_entry &entry,
                 std::vector<std::pair<uint32_t, std::pair<rule_ip_address, unsigned>>> &networks)
{
    const std::string &value = entry.fields[1];
    switch (kind_of(entry.fields[0].c_str())) {
    case KIND_DOMAIN_SUFFIX:
        index->suffix.try_emplace(value, at);
        // A suffix rule also matches the bare domain itself, here without regard to case.
        index->exact_ci.try_emplace(lower_copy(value), at);
        break;
    case KIND_DOMAIN:
        index->exact_ci.try_emplace(lower_copy(value), at);
        break;
    case KIND_DOMAIN_KEYWORD:
        index->keywords.emplace_back(at, value);
        break;
    case KIND_IP_CIDR: {
        rule_ip_address address;
        unsigned prefix = 0;
        // A network that does not parse is left out, so its rule never decides.
        if (rule_ipset_parse_network(value.c_str(), &address, &prefix) == 0)
            networks.push_back({at, {address, prefix}});
        break;
    }
    case KIND_OTHER:
        break;
    }
}

rule_index *build_index(const rule_root *root)
{
    rule_index *index = new rule_index;
    std::vector<std::pair<uint32_t, std::pair<rule_ip_address, unsigned>>> networks;
    for (uint32_t at = 0; at < root->entries.size(); ++at)
        if (entry_decides(root->entries[at]))
            index_entry(index, at, root->entries[at], networks);
    if (!networks.empty()) {
        index->ip_map = rule_ipset_map_new();
        // Later rules first, so that an earlier rule's network overwrites any later one's.
        for (auto it = networks.rbegin(); it != networks.rend() && index->ip_map; ++it)
            rule_ipset_map_set_network(index->ip_map, &it->second.first, it->second.second, (int)it->first + 1);
    }
    return index;
}

// The first IP-CIDR entry containing the host, or NO_ENTRY.
uint32_t first_network_entry(const rule_index *index, std::string_view host)
{
    if (!index->ip_map)
        return NO_ENTRY;
    // libcork needs a terminated text; the host view is usually short.
    char small[64];
    std::string large;
    const char *text = small;
    if (host.size() < sizeof(small)) {
        memcpy(small, host.data(), host.size());
        small[host.size()] = '\0';
    } else {
        large.assign(host);
        text = large.c_str();
    }
    rule_ip_address address;
    // An ordinary host name fails to parse as an address and simply has no network entry.
    if (rule_ipset_parse_address(text, &address) != 0)
        return NO_ENTRY;
    const int value = rule_ipset_map_get(index->ip_map, &address);
    return value > 0 ? (uint32_t)(value - 1) : NO_ENTRY;
}

void take_first(uint32_t *best, const first_entry_map &map, std::string_view key)
{
    auto found = map.find(key);
    if (found != map.end() && found->second < *best)
        *best = found->second;
}

// Finds the lowest-numbered deciding entry of any kind, which is the one an in-order walk would
// meet first.
uint32_t first_domain_entry(const rule_index *index, std::string_view host)
{
    uint32_t best = NO_ENTRY;
    char small[256];
    std::string large;
    std::string_view lowered;
    if (host.size() <= sizeof(small)) {
        for (size_t i = 0; i < host.size(); ++i)
            small[i] = ascii_lower(host[i]);
        lowered = std::string_view(small, host.size());
    } else {
        large = lower_copy(host);
        lowered = large;
    }
    take_first(&best, index->exact_ci, lowered);
    // Uses the host as given, since suffix values keep their case. For "a.b.example.com" the keys
    // tried are "b.example.com", "example.com" and "com".
    if (!index->suffix.empty())
        for (size_t dot = host.find('.'); dot != std::string_view::npos; dot = host.find('.', dot + 1))
            take_first(&best, index->suffix, host.substr(dot + 1));
    for (const auto &keyword : index->keywords) {
        // Keywords from here on have higher entry numbers, so none can beat the match already
        // held.
        if (keyword.first >= best)
            break;
        if (host.find(keyword.second) != std::string_view::npos) {
            best = keyword.first;
            break;
        }
    }
    // A host that is itself an address can be decided by an IP-CIDR rule here, before any name
    // lookup.
    const uint32_t network = first_network_entry(index, host);
    return network < best ? network : best;
}

} // namespace

std::string_view utils_get_clean_domain(std::string_view text)
{
    size_t at = text.find("://");
    if (at != std::string_view::npos)
        text.remove_prefix(at + 3);
    at = text.find('@');
    if (at != std::string_view::npos)
        text.remove_prefix(at + 1);
    at = text.find_first_of("/:");
    if (at != std::string_view::npos)
        text = text.substr(0, at);
    return text;
}

int ini_rule_match(const char *host, const char *kind, const char *value)
{
    if (!host || !kind || !value)
        return -1;
    const std::string clean(utils_get_clean_domain(host));
    const size_t value_len = strlen(value);
    switch (kind_of(kind)) {
    case KIND_DOMAIN_SUFFIX:
        if (strcasecmp(clean.c_str(), value) == 0)
            return 0;
        if (clean.size() > value_len && clean[clean.size() - value_len - 1] == '.'
            && memcmp(clean.data() + clean.size() - value_len, value, value_len) == 0)
            return 0;
        return -1;
    case KIND_DOMAIN_KEYWORD:
        return strstr(clean.c_str(), value) ? 0 : -1;
    case KIND_DOMAIN:
        return strcasecmp(clean.c_str(), value) == 0 ? 0 : -1;
    case KIND_IP_CIDR:
        return utils_in_subnet(clean.c_str(), value);
    case KIND_OTHER:
        break;
    }
    return -1;
}

rule_root *ini_rule_load(const char *text)
{
    rule_root *root = new rule_root;
    load_context load{root, {}};
    read_ini(text, im_entry_callback, &load);
    // The index stores positions in `entries`, so it is built after the last line is read, and the
    // entries must not be reordered or removed afterwards.
    root->index = build_index(root);
    return root;
}

void ini_rule_free(rule_root *root)
{
    if (!root)
        return;
    // The index has no destructor that frees the map, so the map goes first, while its pointer can
    // still be read.
    if (root->index)
        rule_ipset_map_free(root->index->ip_map);
    delete root->index;
    delete root;
}

int ini_rule_get_domain_operation(const rule_root *root, const char *host, int use_default)
{
    const int fallback = use_default ? root->default_operation : RULE_OP_NONE;
    if (!host || !root->index)
        return fallback;
    const uint32_t at = first_domain_entry(root->index, utils_get_clean_domain(host));
    // Only entries with an operation are indexed, so a match never yields RULE_OP_NONE.
    return at == NO_ENTRY ? fallback : root->entries[at].operation;
}

// Consults the IP-CIDR rules alone; domain and keyword rules play no part even if their text would
// match the address.
int ini_rule_get_ip_operation(const rule_root *root, const char *address)
{
    if (!address || !root->index)
        return root->default_operation;
    const uint32_t at = first_network_entry(root->index, utils_get_clean_domain(address));
    return at == NO_ENTRY ? root->default_operation : root->entries[at].operation;
}

void im_init(void)
{
    rule_root *fresh = ini_rule_load(nullptr);
    rule_root *old;
    {
        std::lock_guard<std::mutex> guard(ini_lock);
        old = g_root;
        g_root = fresh;
    }
    // Freed after the guard's scope, so lookups do not wait while a large set is torn down.
    ini_rule_free(old);
}

void im_loadConfig(const char *text)
{
    if (!text)
        return;
    // Built outside the lock so that lookups on the loop thread never wait for a long text.
    rule_root *fresh = ini_rule_load(text);
    rule_root *old;
    {
        std::lock_guard<std::mutex> guard(ini_lock);
        old = g_root;
        g_root = fresh;
    }
    ini_rule_free(old);
}

void im_uninit(void)
{
    rule_root *old;
    {
        std::lock_guard<std::mutex> guard(ini_lock);
        old = g_root;
        // With no set, the lookups below answer RULE_OP_NONE or PROXY themselves, so they can
        // still be called.
        g_root = nullptr;
    }
    ini_rule_free(old);
}

int im_get_domain_operation_no_default(const char *host)
{
    // Held through the whole lookup, not just the pointer read, because a load may free the old
    // set right after its swap.
    std::lock_guard<std::mutex> guard(ini_lock);
    return g_root ? ini_rule_get_domain_operation(g_root, host, 0) : RULE_OP_NONE;
}

int im_get_domain_operation(const char *host)
{
    std::lock_guard<std::mutex> guard(ini_lock);
    return g_root ? ini_rule_get_domain_operation(g_root, host, 1) : RULE_OP_PROXY;
}

int im_get_ip_operation(const char *address)
{
    std::lock_guard<std::mutex> guard(ini_lock);
    return g_root ? ini_rule_get_ip_operation(g_root, address) : RULE_OP_PROXY;
}
