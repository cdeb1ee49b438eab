/*
 * Parses address and CIDR texts into a plain struct of version and bytes, and answers membership
 * and lookup questions through libcorkipset. Parsing turns text into rule_ip_address, and to_cork
 * turns that into the library's own type just before each call. Membership tests build a set for
 * one question, while the map functions work on a map the caller keeps. Failures come back as
 * return values, so libcork's pending error is cleared before they return.
 */
#include "engine/rule_ipset.h"

#include <libcork/core.h>
#include <libcork/ipset.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

struct rule_ip_map {
    struct ip_map map;
};

/* Shared by the set and map paths, so the library is initialised once per process, whichever
   thread arrives first. */
static pthread_once_t library_once = PTHREAD_ONCE_INIT;

static void init_library(void)
{
    ipset_init_library();
}

static void to_cork(const struct rule_ip_address *in, struct cork_ip *out)
{
    if (in->version == 4)
        cork_ip_from_ipv4(out, in->bytes);
    else
        cork_ip_from_ipv6(out, in->bytes);
}

int rule_ipset_parse_address(const char *text, struct rule_ip_address *out)
{
    struct cork_ip ip;
    if (!text || cork_ip_init(&ip, text) != 0) {
        /* libcork keeps an error pending until it is cleared; a leftover would make a later
           rule_ipset_map_set_network on this thread report failure. */
        cork_error_clear();
        return -1;
    }
    /* Zeroing first leaves the 12 bytes an IPv4 address does not use at a known value. */
    memset(out, 0, sizeof(*out));
    out->version = ip.version;
    if (ip.version == 4)
        memcpy(out->bytes, &ip.ip.v4, 4);
    else
        memcpy(out->bytes, &ip.ip.v6, 16);
    return 0;
}

int rule_ipset_parse_network(const char *value, struct rule_ip_address *address, unsigned int *prefix)
{
    if (!value)
        return -1;
    const char *slash = strrchr(value, '/');
    size_t len = slash ? (size_t)(slash - value) : strlen(value);
    char *text = malloc(len + 1);
    if (!text)
        return -1;
    memcpy(text, value, len);
    text[len] = '\0';
    int parsed = rule_ipset_parse_address(text, address);
    free(text);
    if (parsed != 0)
        return -1;
    const long max = address->version == 4 ? 32 : 128;
    long bits = max;
    if (slash)
        bits = strtol(slash + 1, NULL, 10);
    /* strtol saturates on overflow, so an oversized length is refused here too. By now *address is
       already filled; only *prefix stays untouched. */
    if (bits < 0 || bits > max)
        return -1;
    *prefix = (unsigned int)bits;
    return 0;
}

int utils_in_subnet(const char *address, const char *value)
{
    struct rule_ip_address network, host;
    unsigned int prefix;
    if (rule_ipset_parse_network(value, &network, &prefix) != 0)
        return -1;
    if (rule_ipset_parse_address(address, &host) != 0)
        return -1;
    pthread_once(&library_once, init_library);
    struct cork_ip net_ip, host_ip;
    to_cork(&network, &net_ip);
    to_cork(&host, &host_ip);
    struct ip_set set;
    ipset_init(&set);
    ipset_ip_add_network(&set, &net_ip, prefix);
    bool inside = ipset_contains_ip(&set, &host_ip);
    ipset_done(&set);
    cork_error_clear();
    return inside ? 0 : -1;
}

struct rule_ip_map *rule_ipset_map_new(void)
{
    pthread_once(&library_once, init_library);
    struct rule_ip_map *map = malloc(sizeof(*map));
    /* The 0 is the default value, which rule_ipset_map_get answers for addresses no network
       covers. */
    if (map)
        ipmap_init(&map->map, 0);
    return map;
}

void rule_ipset_map_free(struct rule_ip_map *map)
{
    if (!map)
        return;
    ipmap_done(&map->map);
    free(map);
}

int rule_ipset_map_set_network(struct rule_ip_map *map, const struct rule_ip_address *address, unsigned int prefix,
                               int value)
{
    if (prefix > (address->version == 4 ? 32u : 128u))
        return -1;
    struct cork_ip ip;
    to_cork(address, &ip);
    ipmap_ip_set_network(&map->map, &ip, prefix, value);
    /* The pending error is the only failure signal used here, so it must be clear on entry. */
    if (cork_error_occurred()) {
        cork_error_clear();
        return -1;
    }
    return 0;
}

int rule_ipset_map_get(const struct rule_ip_map *map, const struct rule_ip_address *address)
{
    struct cork_ip ip;
    to_cork(address, &ip);
    /* Reading does not change the map; libcorkipset only lacks the const. */
    return ipmap_ip_get((struct ip_map *)&map->map, &ip);
}
