// The stand-in line server's own ciphers against the known-answer vectors, so that relaying
// through it checks the engine against a second, correct implementation.
#include "tests/support/linepeer/PeerCipher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

// Takes two digits per byte, so "0aff" gives the bytes 0x0a and 0xff. The bound i + 1 < size drops
// a trailing odd digit, and an empty string gives an empty vector.
std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(StandInCipherTest, EveryVectorEnciphersAndDeciphersLikeTheKnownAnswers)
{
    std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/vectors/ciphers.json");
    ASSERT_TRUE(in.good());
    nlohmann::json vectors = nlohmann::json::parse(in);
    ASSERT_FALSE(vectors["cases"].empty());
    for (const auto &c : vectors["cases"]) {
        const std::string method = c["method"];
        linepeer::PeerCipher encipher(method, c["password"]);
        // The deciphering side never gets setIv, so it must work from the password and the
        // enciphered bytes alone.
        linepeer::PeerCipher decipher(method, c["password"]);
        encipher.setIv(fromHex(c["iv_hex"]));
        ASSERT_TRUE(encipher.usable()) << method;
        // The key check is left out for "table" and for cases that list no key. Elsewhere the
        // length of the listed key tells deriveKey how many bytes to make.
        if (!c["key_hex"].get<std::string>().empty() && method != "table") {
            std::vector<uint8_t> key = fromHex(c["key_hex"]);
            EXPECT_EQ(linepeer::PeerCipher::deriveKey(c["password"], key.size()), key) << method;
        }
        // Both objects live through all chunks of a case, so the chunks must run in their listed
        // order.
        for (size_t i = 0; i < c["chunks_hex"].size(); ++i) {
            std::vector<uint8_t> plain = fromHex(c["chunks_hex"][i]);
            std::vector<uint8_t> expected = fromHex(c["out_hex"][i]);
            std::vector<uint8_t> out, back;
            encipher.encrypt(plain.data(), plain.size(), out);
            EXPECT_EQ(out, expected) << method << " chunk " << i;
            decipher.decrypt(expected.data(), expected.size(), back);
            EXPECT_EQ(back, plain) << method << " chunk " << i;
        }
    }
}

} // namespace
