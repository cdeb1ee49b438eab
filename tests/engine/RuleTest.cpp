// The rule engine: the reader, the rule set with duplicates and FINAL, the four kinds of match,
// and the decision in the relay's order. The indexed lookups are also checked against the plain
// in-order walk over ini_rule_match on generated rule texts.
#include "engine/ini.h"
#include "engine/rule.h"
#include "engine/rule_ipset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <random>
#include <strings.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// The relay's order: by host without default; then by the first IPv4 address when the host
// resolves (`resolved` non-empty), else by host with the default.
int decide(const char *host, const std::string &resolved)
{
    int op = im_get_domain_operation_no_default(host);
    if (op != RULE_OP_NONE)
        return op;
    // Both branches include the default, so FINAL, or PROXY without one, applies at this point and
    // not earlier.
    return resolved.empty() ? im_get_domain_operation(host) : im_get_ip_operation(resolved.c_str());
}

// `name` also becomes the test's name, so it has to be unique and made of letters and digits. The
// rules are a std::string because some texts are put together at run time.
struct RuleCase {
    const char *name;
    std::string rules;
    const char *host;
    std::string resolved; // the host's first IPv4 address, "" when it does not resolve
    int expected;
};

// A failing case names itself and its host rather than showing the record's bytes.
void PrintTo(const RuleCase &c, std::ostream *out)
{
    *out << c.name << " (host \"" << c.host << "\", resolved \"" << c.resolved << "\")";
}

const std::string kSuffixRules = "[Rule]\nDOMAIN-SUFFIX,example.com,DIRECT\nFINAL,PROXY\n";
const std::string kCidrRules = "[Rule]\r\nIP-CIDR,10.0.0.0/8,DIRECT\r\nFINAL,REJECT\r\n";

// Where no rule decides and there is no FINAL, the expected operation is PROXY. A suffix rule
// matches in two ways: the whole host equals the value in any case, or the host ends in a dot and
// the value byte for byte. So "EXAMPLE.COM" matches example.com, but "img.EXAMPLE.com" does not.
std::vector<RuleCase> ruleCases()
{
    // Long enough to push a line past what the reader accepts. Such a line is dropped whole rather
    // than shortened, even when its first three fields would have made a valid rule.
    const std::string longValue(1100, 'a');
    std::string manyFields = "[Rule]\nDOMAIN,many.example,DIRECT";
    // Gives 73 fields in all. Here the surplus is cut and the rule still decides, unlike a line
    // with too many bytes.
    for (int i = 0; i < 70; ++i)
        manyFields += ",x";
    // Duplicates are recognised without regard to case, and the first one stays: a.example keeps
    // DIRECT although A.EXAMPLE,REJECT follows. FINAL differs, because a repeated one still sets
    // the default again: DIRECT, REJECT, direct ends as DIRECT. A title in the middle of a line
    // does not end that line, so "DOMAIN,a.example,[Rule]DIRECT" reads as DOMAIN,a.example,DIRECT
    // inside the Rule section.
    return {
        {"FinalProxyOnly", "[Rule]\r\nfinal,proxy", "any.example", "", RULE_OP_PROXY},
        {"EmptyTextTunnelsAll", "", "any.example", "", RULE_OP_PROXY},
        {"SuffixEqualsValue", kSuffixRules, "example.com", "", RULE_OP_DIRECT},
        {"SuffixEqualsIgnoringCase", kSuffixRules, "EXAMPLE.COM", "", RULE_OP_DIRECT},
        {"SuffixSubdomain", kSuffixRules, "img.example.com", "", RULE_OP_DIRECT},
        {"SuffixNeedsTheDot", kSuffixRules, "xexample.com", "", RULE_OP_PROXY},
        {"SuffixShorterHost", kSuffixRules, "com", "", RULE_OP_PROXY},
        {"SuffixTailIsByteForByte", kSuffixRules, "img.EXAMPLE.com", "", RULE_OP_PROXY},
        {"LineBeforeSectionIgnored", "DOMAIN,a.example,DIRECT\n[Rule]\nFINAL,PROXY", "a.example", "", RULE_OP_PROXY},
        {"OtherSectionIgnored", "[General]\nDOMAIN,a.example,DIRECT\n[Rule]\n", "a.example", "", RULE_OP_PROXY},
        {"SpacesAroundCommas", "[Rule]\n  DOMAIN-SUFFIX ,\texample.com , DIRECT  \n", "a.example.com", "",
         RULE_OP_DIRECT},
        {"EqualsSeparates", "[Rule]\nDOMAIN-SUFFIX=example.com=direct\n", "a.example.com", "", RULE_OP_DIRECT},
        {"DuplicateHasNoEffect", "[Rule]\nDOMAIN,a.example,DIRECT\nDOMAIN,A.EXAMPLE,REJECT\n", "a.example", "",
         RULE_OP_DIRECT},
        {"LaterFinalOverrides", "[Rule]\nFINAL,DIRECT\nDOMAIN,x.example,PROXY\nFINAL,REJECT\n", "b.example", "",
         RULE_OP_REJECT},
        {"DuplicateFinalReappliesEarlierDefault", "[Rule]\nFINAL,DIRECT\nFINAL,REJECT\nfinal,direct\n", "b.example",
         "", RULE_OP_DIRECT},
        {"CidrForAddressHost", kCidrRules, "10.1.2.3", "", RULE_OP_DIRECT},
        {"CidrForResolvedName", kCidrRules, "name.example", "10.1.2.3", RULE_OP_DIRECT},
        {"CidrOutsideNetwork", kCidrRules, "name.example", "11.1.2.3", RULE_OP_REJECT},
        {"UnresolvedNameTakesDefault", kCidrRules, "name.example", "", RULE_OP_REJECT},
        {"CidrSingleAddress", "[Rule]\nIP-CIDR,192.0.2.7,DIRECT\n", "192.0.2.7", "", RULE_OP_DIRECT},
        {"CidrSingleAddressOnly", "[Rule]\nIP-CIDR,192.0.2.7,DIRECT\n", "192.0.2.8", "", RULE_OP_PROXY},
        {"CidrBadPrefixNeverMatches", "[Rule]\nIP-CIDR,10.0.0.0/33,DIRECT\n", "10.0.0.1", "", RULE_OP_PROXY},
        {"CidrBadAddressNeverMatches", "[Rule]\nIP-CIDR,10.0.0/8,DIRECT\n", "10.0.0.1", "", RULE_OP_PROXY},
        {"CommentAfterWord", "[Rule]\nDOMAIN,a.example,REJECT   # no ads\n", "a.example", "", RULE_OP_REJECT},
        {"HostOfAUrl", kSuffixRules, "https://user:pw@img.example.com:8443/path?q", "", RULE_OP_DIRECT},
        {"KeywordByteForByte", "[Rule]\nDOMAIN-KEYWORD,goog,DIRECT\n", "www.google.com", "", RULE_OP_DIRECT},
        {"KeywordIsCaseSensitive", "[Rule]\nDOMAIN-KEYWORD,goog,DIRECT\n", "www.GOOGLE.com", "", RULE_OP_PROXY},
        {"DomainIsExact", "[Rule]\nDOMAIN,example.com,REJECT\n", "img.example.com", "", RULE_OP_PROXY},
        {"FirstMatchWins", "[Rule]\nDOMAIN-KEYWORD,exam,REJECT\nDOMAIN-SUFFIX,example.com,DIRECT\n",
         "a.example.com", "", RULE_OP_REJECT},
        {"FirstMatchWinsAcrossKinds", "[Rule]\nIP-CIDR,10.0.0.0/8,REJECT\nDOMAIN-KEYWORD,10.,DIRECT\n", "10.1.1.1",
         "", RULE_OP_REJECT},
        {"UnknownWordNeverDecides", "[Rule]\nDOMAIN,a.example,MAYBE\nDOMAIN-SUFFIX,example,DIRECT\n", "a.example",
         "", RULE_OP_DIRECT},
        {"TwoFieldsNeverDecide", "[Rule]\nDOMAIN,a.example\n", "a.example", "", RULE_OP_PROXY},
        {"TitleBytesAfterBracketContinueLine", "DOMAIN,a.example,[Rule]DIRECT\n", "a.example", "", RULE_OP_DIRECT},
        {"TextEndingInTitleKeepsEarlierRules", "[Rule]\nDOMAIN,a.example,DIRECT\n[Unclosed\nDOMAIN,b,DIRECT",
         "a.example", "", RULE_OP_DIRECT},
        {"LongTitleIsCut", "[" + std::string(300, 'R') + "]\nDOMAIN,a.example,DIRECT\n", "a.example", "",
         RULE_OP_PROXY},
        {"LongLineIsDropped", "[Rule]\nDOMAIN-KEYWORD," + longValue + ",DIRECT\nDOMAIN,a.example,REJECT\n",
         "a.example", "", RULE_OP_REJECT},
        {"LongLineDoesNotMatch", "[Rule]\nDOMAIN-SUFFIX,example.com,DIRECT," + longValue + "\n", "example.com", "",
         RULE_OP_PROXY},
        {"ManyFieldsAreCut", manyFields, "many.example", "", RULE_OP_DIRECT},
    };
}

class RuleCaseTest : public testing::TestWithParam<RuleCase> {
protected:
    // The rules are shared by the whole process. Resetting them on both sides keeps one case's
    // text from deciding in another, or in the tests that follow.
    void SetUp() override { im_init(); }
    void TearDown() override { im_init(); }
};

TEST_P(RuleCaseTest, DecidesAsTheRuleTextSays)
{
    const RuleCase &c = GetParam();
    im_loadConfig(c.rules.c_str());
    EXPECT_EQ(decide(c.host, c.resolved), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, RuleCaseTest, testing::ValuesIn(ruleCases()),
                         [](const testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST(RuleTest, LookupsWithoutAndWithDefault)
{
    im_init();
    im_loadConfig("[Rule]\nDOMAIN,a.example,DIRECT\nFINAL,REJECT\n");
    // The same host gives RULE_OP_NONE here and REJECT on the next line; the difference lets a
    // caller try the resolved address before falling back to FINAL.
    EXPECT_EQ(im_get_domain_operation_no_default("b.example"), RULE_OP_NONE);
    EXPECT_EQ(im_get_domain_operation("b.example"), RULE_OP_REJECT);
    // With no IP-CIDR rule to match, an address lookup ends at FINAL.
    EXPECT_EQ(im_get_ip_operation("192.0.2.1"), RULE_OP_REJECT);
    EXPECT_EQ(im_get_domain_operation_no_default(nullptr), RULE_OP_NONE);
    im_loadConfig(nullptr); // ignored: the rules stay
    EXPECT_EQ(im_get_domain_operation("a.example"), RULE_OP_DIRECT);
    im_uninit();
    // After im_uninit the DIRECT rule for this host is gone, and the answer without rules is
    // PROXY.
    EXPECT_EQ(im_get_domain_operation("a.example"), RULE_OP_PROXY);
    // Leaves the rule state initialised for the tests that follow.
    im_init();
}

TEST(RuleTest, EntriesKeepFinalAndMalformedLinesInOrder)
{
    // Five lines give four entries: the one holding only spaces produces none, while the
    // incomplete and unknown ones are kept in place. They never decide, but they do count in the
    // order.
    rule_root *root = ini_rule_load("[Rule]\nFINAL,DIRECT\nDOMAIN,a\nfoo,bar,baz\n,\n   \n");
    // Has to be an ASSERT, since the checks below index the entries up to 3.
    ASSERT_EQ(root->entries.size(), 4u);
    EXPECT_EQ(root->entries[0].operation, RULE_OP_DIRECT);
    EXPECT_EQ(root->entries[1].field_count, 2);
    EXPECT_EQ(root->entries[2].operation, RULE_OP_NONE);
    EXPECT_EQ(root->entries[3].field_count, 2); // "," gives two empty fields
    EXPECT_EQ(root->default_operation, RULE_OP_DIRECT);
    ini_rule_free(root);
}

TEST(RuleTest, ReaderReportsEmptyTextAndUnclosedTitle)
{
    auto ignore = [](void *, const char *, const char *const *, int) {};
    EXPECT_EQ(read_ini("", ignore, nullptr), -1);
    EXPECT_EQ(read_ini(nullptr, ignore, nullptr), -1);
    // A title without its closing bracket leaves nothing to read and counts as a failure, like an
    // empty text. The next call succeeds although its last line has no newline.
    EXPECT_EQ(read_ini("[Rule", ignore, nullptr), -1);
    EXPECT_EQ(read_ini("[Rule]\na,b,c", ignore, nullptr), 0);
}

TEST(RuleTest, CleanDomain)
{
    // Scheme, user, port and path all go, which leaves the bare host to match against the rules.
    EXPECT_EQ(utils_get_clean_domain("http://u@h.example:80/p"), "h.example");
    EXPECT_EQ(utils_get_clean_domain("h.example/p:q"), "h.example");
    // Only the part up to the first '@' is taken for the user, so a second one stays in the host.
    EXPECT_EQ(utils_get_clean_domain("a@b@c"), "b@c");
    // The text is cut at the first colon, so an IPv6 address in this form leaves an empty host.
    EXPECT_EQ(utils_get_clean_domain("::1"), "");
}

TEST(RuleTest, InSubnetUsesTheLastSlashAndBothFamilies)
{
    EXPECT_EQ(utils_in_subnet("10.200.1.1", "10.1.2.3/8"), 0);
    EXPECT_EQ(utils_in_subnet("11.0.0.1", "10.0.0.0/8"), -1);
    EXPECT_EQ(utils_in_subnet("2001:db8::1", "2001:db8::/32"), 0);
    EXPECT_EQ(utils_in_subnet("2001:db9::1", "2001:db8::/32"), -1);
    // A prefix of 0 takes in every address of its own family, but not one of the other family.
    EXPECT_EQ(utils_in_subnet("10.0.0.1", "2001:db8::/0"), -1);
    // Text that cannot be parsed gives the same -1 as an address outside, so callers cannot tell
    // the two apart.
    EXPECT_EQ(utils_in_subnet("not-an-address", "10.0.0.0/8"), -1);
}

// The plain walk of the rule set: the first deciding entry that ini_rule_match accepts.
int walkDomain(const rule_root *root, const std::string &host, bool useDefault)
{
    // The order of the entries is their priority. Lines with fewer than three fields or an unknown
    // operation word are passed over, so a later line can still decide.
    for (const rule_entry &e : root->entries)
        if (e.field_count >= 3 && e.operation != RULE_OP_NONE
            && ini_rule_match(host.c_str(), e.fields[0].c_str(), e.fields[1].c_str()) == 0)
            return e.operation;
    return useDefault ? root->default_operation : RULE_OP_NONE;
}

int walkIp(const rule_root *root, const std::string &address)
{
    // Looks at IP-CIDR entries alone: a DOMAIN-KEYWORD of "10." must not decide an address lookup,
    // though it can decide for the same text given as a host.
    for (const rule_entry &e : root->entries)
        if (e.field_count >= 3 && e.operation != RULE_OP_NONE && strcasecmp(e.fields[0].c_str(), "IP-CIDR") == 0
            && ini_rule_match(address.c_str(), "IP-CIDR", e.fields[1].c_str()) == 0)
            return e.operation;
    return root->default_operation;
}

TEST(RuleTest, IndexedLookupsAgreeWithThePlainWalk)
{
    // The fixed seed makes a build generate the same texts on each run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    // Spellings in mixed case and a kind outside the four matches are included, because an index
    // keyed by kind could treat them differently from the walk.
    const std::vector<std::string> kinds = {"DOMAIN-SUFFIX", "domain-suffix", "DOMAIN", "Domain", "DOMAIN-KEYWORD",
                                            "IP-CIDR", "FINAL", "USER-AGENT"};
    // Kinds and values are paired at random, so a DOMAIN may receive a network and an IP-CIDR a
    // name, an empty value or the impossible prefix /33. Both lookups must agree on such lines as
    // well.
    const std::vector<std::string> values = {"a.example", "A.Example", "example", "b.a.example", "", ".example",
                                             "10.0.0.0/8", "10.1.0.0/16", "10.1.2.3", "10.1.2.3/33", "0.0.0.0/0",
                                             "192.0.2.0/24", "2001:db8::/32", "ample", "x"};
    const std::vector<std::string> words = {"DIRECT", "proxy", "Reject", "none"};
    const std::vector<std::string> hosts = {"a.example", "A.EXAMPLE", "b.a.example", "c.A.Example", "example",
                                            "x.example", "10.1.2.3", "10.9.9.9", "192.0.2.55", "11.0.0.1",
                                            "http://u@10.1.2.3:80/", "ample.x", "", "a.example.", "x"};
    // 300 rounds with 15 hosts and three lookups each make 13500 comparisons.
    for (int round = 0; round < 300; ++round) {
        std::string text = "[Rule]\n";
        const int lines = 1 + (int)(random() % 12);
        for (int i = 0; i < lines; ++i) {
            text += kinds[random() % kinds.size()] + "," + values[random() % values.size()];
            // About one line in five has no operation and must never decide, in the index as in
            // the walk.
            if (random() % 5 != 0)
                text += "," + words[random() % words.size()];
            text += "\n";
        }
        rule_root *root = ini_rule_load(text.c_str());
        for (const std::string &host : hosts) {
            EXPECT_EQ(ini_rule_get_domain_operation(root, host.c_str(), 0), walkDomain(root, host, false))
                << text << "host " << host;
            EXPECT_EQ(ini_rule_get_domain_operation(root, host.c_str(), 1), walkDomain(root, host, true))
                << text << "host " << host;
            // Names are passed to the address lookup too, so its handling of text that is no
            // address is compared as well.
            EXPECT_EQ(ini_rule_get_ip_operation(root, host.c_str()), walkIp(root, host)) << text << "host " << host;
        }
        ini_rule_free(root);
    }
}

TEST(RuleTest, LookupsDuringLoadsSeeOldOrNewRules)
{
    im_init();
    const char *direct = "[Rule]\nDOMAIN,a.example,DIRECT\nFINAL,PROXY\n";
    const char *reject = "[Rule]\nDOMAIN,a.example,REJECT\nFINAL,REJECT\n";
    // Loaded before the thread starts, so that even the first lookup finds one of the two texts.
    im_loadConfig(direct);
    std::atomic<bool> done{false};
    // Even rounds load the REJECT text and odd ones the DIRECT text, so the rules change with
    // every load.
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i)
            im_loadConfig(i % 2 ? direct : reject);
        done = true;
    });
    int seen = 0;
    while (!done) {
        const int op = im_get_domain_operation("a.example");
        // Neither text can give PROXY for this host. PROXY is the answer without rules, so it
        // would reveal a moment when the old set was gone and the new one not yet in place.
        ASSERT_TRUE(op == RULE_OP_DIRECT || op == RULE_OP_REJECT);
        ++seen;
    }
    loader.join();
    // Without at least one lookup during the loads the test would have shown nothing.
    EXPECT_GT(seen, 0);
    im_init();
}

} // namespace
