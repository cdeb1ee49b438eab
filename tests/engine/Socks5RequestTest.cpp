// The SOCKS5 greeting and request parsers as bytes arrive: every prefix of a message is
// incomplete, the longest domain name fits, and unusable commands and address types show early.
#include "engine/local_socks5.h"

#include "tests/support/linepeer/Socks5Client.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Socks5RequestTest, EveryPrefixIsIncompleteAndTheWholeRequestParses)
{
    const std::string longest(255, 'n');
    for (const std::string &host : {std::string("10.1.2.3"), std::string("a.example"), longest}) {
        std::vector<uint8_t> request = linepeer::socks5Request(host, 8443);
        socks5_request parsed;
        for (size_t len = 0; len < request.size(); ++len)
            EXPECT_EQ(socks5_parse_request(request.data(), len, &parsed), SOCKS5_INCOMPLETE) << host << " " << len;
        request.push_back(0xAA); // a byte of data behind the request is not part of it
        ASSERT_EQ(socks5_parse_request(request.data(), request.size(), &parsed), (int)request.size() - 1);
        EXPECT_EQ(std::string(parsed.host), host);
        EXPECT_EQ(parsed.port, 8443);
        EXPECT_EQ(parsed.addr_off, 3u);
        EXPECT_EQ(parsed.addr_len, request.size() - 1 - 3);
    }
}

TEST(Socks5RequestTest, OtherCommandsAndAddressTypesAreRefusedAsSoonAsTheyShow)
{
    socks5_request parsed;
    const uint8_t bind[] = {0x05, 0x02};
    EXPECT_EQ(socks5_parse_request(bind, sizeof(bind), &parsed), SOCKS5_BAD_COMMAND);
    const uint8_t ipv6[] = {0x05, 0x01, 0x00, 0x04};
    EXPECT_EQ(socks5_parse_request(ipv6, sizeof(ipv6), &parsed), SOCKS5_BAD_ADDRESS_TYPE);
}

TEST(Socks5RequestTest, GreetingNeedsItsMethodList)
{
    const uint8_t greeting[] = {0x05, 0x02, 0x00, 0x01, 0x05};
    EXPECT_EQ(socks5_greeting_length(greeting, 1), 0u);
    EXPECT_EQ(socks5_greeting_length(greeting, 3), 0u);
    EXPECT_EQ(socks5_greeting_length(greeting, 4), 4u);
    EXPECT_EQ(socks5_greeting_length(greeting, 5), 4u);
}

} // namespace
