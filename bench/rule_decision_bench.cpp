/*
 * Times rule lookups over a generated rule text. The text is built and loaded before the clock
 * starts, so only the lookups, their locking and the loop itself are measured. Each pass asks for
 * the host first and for the address only if the host gave no operation; the summed results then
 * prove which rule answered.
 */
#include "bench/rule_decision_bench.h"

#include "engine/rule.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::string buildRuleText(int domainSuffixLines, int cidrLines)
{
    std::string text = "[Rule]\r\n";
    text.reserve((size_t)(domainSuffixLines + cidrLines) * 40 + 32);
    char line[128];
    for (int i = 0; i < domainSuffixLines; ++i) {
        snprintf(line, sizeof(line), "DOMAIN-SUFFIX,site%d.zone%d.example,DIRECT\r\n", i, i % 97);
        text += line;
    }
    // Networks in 10.0.0.0/8 and 172.16.0.0/12, of mixed lengths; none covers 198.51.100.0/24.
    for (int i = 0; i < cidrLines; ++i) {
        if (i % 2 == 0)
            snprintf(line, sizeof(line), "IP-CIDR,10.%d.%d.0/24,DIRECT\r\n", (i / 256) % 256, i % 256);
        else
            snprintf(line, sizeof(line), "IP-CIDR,172.%d.%d.0/%d,DIRECT\r\n", 16 + (i / 256) % 16, i % 256,
                     20 + i % 13);
        text += line;
    }
    text += "FINAL,PROXY\r\n";
    return text;
}

} // namespace

double rule_decision_mean_us(int domainSuffixLines, int cidrLines, int iterations)
{
    if (domainSuffixLines < 0 || cidrLines < 0 || iterations <= 0)
        return -1.0;
    const std::string text = buildRuleText(domainSuffixLines, cidrLines);
    rule_root *root = ini_rule_load(text.c_str());
    std::mutex lock;

    // The last two hosts are near misses: they end in generated zones, but no generated siteN name
    // is a suffix of them.
    static const char *const hosts[] = {"www.nomatch-host.example.org", "cdn.assets.unknown-site.example.net",
                                        "api.zone3.example", "site1x.zone1.example"};
    static const char *const addresses[] = {"198.51.100.7", "198.51.100.23", "198.51.100.99", "198.51.100.200"};
    // Volatile, so the compiler cannot drop the lookups as unused.
    volatile int sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        const int which = i & 3;
        int op;
        {
            std::lock_guard<std::mutex> guard(lock);
            op = ini_rule_get_domain_operation(root, hosts[which], 0);
        }
        if (op == RULE_OP_NONE) {
            std::lock_guard<std::mutex> guard(lock);
            op = ini_rule_get_ip_operation(root, addresses[which]);
        }
        sink = sink + op;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Freed before the check, so both returns below leave nothing behind.
    ini_rule_free(root);
    if (sink != iterations * RULE_OP_PROXY) // every decision must have fallen through to FINAL
        return -1.0;
    return std::chrono::duration<double, std::micro>(elapsed).count() / iterations;
}
