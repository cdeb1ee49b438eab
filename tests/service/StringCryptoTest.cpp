/*
 * Checks StringCrypto against the shared packing vectors: encryption both ways under two named
 * triples, the inputs that must give none, the built-in triples, and the digest, signature and URL
 * escapes. The expected values come from the vector file, so a change in the packing shows up as a
 * mismatch with data stored outside the code.
 */
#include "service/StringCrypto.h"
#include "service/CipherTriple.h"
#include "tests/service/PackingVectors.h"

#include <gtest/gtest.h>

TEST(StringCryptoTest, EncryptsAndDecryptsTheVectorTexts) {
    ASSERT_TRUE(packingVectors().is_object());
    for (const auto& entry : packingVectors()["encrypt_string"]) {
        const std::string name = entry["triple"].get<std::string>();
        // The triple the text was not encrypted with, used below as the wrong one.
        const std::string other = name == "first" ? "second" : "first";
        const std::string plain = entry["plain"].get<std::string>();
        const std::string base64 = entry["base64"].get<std::string>();
        SCOPED_TRACE(name + ": " + plain);
        EXPECT_EQ(StringCrypto::aes128EncryptString(plain, vectorTriple(name)), base64);
        EXPECT_EQ(StringCrypto::aes128DecryptString(base64, vectorTriple(name)), plain);
        // With the wrong triple the call may give none or other text; both pass, as only the
        // original text is ruled out.
        EXPECT_NE(StringCrypto::aes128DecryptString(base64, vectorTriple(other)), plain);
    }
}

TEST(StringCryptoTest, EmptyTextAndUnreadableCipherTextsGiveNone) {
    const CipherTriple triple = vectorTriple("second");
    // Empty text is refused outright, although a padded cipher could encrypt it to one block.
    EXPECT_FALSE(StringCrypto::aes128EncryptString("", triple));
    EXPECT_FALSE(StringCrypto::aes128DecryptString("", triple));
    EXPECT_FALSE(StringCrypto::aes128DecryptString("not base64!", triple));
    EXPECT_FALSE(StringCrypto::aes128DecryptString(R"({"status":1})", triple));
    // A cipher text whose plain bytes are not UTF-8.
    auto binary = StringCrypto::aes128EncryptString("\xff\xfe", triple);
    // Encryption accepts bytes that are not UTF-8, so the none below comes from the check on the
    // decrypted text.
    ASSERT_TRUE(binary);
    EXPECT_FALSE(StringCrypto::aes128DecryptString(*binary, triple));
}

TEST(StringCryptoTest, BuiltInTriplesAreTheServiceValues) {
    const CipherTriple first = firstCipherTriple();
    const CipherTriple second = secondCipherTriple();
    EXPECT_EQ(first.key, vectorTriple("first").key);
    EXPECT_EQ(first.iv, vectorTriple("first").iv);
    EXPECT_EQ(first.salt, vectorTriple("first").salt);
    EXPECT_EQ(second.key, vectorTriple("second").key);
    EXPECT_EQ(second.iv, vectorTriple("second").iv);
    EXPECT_EQ(second.salt, vectorTriple("second").salt);
}

TEST(StringCryptoTest, DigestsSignatureAndUrlEscapesMatchTheVectors) {
    for (const auto& entry : packingVectors()["md5"])
        EXPECT_EQ(StringCrypto::md5Hash(entry["text"].get<std::string>()), entry["md5_hex"].get<std::string>());
    for (const auto& entry : packingVectors()["signature"]) {
        const std::string signature =
            StringCrypto::base64String(StringCrypto::md5Hash(entry["bundle_identifier"].get<std::string>()));
        EXPECT_EQ(signature, entry["signature"].get<std::string>());
        // The signature is the base64 of the digest's 32 hex characters, not of its 16 raw bytes:
        // 32 characters make 11 groups of 4, which is 44, while raw bytes would give 24.
        EXPECT_EQ(signature.size(), 44u);
    }
    for (const auto& entry : packingVectors()["url_encoded"])
        EXPECT_EQ(StringCrypto::urlEncoded(entry["text"].get<std::string>()), entry["escaped"].get<std::string>());
}
