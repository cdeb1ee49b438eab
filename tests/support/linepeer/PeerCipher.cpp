/*
 * Implements the stream ciphers in three ways: a byte substitution table, libsodium key streams,
 * and OpenSSL's EVP ciphers. The constructor picks the way and derives the key; the IV is only
 * known at the first encrypt() or decrypt(), which calls start(). From then on update() carries
 * the key stream from call to call, so chunks must be passed in stream order and an object must
 * stay with one direction. The table cipher has no IV and skips start() and update().
 */
#include "tests/support/linepeer/PeerCipher.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace linepeer {

namespace {

struct MethodInfo {
    const char *name;
    const char *evpName; // null for table and the libsodium ciphers
    size_t keyLen;
    size_t ivLen;
};

// The table method must stay first, because methodInfo() falls back to entry 0 for unknown names.
const MethodInfo kMethods[] = {
    {"table", nullptr, 0, 0},           {"rc4-md5", "RC4", 16, 16},       {"salsa20", nullptr, 32, 8},
    {"chacha20", nullptr, 32, 8},       {"aes-256-cfb", "AES-256-CFB", 32, 16}, {"aes-192-cfb", "AES-192-CFB", 24, 16},
    {"aes-128-cfb", "AES-128-CFB", 16, 16}, {"bf-cfb", "BF-CFB", 16, 8},    {"cast5-cfb", "CAST5-CFB", 16, 8},
    {"des-cfb", "DES-CFB", 8, 8},       {"rc2-cfb", "RC2-CFB", 16, 8},    {"rc4", "RC4", 16, 0},
    {"seed-cfb", "SEED-CFB", 16, 16},
};

const MethodInfo &methodInfo(const std::string &name)
{
    for (const MethodInfo &m : kMethods)
        if (strcasecmp(m.name, name.c_str()) == 0)
            return m;
    return kMethods[0];
}

// Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so both
// are named here. The legacy provider holds old ciphers such as RC4 and Blowfish.
void loadProviders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
        if (sodium_init() < 0)
            abort();
    });
}

} // namespace

struct PeerCipher::Evp {
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
    ~Evp()
    {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
};

// Each round adds 16 bytes: a 24-byte key takes two rounds and drops the last 8 bytes. In the
// first round last is empty, so only the password is hashed.
std::vector<uint8_t> PeerCipher::deriveKey(const std::string &password, size_t keyLen)
{
    // D1 = MD5(password), Di = MD5(Di-1 + password); the key is the first keyLen bytes.
    std::vector<uint8_t> key;
    std::vector<uint8_t> last;
    while (key.size() < keyLen) {
        std::vector<uint8_t> input = last;
        input.insert(input.end(), password.begin(), password.end());
        uint8_t digest[MD5_DIGEST_LENGTH];
        EVP_Digest(input.data(), input.size(), digest, nullptr, EVP_md5(), nullptr);
        last.assign(digest, digest + sizeof(digest));
        key.insert(key.end(), last.begin(), last.end());
    }
    key.resize(keyLen);
    return key;
}

PeerCipher::PeerCipher(const std::string &method, const std::string &password)
{
    loadProviders();
    const MethodInfo &info = methodInfo(method);
    m_method = info.name;
    m_ivLen = info.ivLen;
    if (m_method == "table") {
        m_table = true;
        uint8_t digest[MD5_DIGEST_LENGTH];
        EVP_Digest(password.data(), password.size(), digest, nullptr, EVP_md5(), nullptr);
        uint64_t a = 0;
        // Reads the first 8 digest bytes as a little-endian number.
        for (int i = 7; i >= 0; --i)
            a = (a << 8) | digest[i];
        std::vector<int> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = i;
        // Each pass starts from the order the previous one left, and ties must keep that order, so
        // the sort has to be stable for both ends to reach the same table. Starting i at 1 keeps
        // the divisor above 0 for x = 0.
        for (uint64_t i = 1; i < 1024; ++i)
            std::stable_sort(t.begin(), t.end(), [&](int x, int y) { return a % (x + i) < a % (y + i); });
        for (int j = 0; j < 256; ++j) {
            m_encryptTable[j] = (uint8_t)t[j];
            // The inverse permutation: if t[0] is 7, byte 0 enciphers to 7 and m_decryptTable[7]
            // is 0.
            m_decryptTable[t[j]] = (uint8_t)j;
        }
        return;
    }
    m_key = deriveKey(password, info.keyLen);
    if (!info.evpName) {
        m_sodium = true;
        return;
    }
    m_evp = std::make_unique<Evp>();
    m_evp->cipher = EVP_CIPHER_fetch(nullptr, info.evpName, nullptr);
    m_evp->ctx = EVP_CIPHER_CTX_new();
    // The fetch gives null when no loaded provider has the cipher.
    m_usable = m_evp->cipher && m_evp->ctx;
}

PeerCipher::~PeerCipher() = default;

void PeerCipher::start(const uint8_t *iv, bool encrypting)
{
    m_iv.assign(iv, iv + m_ivLen);
    m_started = true;
    if (!m_evp || !m_usable)
        return;
    std::vector<uint8_t> key = m_key;
    // This method takes no IV in the cipher itself; the IV is mixed into the key as MD5(key + IV),
    // 32 bytes hashed to 16.
    if (m_method == "rc4-md5") {
        std::vector<uint8_t> material = m_key;
        material.insert(material.end(), m_iv.begin(), m_iv.end());
        key.resize(MD5_DIGEST_LENGTH);
        EVP_Digest(material.data(), material.size(), key.data(), nullptr, EVP_md5(), nullptr);
    }
    const uint8_t *cipherIv = (m_method == "rc4-md5" || m_ivLen == 0) ? nullptr : m_iv.data();
    // The order matters: the key length can be set only once the context has a cipher, and must be
    // set before the key is loaded.
    m_usable = EVP_CipherInit_ex(m_evp->ctx, m_evp->cipher, nullptr, nullptr, nullptr, encrypting ? 1 : 0)
               && EVP_CIPHER_CTX_set_key_length(m_evp->ctx, (int)key.size())
               && EVP_CipherInit_ex(m_evp->ctx, nullptr, nullptr, key.data(), cipherIv, encrypting ? 1 : 0);
}

void PeerCipher::update(const uint8_t *in, size_t len, uint8_t *out)
{
    if (m_table || len == 0)
        return;
    if (m_sodium) {
        // Keep one key stream across chunks: pad the front to the offset in the current block.
        m_scratch.resize(m_offset + len);
        memset(m_scratch.data(), 0, m_offset);
        memcpy(m_scratch.data() + m_offset, in, len);
        if (m_method == "salsa20")
            crypto_stream_salsa20_xor_ic(m_scratch.data(), m_scratch.data(), m_scratch.size(), m_iv.data(), m_counter,
                                         m_key.data());
        else
            crypto_stream_chacha20_xor_ic(m_scratch.data(), m_scratch.data(), m_scratch.size(), m_iv.data(),
                                          m_counter, m_key.data());
        memcpy(out, m_scratch.data() + m_offset, len);
        // The counter is in whole 64-byte blocks. After a first chunk of 100 bytes it is 1 and the
        // offset 36; a next chunk of 10 is processed behind 36 padding bytes and moves the offset
        // to 46.
        m_counter += (m_offset + len) / 64;
        m_offset = (m_offset + len) % 64;
        return;
    }
    int outLen = 0;
    if (!m_usable || !EVP_CipherUpdate(m_evp->ctx, out, &outLen, in, (int)len))
        m_usable = false;
}

void PeerCipher::encrypt(const uint8_t *data, size_t len, std::vector<uint8_t> &out)
{
    if (m_table) {
        size_t at = out.size();
        out.resize(at + len);
        for (size_t i = 0; i < len; ++i)
            out[at + i] = m_encryptTable[data[i]];
        return;
    }
    if (!m_started) {
        std::vector<uint8_t> iv = m_fixedIv;
        // A fixed IV of the wrong length is ignored in favour of a random one.
        if (iv.size() != m_ivLen) {
            iv.resize(m_ivLen);
            RAND_bytes(iv.data(), (int)m_ivLen);
        }
        start(iv.data(), true);
        out.insert(out.end(), iv.begin(), iv.end());
    }
    size_t at = out.size();
    out.resize(at + len);
    update(data, len, out.data() + at);
}

void PeerCipher::decrypt(const uint8_t *data, size_t len, std::vector<uint8_t> &out)
{
    if (m_table) {
        size_t at = out.size();
        out.resize(at + len);
        for (size_t i = 0; i < len; ++i)
            out[at + i] = m_decryptTable[data[i]];
        return;
    }
    if (!m_started) {
        // With a 16-byte IV and chunks of 10 and 20 bytes, the first call takes 10 and returns;
        // the second takes 6 and deciphers the other 14.
        size_t take = std::min(len, m_ivLen - m_iv.size());
        m_iv.insert(m_iv.end(), data, data + take);
        data += take;
        len -= take;
        if (m_iv.size() < m_ivLen)
            return;
        // start() assigns to m_iv from the pointer it is given, so it needs a copy and not m_iv's
        // own storage.
        std::vector<uint8_t> iv = m_iv;
        start(iv.data(), false);
    }
    size_t at = out.size();
    out.resize(at + len);
    update(data, len, out.data() + at);
}

} // namespace linepeer
