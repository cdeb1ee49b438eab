/*
 * Checks key derivation, AES-128, MD5 and Base64 against known answers and against input they have
 * to refuse. Keys and digests are compared with the vectors loaded by PackingVectors.h, so those
 * expected values do not come from the code under test. A refusal shows as a result that tests
 * false, while a success is unwrapped and compared byte by byte or as text.
 */
#include "service/DataCrypto.h"
#include "tests/service/PackingVectors.h"

#include <gtest/gtest.h>

TEST(DataCryptoTest, DerivesTheVectorKeys) {
    // If the vector file cannot be read or parsed, the value is not an object. Stopping here gives
    // a clear failure before anything is looked up in it.
    ASSERT_TRUE(packingVectors().is_object());
    for (const char* name : {"first", "second"}) {
        SCOPED_TRACE(name);
        const CipherTriple triple = vectorTriple(name);
        auto key = DataCrypto::deriveKey(triple.key, triple.salt);
        ASSERT_TRUE(key);
        EXPECT_EQ(hexOf(*key), packingVectors()["triples"][name]["derived_key_hex"].get<std::string>());
    }
}

TEST(DataCryptoTest, SaltLongerThanSixteenBytesDerivesTheKeyOfItsFirstSixteen) {
    const nlohmann::json& longSalt = packingVectors()["long_salt"];
    auto key = DataCrypto::deriveKey(longSalt["key"].get<std::string>(), longSalt["salt"].get<std::string>());
    ASSERT_TRUE(key);
    EXPECT_EQ(hexOf(*key), longSalt["derived_key_hex"].get<std::string>());
}

TEST(DataCryptoTest, CipherRefusesEmptyDataShortParametersAndBadPadding) {
    const CipherTriple triple = vectorTriple("first");
    EXPECT_FALSE(DataCrypto::aes128Encrypt({}, triple));
    EXPECT_FALSE(DataCrypto::aes128Decrypt({}, triple));
    // Short IV or salt texts would otherwise be read past their end.
    EXPECT_FALSE(DataCrypto::aes128Encrypt(bytesFromString("x"), triple.key, "short", triple.salt));
    EXPECT_FALSE(DataCrypto::aes128Encrypt(bytesFromString("x"), triple.key, triple.iv, "short"));
    // An operation value that stands for neither direction, here 7, must be refused even though
    // the other arguments are valid.
    EXPECT_FALSE(DataCrypto::aes128Operation(bytesFromString("x"), 7, triple.key, triple.iv, triple.salt));

    auto cipher = DataCrypto::aes128Encrypt(bytesFromString("0123456789abcdef"), triple);
    ASSERT_TRUE(cipher);
    // Sixteen bytes fill one block exactly, and padding then adds a whole further block: 16 + 16 =
    // 32.
    EXPECT_EQ(cipher->size(), 32u);
    EXPECT_EQ(DataCrypto::aes128Decrypt(*cipher, triple), bytesFromString("0123456789abcdef"));
    // The other triple turns the last block into bytes that are not valid padding, which is how
    // the wrong key is noticed.
    EXPECT_FALSE(DataCrypto::aes128Decrypt(*cipher, vectorTriple("second")));
    // Not a whole number of blocks.
    EXPECT_FALSE(DataCrypto::aes128Decrypt(Bytes(cipher->begin(), cipher->begin() + 20), triple));
}

TEST(DataCryptoTest, Md5MatchesTheVectors) {
    for (const auto& entry : packingVectors()["md5"]) {
        EXPECT_EQ(DataCrypto::md5Hash(bytesFromString(entry["text"].get<std::string>())),
                  entry["md5_hex"].get<std::string>());
    }
}

TEST(DataCryptoTest, Base64EncodesAndDecodesStrictly) {
    struct Case {
        const char* plain;
        const char* base64;
    };
    // Lengths of one, two and three bytes give two, one and no padding signs. The last case has
    // bytes above 0x7f and yields "/" characters from the end of the alphabet.
    for (const Case& c :
         {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"}, Case{"foob", "Zm9vYg=="},
          Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}, Case{"\xff\xfe\xfd", "//79"}}) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(DataCrypto::base64Encoding(bytesFromString(c.plain)), c.base64);
        EXPECT_EQ(DataCrypto::dataWithBase64EncodedString(c.base64), bytesFromString(c.plain));
    }
    // Covers missing or excess padding, a line break, a sign in the middle, data after the
    // padding, plain JSON and the "-" of the URL alphabet.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm=v", "Zg==Zm8=", "{\"a\":1}", "Zm9-"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DataCrypto::dataWithBase64EncodedString(bad));
    }
}
