// The cipher layer against the known-answer vectors (made with independent implementations):
// key derivation, the first chunk with its IV, chunks that continue the stream (including
// salsa20/chacha20 chunks that end inside a 64-byte block), and the table cipher's tables.
#include "engine/encrypt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <ostream>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "0aff" gives {0x0a, 0xff}. A leftover odd digit is dropped, and a
// pair that does not start with a hex digit makes std::stoi throw.
Bytes fromHex(const std::string &hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Writes the high half of each byte first, so 0x5a becomes "5a". The tests compare in this form so
// that a mismatch prints as readable text.
std::string toHex(const uint8_t *data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Parses the file once, on first use, for both the parameterised suite and the table test. A file
// that cannot be opened reads as empty input, and parse throws. The document is const, so looking
// up a key that is absent is not allowed and does not insert one.
const nlohmann::json &vectors()
{
    static const nlohmann::json doc = [] {
        std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/vectors/ciphers.json");
        return nlohmann::json::parse(in);
    }();
    return doc;
}

// One record of the vector file. outs[i] is the enciphered form of chunks[i] within one continuous
// stream, and outs[0] also has the IV in front. The tests index one list by the other's positions,
// so both need the same length. The first chunk must exist.
struct CipherCase {
    std::string method, password, keyHex, ivHex;
    std::vector<Bytes> chunks, outs;
};

// A failing case names its method and password rather than showing the record's bytes.
void PrintTo(const CipherCase &c, std::ostream *out)
{
    *out << c.method << " (password \"" << c.password << "\", " << c.chunks.size() << " chunks)";
}

std::vector<CipherCase> cipherCases()
{
    std::vector<CipherCase> cases;
    for (const auto &c : vectors()["cases"]) {
        CipherCase cc{c["method"], c["password"], c["key_hex"], c["iv_hex"], {}, {}};
        for (const auto &h : c["chunks_hex"])
            cc.chunks.push_back(fromHex(h));
        for (const auto &h : c["out_hex"])
            cc.outs.push_back(fromHex(h));
        cases.push_back(cc);
    }
    return cases;
}

class CipherVectorTest : public testing::TestWithParam<CipherCase> {};

TEST_P(CipherVectorTest, DerivesTheKey)
{
    const CipherCase &c = GetParam();
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, c.password.c_str(), c.method.c_str()), 0);
    // Looking the name up again from the chosen method catches a silent fall back to the table
    // cipher, which also returns 0.
    EXPECT_STREQ(shadowsocks_encryption_names[config.method], c.method.c_str());
    EXPECT_EQ(toHex(config.key, (size_t)config.key_len), c.keyHex);
    // Two hex digits stand for one byte, so a 16-byte IV needs 32 digits.
    EXPECT_EQ((size_t)encryption_iv_len[config.method] * 2, c.ivHex.size());
}

// Enciphers with the vector's IV fixed, chunk by chunk, on one direction.
TEST_P(CipherVectorTest, EnciphersChunksInOrder)
{
    const CipherCase &c = GetParam();
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, c.password.c_str(), c.method.c_str()), 0);
    cipher_state state;
    ASSERT_EQ(init_encryption(&state, &config), 0);
    const Bytes iv = fromHex(c.ivHex);
    // The table cipher has no IV to set. For the others, setting it here replaces the random one,
    // which is what makes the output comparable with the vectors.
    if (config.kind != CIPHER_KIND_TABLE) {
        ASSERT_EQ(init_cipher(&state, iv.data(), 1), 0);
    }
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        Bytes buf = c.chunks[i];
        size_t len = buf.size();
        ASSERT_EQ(encrypt_buf(&state, (char *)buf.data(), &len), 0);
        // With the IV already set by hand, encrypt_buf does not put it in front, so the length
        // stays the same and the buffer needs no spare room.
        ASSERT_EQ(len, c.chunks[i].size());
        Bytes expected = c.outs[i];
        // Only the first expected output starts with the IV, which encrypt_buf did not write here.
        // For the table cipher iv is empty and nothing is erased.
        if (i == 0)
            expected.erase(expected.begin(), expected.begin() + (long)iv.size());
        EXPECT_EQ(toHex(buf.data(), len), toHex(expected.data(), expected.size())) << c.method << " chunk " << i;
    }
    cleanup_encryption(&state);
}

// Deciphers the vector's output as a peer would: the IV comes in front of the first chunk.
TEST_P(CipherVectorTest, DeciphersChunksTakingTheIvFromTheFirst)
{
    const CipherCase &c = GetParam();
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, c.password.c_str(), c.method.c_str()), 0);
    cipher_state state;
    ASSERT_EQ(init_encryption(&state, &config), 0);
    for (size_t i = 0; i < c.outs.size(); ++i) {
        Bytes buf = c.outs[i];
        size_t len = buf.size();
        ASSERT_EQ(decrypt_buf(&state, (char *)buf.data(), &len), 0);
        // len is now the plaintext length: for the first chunk it has shrunk by the IV, so buf is
        // compared only up to len.
        EXPECT_EQ(toHex(buf.data(), len), toHex(c.chunks[i].data(), c.chunks[i].size())) << c.method << " chunk " << i;
    }
    cleanup_encryption(&state);
}

// An IV split over several reads is gathered, not misread.
TEST_P(CipherVectorTest, GathersAnIvSplitOverSeveralChunks)
{
    const CipherCase &c = GetParam();
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, c.password.c_str(), c.method.c_str()), 0);
    cipher_state state;
    ASSERT_EQ(init_encryption(&state, &config), 0);
    const Bytes &first = c.outs[0];
    Bytes plain;
    // Three bytes at a time never line up with the end of a 16-byte IV: the sixth piece covers
    // bytes 15 to 17, which is the last IV byte and two bytes of data. Pieces holding only IV
    // bytes must succeed and add nothing to plain.
    for (size_t pos = 0; pos < first.size(); pos += 3) {
        Bytes piece(first.begin() + (long)pos, first.begin() + (long)std::min(first.size(), pos + 3));
        size_t len = piece.size();
        ASSERT_EQ(decrypt_buf(&state, (char *)piece.data(), &len), 0);
        plain.insert(plain.end(), piece.begin(), piece.begin() + (long)len);
    }
    EXPECT_EQ(toHex(plain.data(), plain.size()), toHex(c.chunks[0].data(), c.chunks[0].size()));
    cleanup_encryption(&state);
}

// The first chunk with a random IV: the IV goes in front and the peer deciphers the rest.
TEST_P(CipherVectorTest, FirstChunkCarriesAFreshIv)
{
    const CipherCase &c = GetParam();
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, c.password.c_str(), c.method.c_str()), 0);
    const size_t ivLen = (size_t)encryption_iv_len[config.method];
    cipher_state enc, dec;
    ASSERT_EQ(init_encryption(&enc, &config), 0);
    ASSERT_EQ(init_encryption(&dec, &config), 0);
    for (const Bytes &chunk : c.chunks) {
        Bytes buf = chunk;
        // encrypt_buf works in place and lengthens the first chunk by the IV, so the buffer needs
        // room beyond len, which counts only the data.
        buf.resize(chunk.size() + MAX_IV_LENGTH);
        size_t len = chunk.size();
        // Must be read before the call, because enciphering the first chunk changes started.
        const bool first = enc.started == 0 && config.kind != CIPHER_KIND_TABLE;
        ASSERT_EQ(encrypt_buf(&enc, (char *)buf.data(), &len), 0);
        EXPECT_EQ(len, chunk.size() + (first ? ivLen : 0));
        // len carries over from the encryption, so dec receives exactly the bytes enc produced.
        // Both states live through the whole loop because later chunks carry no IV and depend on
        // the stream position.
        ASSERT_EQ(decrypt_buf(&dec, (char *)buf.data(), &len), 0);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + (long)len), chunk);
    }
    cleanup_encryption(&enc);
    cleanup_encryption(&dec);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CipherVectorTest, testing::ValuesIn(cipherCases()),
                         [](const testing::TestParamInfo<CipherCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them unique. The index keeps cases of one method
                             // apart: "aes-256-cfb" at index 3 becomes "aes_256_cfb_3".
                             std::string name = info.param.method + "_" + std::to_string(info.index);
                             for (char &ch : name)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

TEST(EncryptTest, TableMatchesTheVectorTablesAndInverts)
{
    for (const auto &t : vectors()["tables"]) {
        cipher_config config;
        ASSERT_EQ(config_encryption(&config, t["password"].get<std::string>().c_str(), "table"), 0);
        EXPECT_EQ(toHex(config.encrypt_table, 256), t["encrypt_table_hex"].get<std::string>());
        // Getting all 256 values back also proves that the encrypt table is a permutation, as two
        // equal entries could not both be inverted.
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(config.decrypt_table[config.encrypt_table[b]], b);
    }
}

TEST(EncryptTest, MethodNamesAreCaseInsensitiveAndUnknownSelectsTable)
{
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, "pw", "AES-256-CFB"), 0);
    EXPECT_EQ(config.method, AES_256_CFB);
    EXPECT_EQ(config.kind, CIPHER_KIND_OPENSSL);
    // An unknown or null method still returns 0, so a caller can notice the fall back only by
    // looking at config.method or config.kind.
    ASSERT_EQ(config_encryption(&config, "pw", "no-such-cipher"), 0);
    EXPECT_EQ(config.method, TABLE);
    EXPECT_EQ(config.kind, CIPHER_KIND_TABLE);
    ASSERT_EQ(config_encryption(&config, "pw", nullptr), 0);
    EXPECT_EQ(config.method, TABLE);
}

// Salsa20/ChaCha20: 10 then 100 bytes give the same stream as 110 at once.
TEST(EncryptTest, SodiumChunksContinueOneKeyStream)
{
    for (const char *method : {"salsa20", "chacha20"}) {
        cipher_config config;
        ASSERT_EQ(config_encryption(&config, "pw", method), 0);
        // Both states need the same IV, or their key streams would differ from the first byte.
        const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        Bytes whole(110, 0x5a), split = whole;
        cipher_state a, b;
        init_encryption(&a, &config);
        init_encryption(&b, &config);
        init_cipher(&a, iv, 1);
        init_cipher(&b, iv, 1);
        size_t len = 110;
        ASSERT_EQ(encrypt_buf(&a, (char *)whole.data(), &len), 0);
        // len is both input and output, so it is set again before each call.
        len = 10;
        ASSERT_EQ(encrypt_buf(&b, (char *)split.data(), &len), 0);
        len = 100;
        ASSERT_EQ(encrypt_buf(&b, (char *)split.data() + 10, &len), 0);
        EXPECT_EQ(whole, split) << method;
        // The 110 bytes fill one 64-byte block and 46 bytes of the next. The first call stops at
        // offset 10, and the second uses the remaining 54 bytes of that block before taking 46
        // from the new one.
        EXPECT_EQ(b.counter, 1u);
        EXPECT_EQ(b.offset, 46u);
    }
}

TEST(EncryptTest, Rc4Md5KeysDifferPerIvAndRc4StreamIsShared)
{
    cipher_config md5Config, rc4Config;
    ASSERT_EQ(config_encryption(&md5Config, "pw", "rc4-md5"), 0);
    ASSERT_EQ(config_encryption(&rc4Config, "pw", "rc4"), 0);
    const uint8_t iv1[16] = {1}, iv2[16] = {2};
    cipher_state s1, s2, r1, r2;
    init_encryption(&s1, &md5Config);
    init_encryption(&s2, &md5Config);
    init_cipher(&s1, iv1, 1);
    init_cipher(&s2, iv2, 1);
    init_encryption(&r1, &rc4Config);
    init_encryption(&r2, &rc4Config);
    // Enciphering zeros exposes the key stream itself, so comparing the buffers compares the
    // streams.
    Bytes a(32, 0), b(32, 0), c(32, 0), d(32, 0);
    size_t len = 32;
    encrypt_buf(&s1, (char *)a.data(), &len);
    encrypt_buf(&s2, (char *)b.data(), &len);
    // Password and plaintext are the same, so the difference can come only from the IVs, which
    // differ in their first byte.
    EXPECT_NE(a, b);
    encrypt_buf(&r1, (char *)c.data(), &len);
    // No IV was set for plain rc4, yet the length has not grown: this method sends none, which is
    // why two separate states give the same bytes below.
    EXPECT_EQ(len, 32u);
    encrypt_buf(&r2, (char *)d.data(), &len);
    EXPECT_EQ(c, d);
    for (cipher_state *s : {&s1, &s2, &r1, &r2})
        cleanup_encryption(s);
}

TEST(EncryptTest, ReleasedOrUnusableStatesRefuseToWork)
{
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, "pw", "aes-128-cfb"), 0);
    cipher_state state;
    init_encryption(&state, &config);
    char buf[64] = "hello";
    size_t len = 5;
    ASSERT_EQ(encrypt_buf(&state, buf, &len), 0);
    cleanup_encryption(&state);
    // The value 2 marks a released state, distinct from 0 for one that has not started. Further
    // use is refused until init_encryption sets the state up again.
    EXPECT_EQ(state.started, 2);
    len = 5;
    EXPECT_LT(encrypt_buf(&state, buf, &len), 0);

    // The second way to be refused: the state is freshly initialised, but its configuration is
    // marked unusable.
    config.usable = 0;
    init_encryption(&state, &config);
    len = 5;
    EXPECT_LT(decrypt_buf(&state, buf, &len), 0);
    cleanup_encryption(&state);
}

TEST(EncryptTest, SendEncryptRefusesDataThatWouldOverrunItsBuffer)
{
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, "pw", "aes-256-cfb"), 0);
    cipher_state state;
    init_encryption(&state, &config);
    // With the 16-byte IV in front, the total is SEND_ENCRYPT_BUF_SIZE - 15 + 16, one byte more
    // than fits.
    std::vector<char> data(SEND_ENCRYPT_BUF_SIZE - 15);
    size_t len = data.size();
    // The descriptor is invalid on purpose: EMSGSIZE rather than a bad-descriptor error shows that
    // the size is checked before anything is sent.
    EXPECT_EQ(send_encrypt(&state, -1, data.data(), &len, 0), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    // The refusal comes before the stream starts, so no IV or key stream has been used up.
    EXPECT_EQ(state.started, 0);
    cleanup_encryption(&state);
}

TEST(EncryptTest, SendEncryptSendsTheIvAndEncipheredData)
{
    cipher_config config;
    ASSERT_EQ(config_encryption(&config, "pw", "chacha20"), 0);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    cipher_state enc, dec;
    init_encryption(&enc, &config);
    init_encryption(&dec, &config);
    const std::string header = "\x03\x0bexample.com\x01\xbb";
    size_t len = header.size();
    // The 8 extra bytes are the chacha20 IV. Both the return value and len count what went onto
    // the socket, not the plaintext handed in.
    ASSERT_EQ(send_encrypt(&enc, fds[0], header.data(), &len, 0), (ssize_t)(header.size() + 8));
    EXPECT_EQ(len, header.size() + 8);
    char got[64];
    size_t gotLen = (size_t)recv(fds[1], got, sizeof(got), 0);
    ASSERT_EQ(gotLen, header.size() + 8);
    // dec has been given no IV, so recovering the header shows that the one sent in front is the
    // one used.
    ASSERT_EQ(decrypt_buf(&dec, got, &gotLen), 0);
    EXPECT_EQ(std::string(got, gotLen), header);
    close(fds[0]);
    close(fds[1]);
}

TEST(EncryptTest, ByteBufferAllocatesAndClears)
{
    byte_buffer buffer;
    // balloc returns the capacity it obtained. The new buffer holds no data yet, so len starts at
    // 0, apart from capacity.
    ASSERT_EQ(balloc(&buffer, 300), 300u);
    EXPECT_EQ(buffer.capacity, 300u);
    EXPECT_EQ(buffer.len, 0u);
    EXPECT_NE(buffer.data, nullptr);
    // Freeing also resets the fields, so the struct is not left pointing at released memory.
    bfree(&buffer);
    EXPECT_EQ(buffer.capacity, 0u);
    EXPECT_EQ(buffer.data, nullptr);
}

} // namespace
