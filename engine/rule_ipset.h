#pragma once

/* Addresses and networks of IP-CIDR rules, over libcork and libcorkipset. libcork's headers do
 * not compile as C++, so its calls live in rule_ipset.c behind these plain functions. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An IPv4 (version 4, 4 bytes used) or IPv6 (version 6, 16 bytes) address. */
struct rule_ip_address {
    unsigned int version;
    uint8_t bytes[16];
};

/* Parses an address text with cork_ip_init. Returns 0, or -1 when it is not an address. */
int rule_ipset_parse_address(const char *text, struct rule_ip_address *out);

/* Parses an IP-CIDR value: an address, optionally followed by "/" and a prefix length (the last
 * "/" splits; the length is read as a decimal number, as atoi does). Without a prefix the
 * network is the single address. Returns 0, or -1 when the address does not parse or the
 * prefix is outside 0..32 (IPv4) or 0..128 (IPv6): such a network contains nothing. */
int rule_ipset_parse_network(const char *value, struct rule_ip_address *address, unsigned int *prefix);

/* Whether the address text lies inside the value's network, tested with a temporary set.
 * Returns 0 when it is inside, -1 otherwise. */
int utils_in_subnet(const char *address, const char *value);

/* A map from addresses to integers (0 where nothing is set), for IPv4 and IPv6 at once.
 * Setting a network overwrites the values of every address inside it. */
struct rule_ip_map;
struct rule_ip_map *rule_ipset_map_new(void);
void rule_ipset_map_free(struct rule_ip_map *map);
/* Returns -1 (and changes nothing) for a prefix out of range. */
int rule_ipset_map_set_network(struct rule_ip_map *map, const struct rule_ip_address *address, unsigned int prefix,
                               int value);
int rule_ipset_map_get(const struct rule_ip_map *map, const struct rule_ip_address *address);

#ifdef __cplusplus
}
#endif
