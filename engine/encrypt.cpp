/*
 * Derives cipher parameters from a password and method name, then enciphers or deciphers each
 * direction of a connection in place. config_encryption() fills a config once, init_encryption()
 * ties a state to it, and the first encrypt_buf() or decrypt_buf() call starts that state through
 * init_cipher(), with a random or a received IV. Later calls continue the same key stream, so
 * chunks must be processed in the order they travel. The table method bypasses this: it has no IV
 * and its states never start.
 */
#include "engine/encrypt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <sodium.h>

// The order must match the method enum and encryption_iv_len, as one index serves them all. Apart
// from the table, rc4-md5 and the two libsodium methods, these texts are also the names OpenSSL is
// asked for.
const char *const shadowsocks_encryption_names[CIPHER_NUM] = {
    "table",       "rc4-md5",     "salsa20",     "chacha20", "aes-256-cfb", "aes-192-cfb", "aes-128-cfb",
    "bf-cfb",      "cast5-cfb",   "des-cfb",     "rc2-cfb",  "rc4",         "seed-cfb",
};

// A length of 0 means that nothing is put in front of the first chunk. With aes-256-cfb, a first
// chunk of 100 bytes becomes 116.
const int encryption_iv_len[CIPHER_NUM] = {0, 16, 8, 8, 16, 16, 16, 8, 8, 8, 8, 0, 16};

namespace {

std::once_flag g_libraryOnce;
// Ciphers fetched once per process; the legacy ones need the legacy provider.
const EVP_CIPHER *g_ciphers[CIPHER_NUM];

void loadLibraries()
{
    // Loading any provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it has to be named beside "legacy".
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    if (sodium_init() < 0)
        fprintf(stderr, "sodium_init failed\n");
    // The table and libsodium slots stay null because those methods never use them. A failed fetch
    // also leaves null, which config_encryption() reports when that method is chosen.
    for (int i = RC4_MD5; i < CIPHER_NUM; ++i) {
        if (i == SALSA20 || i == CHACHA20)
            continue;
        // rc4-md5 is plain RC4 with a separate key for each direction; init_cipher() does the MD5
        // part.
        const char *name = i == RC4_MD5 ? "RC4" : shadowsocks_encryption_names[i];
        g_ciphers[i] = EVP_CIPHER_fetch(nullptr, name, nullptr);
    }
}

const EVP_CIPHER *aes256Cfb()
{
    static const EVP_CIPHER *cipher = EVP_aes_256_cfb();
    return cipher;
}

uint64_t passwordDigestWord(const char *password)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    EVP_Digest(password, strlen(password), digest, nullptr, EVP_md5(), nullptr);
    // Reads the first eight digest bytes as a little-endian number, whatever the byte order of the
    // machine: bytes 01 02 followed by six zeros give 0x0201, or 513.
    uint64_t a = 0;
    for (int i = 7; i >= 0; --i)
        a = (a << 8) | digest[i];
    return a;
}

// Stable merge sort of byte values by key[value].
void merge_sort(uint8_t *array, size_t size, const uint64_t *key, uint8_t *scratch)
{
    if (size < 2)
        return;
    // The left half gets the extra element: size 5 splits into 3 and 2. One scratch array serves
    // the whole recursion, because each call copies its result back before its caller merges.
    size_t left = size - size / 2;
    merge_sort(array, left, key, scratch);
    merge_sort(array + left, size - left, key, scratch);
    size_t i = 0, j = left, k = 0;
    // On equal keys <= takes the left element, which is what makes the sort stable. With < the
    // table would differ from the one a peer derives from the same password.
    while (i < left && j < size)
        scratch[k++] = key[array[i]] <= key[array[j]] ? array[i++] : array[j++];
    while (i < left)
        scratch[k++] = array[i++];
    while (j < size)
        scratch[k++] = array[j++];
    memcpy(array, scratch, size);
}

void get_table(cipher_config *config, const char *password)
{
    const uint64_t a = passwordDigestWord(password);
    uint8_t t[256];
    for (int x = 0; x < 256; ++x)
        t[x] = (uint8_t)x;
    uint64_t key[256];
    uint8_t scratch[256];
    // Each round sorts the order left by the round before, so neither the sequence of rounds nor
    // the stability may change. Keys belong to byte values, not positions. Starting at 1 keeps the
    // divisor above zero. With a = 10 and i = 1, values 0 to 4 get keys 0, 0, 1, 2, 0, so 0, 1 and
    // 4 keep their relative order.
    for (uint64_t i = 1; i < 1024; ++i) {
        for (int x = 0; x < 256; ++x)
            key[x] = a % ((uint64_t)x + i);
        merge_sort(t, 256, key, scratch);
    }
    // t stays a permutation of 0 to 255, so the inverse fills each slot once: if t[0] is 7, byte 0
    // is enciphered as 7 and decrypt_table[7] is 0.
    memcpy(config->encrypt_table, t, 256);
    for (int j = 0; j < 256; ++j)
        config->decrypt_table[t[j]] = (uint8_t)j;
}

void table_encrypt(const cipher_config *config, uint8_t *buf, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        buf[i] = config->encrypt_table[buf[i]];
}

void table_decrypt(const cipher_config *config, uint8_t *buf, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        buf[i] = config->decrypt_table[buf[i]];
}

// XOR with the key stream is its own inverse, so both directions use this call. counter is the
// index of the 64-byte block at which the stream begins.
int sodiumXor(int method, uint8_t *out, const uint8_t *in, size_t len, const uint8_t *iv, uint64_t counter,
              const uint8_t *key)
{
    if (method == SALSA20)
        return crypto_stream_salsa20_xor_ic(out, in, len, iv, counter, key);
    return crypto_stream_chacha20_xor_ic(out, in, len, iv, counter, key);
}

// Continues the key stream at (counter, offset). The rest of a partly used block is done
// through a 64-byte block so that the stream stays aligned; whole blocks run in place.
int sodiumUpdate(cipher_state *state, uint8_t *out, const uint8_t *in, size_t len)
{
    const cipher_config *config = state->config;
    size_t done = 0;
    // For example, with offset 10 and 100 bytes to do, 54 bytes finish the current block and
    // counter rises by one. The other 46 start the next block and leave offset at 46.
    if (state->offset > 0 && len > 0) {
        uint8_t block[64] = {0};
        size_t n = 64 - state->offset;
        if (n > len)
            n = len;
        // The bytes before offset are filler that brings the data to its place in the key stream;
        // their output is dropped.
        memcpy(block + state->offset, in, n);
        if (sodiumXor(config->method, block, block, state->offset + n, state->iv, state->counter, config->key) != 0)
            return -1;
        memcpy(out, block + state->offset, n);
        state->offset += n;
        if (state->offset == 64) {
            state->offset = 0;
            state->counter++;
        }
        done = n;
    }
    size_t rest = len - done;
    if (rest > 0) {
        if (sodiumXor(config->method, out + done, in + done, rest, state->iv, state->counter, config->key) != 0)
            return -1;
        state->counter += rest / 64;
        state->offset = rest % 64;
    }
    return 0;
}

int cipher_update(cipher_state *state, uint8_t *out, const uint8_t *in, size_t len)
{
    if (state->kind == CIPHER_KIND_SODIUM)
        return sodiumUpdate(state, out, in, len);
    // The OpenSSL methods here are stream or CFB modes: output length equals input length.
    size_t done = 0;
    while (done < len) {
        // EVP_CipherUpdate() takes its length as an int, so longer input goes through in pieces of
        // at most 1 GiB.
        int chunk = len - done > (1u << 30) ? (1 << 30) : (int)(len - done);
        int outLen = 0;
        if (!EVP_CipherUpdate(state->context, out + done, &outLen, in + done, chunk) || outLen != chunk)
            return -1;
        done += (size_t)chunk;
    }
    return 0;
}

bool stateUsable(const cipher_state *state)
{
    return state->started != 2 && state->config && state->config->usable;
}

} // namespace

size_t balloc(byte_buffer *buffer, size_t size)
{
    memset(buffer, 0, sizeof(*buffer));
    // A size of 0 still allocates one byte. Since the result is 0 both then and on failure, a
    // caller has to test data to tell them apart.
    buffer->data = (char *)malloc(size ? size : 1);
    if (!buffer->data)
        return 0;
    buffer->capacity = size;
    return size;
}

void bfree(byte_buffer *buffer)
{
    if (!buffer)
        return;
    buffer->idx = 0;
    buffer->len = 0;
    buffer->capacity = 0;
    free(buffer->data);
    buffer->data = nullptr;
}

int encryption_method_index(const char *method)
{
    if (!method)
        return TABLE;
    for (int i = 0; i < CIPHER_NUM; ++i)
        if (strcasecmp(method, shadowsocks_encryption_names[i]) == 0)
            return i;
    return TABLE;
}

int config_encryption(cipher_config *config, const char *password, const char *method)
{
    std::call_once(g_libraryOnce, loadLibraries);
    memset(config, 0, sizeof(*config));
    if (!password)
        password = "";
    config->method = encryption_method_index(method);
    config->usable = 1;

    if (config->method == TABLE) {
        config->kind = CIPHER_KIND_TABLE;
        get_table(config, password);
        return 0;
    }

    // EVP_BytesToKey() yields an IV as well, which is dropped: each direction uses the random IV
    // sent with its data.
    uint8_t iv[EVP_MAX_IV_LENGTH];
    if (config->method == SALSA20 || config->method == CHACHA20) {
        config->kind = CIPHER_KIND_SODIUM;
        // The AES-256 cipher only tells the derivation how long a key to make, 32 bytes; no AES is
        // performed for these methods. Both ends must use the same unsalted, single-round MD5
        // derivation to reach the same key.
        config->key_len = EVP_BytesToKey(aes256Cfb(), EVP_md5(), nullptr, (const unsigned char *)password,
                                         (int)strlen(password), 1, config->key, iv);
        return config->key_len == 32 ? 0 : (config->usable = 0, -1);
    }

    config->kind = CIPHER_KIND_OPENSSL;
    config->cipher = g_ciphers[config->method];
    if (!config->cipher) {
        const char *name = config->method == RC4_MD5 ? "RC4" : shadowsocks_encryption_names[config->method];
        printf("_cipher is nil! \r\nThe %s doesn't supported!\r\n please chose anthor!", name);
        fflush(stdout);
        config->usable = 0;
        return -1;
    }
    // The length is kept because init_cipher() has to set it on the context before it loads the
    // key.
    config->key_len = EVP_BytesToKey(config->cipher, EVP_md5(), nullptr, (const unsigned char *)password,
                                     (int)strlen(password), 1, config->key, iv);
    if (config->key_len <= 0) {
        config->usable = 0;
        return -1;
    }
    return 0;
}

int init_encryption(cipher_state *state, const cipher_config *config)
{
    memset(state, 0, sizeof(*state));
    state->config = config;
    state->kind = (uint8_t)config->kind;
    // The OpenSSL context is made when the direction starts (init_cipher): a direction that
    // never carries data costs no cipher memory.
    return 0;
}

void cleanup_encryption(cipher_state *state)
{
    if (state->context) {
        EVP_CIPHER_CTX_free(state->context);
        state->context = nullptr;
    }
    // A released state is refused by stateUsable(), so later calls return -1 instead of starting a
    // new stream in the middle of a connection.
    if (state->started == 1)
        state->started = 2;
}

int init_cipher(cipher_state *state, const uint8_t *iv, int direction)
{
    const cipher_config *config = state->config;
    const int ivLen = encryption_iv_len[config->method];
    state->started = 1;
    // encrypt_buf() and decrypt_buf() pass state->iv itself, and memcpy() must not be given
    // overlapping memory.
    if (iv != state->iv)
        memcpy(state->iv, iv, (size_t)ivLen);
    if (state->kind == CIPHER_KIND_SODIUM) {
        state->counter = 0;
        state->offset = 0;
    } else if (state->kind == CIPHER_KIND_OPENSSL) {
        if (!state->context)
            state->context = EVP_CIPHER_CTX_new();
        EVP_CIPHER_CTX *ctx = state->context;
        // The cipher is selected without a key first, because the key length must be settled
        // before the key is loaded by the second EVP_CipherInit_ex() below.
        if (!ctx || !EVP_CipherInit_ex(ctx, config->cipher, nullptr, nullptr, nullptr, direction)
            || !EVP_CIPHER_CTX_set_key_length(ctx, config->key_len)) {
            if (ctx)
                EVP_CIPHER_CTX_reset(ctx);
            state->started = 2;
            return -1;
        }
        EVP_CIPHER_CTX_set_padding(ctx, 1);
        const uint8_t *key = config->key;
        uint8_t md5Key[MD5_DIGEST_LENGTH];
        // RC4 takes no IV, so the IV is mixed into the key instead: MD5 over the 16 key bytes
        // followed by the 16 IV bytes. Each direction thus gets its own RC4 key from one password.
        if (config->method == RC4_MD5) {
            uint8_t material[32];
            memcpy(material, config->key, 16);
            memcpy(material + 16, state->iv, 16);
            EVP_Digest(material, sizeof(material), md5Key, nullptr, EVP_md5(), nullptr);
            key = md5Key;
        }
        const uint8_t *cipherIv = config->method == RC4_MD5 || ivLen == 0 ? nullptr : state->iv;
        if (!EVP_CipherInit_ex(ctx, nullptr, nullptr, key, cipherIv, direction)) {
            EVP_CIPHER_CTX_reset(ctx);
            state->started = 2;
            return -1;
        }
    }
    state->room = (size_t)ivLen;
    return 0;
}

int encrypt_buf(cipher_state *state, char *buf, size_t *len)
{
    if (!stateUsable(state))
        return -1;
    uint8_t *data = (uint8_t *)buf;
    // Tested before started, which stays 0 for the table method; the length never changes here.
    if (state->kind == CIPHER_KIND_TABLE) {
        table_encrypt(state->config, data, *len);
        return 0;
    }
    if (state->started == 1)
        return cipher_update(state, data, data, *len);

    const size_t ivLen = (size_t)encryption_iv_len[state->config->method];
    // A failure here leaves buf untouched and the state not started, so the next call tries again
    // with a new IV.
    if (ivLen > 0 && RAND_bytes(state->iv, (int)ivLen) != 1)
        return -1;
    if (init_cipher(state, state->iv, 1) != 0)
        return -1;
    // The data has to move before the IV is written over its old place, and memmove() is needed
    // because the two ranges can overlap. The IV travels unenciphered: 10 bytes under salsa20
    // become 8 IV bytes and 10 enciphered ones.
    memmove(data + ivLen, data, *len);
    memcpy(data, state->iv, ivLen);
    if (cipher_update(state, data + ivLen, data + ivLen, *len) != 0)
        return -1;
    *len += ivLen;
    return 0;
}

int decrypt_buf(cipher_state *state, char *buf, size_t *len)
{
    if (!stateUsable(state))
        return -1;
    uint8_t *data = (uint8_t *)buf;
    if (state->kind == CIPHER_KIND_TABLE) {
        table_decrypt(state->config, data, *len);
        return 0;
    }
    if (state->started == 1)
        return cipher_update(state, data, data, *len);

    const size_t ivLen = (size_t)encryption_iv_len[state->config->method];
    // With a 16-byte IV arriving in chunks of 10 and 20 bytes, the first call takes 10 and reports
    // length 0; the second takes 6 and deciphers the other 14. For rc4 nothing is missing, so the
    // state starts at once.
    size_t take = ivLen - state->iv_have;
    if (take > *len)
        take = *len;
    memcpy(state->iv + state->iv_have, data, take);
    state->iv_have = (uint8_t)(state->iv_have + take);
    size_t rest = *len - take;
    if (state->iv_have < ivLen) {
        *len = 0;
        return 0;
    }
    if (init_cipher(state, state->iv, 0) != 0)
        return -1;
    memmove(data, data + take, rest);
    *len = rest;
    return cipher_update(state, data, data, rest);
}

ssize_t send_encrypt(cipher_state *state, int fd, const char *data, size_t *len, int flags)
{
    char work[SEND_ENCRYPT_BUF_SIZE];
    // Only the first chunk of a direction grows by the IV.
    const bool addsIv = state->config && state->started == 0 && state->kind != CIPHER_KIND_TABLE;
    const size_t ivLen = addsIv ? (size_t)encryption_iv_len[state->config->method] : 0;
    // With a 16-byte IV the first chunk may hold 4080 bytes, later ones 4096.
    if (*len > sizeof(work) - ivLen) {
        errno = EMSGSIZE;
        return -1;
    }
    memcpy(work, data, *len);
    if (encrypt_buf(state, work, len) != 0) {
        errno = EINVAL;
        return -1;
    }
    // send() may accept fewer bytes than *len. The key stream has already passed the whole chunk,
    // so giving the same data to this function again would encipher it differently.
    return send(fd, work, *len, flags);
}
