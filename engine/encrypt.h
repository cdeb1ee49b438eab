#pragma once

// Stream encipherment of the tunnelled connections: the byte-substitution table and twelve
// stream ciphers (OpenSSL by name, Salsa20/ChaCha20 from libsodium).
//
// Configuration and connections are separated so that settings can be replaced while
// connections are open:
//   - config_encryption() derives a `cipher_config` value from a password and a method name.
//     It is a plain value (no owned memory): copy it into an immutable settings snapshot.
//   - Each direction of each connection has its own `cipher_state`, created by
//     init_encryption() from a config. The state keeps a pointer to that config, so the
//     config must stay alive (and unchanged) as long as the state is used: keep it inside
//     the snapshot the connection holds.
//
// All functions return 0 on success and a negative value on failure, except send_encrypt()
// which returns what send() returns.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

enum {
    TABLE = 0,
    RC4_MD5 = 1,
    SALSA20 = 2,
    CHACHA20 = 3,
    AES_256_CFB = 4,
    AES_192_CFB = 5,
    AES_128_CFB = 6,
    BF_CFB = 7,
    CAST5_CFB = 8,
    DES_CFB = 9,
    RC2_CFB = 10,
    RC4 = 11,
    SEED_CFB = 12,
    CIPHER_NUM = 13
};

// Kind of a method: how its bytes are enciphered.
enum { CIPHER_KIND_TABLE = 0, CIPHER_KIND_OPENSSL = 1, CIPHER_KIND_SODIUM = 2 };

enum { MAX_KEY_LENGTH = 64, MAX_IV_LENGTH = 16 };

// Working buffer of send_encrypt(), IV included.
enum { SEND_ENCRYPT_BUF_SIZE = 4096 };

// Method names in table order; the index is the method number.
extern const char *const shadowsocks_encryption_names[CIPHER_NUM];
// IV length of each method, in bytes.
extern const int encryption_iv_len[CIPHER_NUM];

// The cipher parameters derived from one password and method. Trivially copyable.
struct cipher_config {
    int method;                  // index into shadowsocks_encryption_names
    int kind;                    // CIPHER_KIND_*
    int usable;                  // 0 when the method's cipher is missing: every state fails
    const EVP_CIPHER *cipher;    // kind 1 only; process-wide, never freed
    uint8_t key[MAX_KEY_LENGTH];
    int key_len;
    uint8_t encrypt_table[256];  // table method only
    uint8_t decrypt_table[256];
};

// One direction of one connection.
struct cipher_state {
    EVP_CIPHER_CTX *context;     // kind 1 only, made when the state starts (null before)
    uint8_t started;             // 0 not started, 1 started, 2 released
    uint8_t iv[MAX_IV_LENGTH];   // this direction's IV
    size_t room;                 // the method's IV length, set when started
    size_t offset;               // libsodium: bytes used of the current 64-byte block
    uint64_t counter;            // libsodium: index of the current 64-byte block
    uint8_t kind;                // the config's kind, taken at init
    uint8_t iv_have;             // deciphering: IV bytes gathered so far (an IV may arrive split)
    const cipher_config *config; // not owned; must outlive the state
};

// Scratch buffer record used when building service headers.
struct byte_buffer {
    size_t idx;
    size_t len;
    size_t capacity;
    char *data;
};

// Clears the record, allocates `size` bytes, sets the capacity; returns size (0 if the
// allocation failed, in which case data is null).
size_t balloc(byte_buffer *buffer, size_t size);
// Frees the data and clears index, length and capacity.
void bfree(byte_buffer *buffer);

// Derives the parameters for `method` (matched case-insensitively; an unknown name selects the
// table cipher) and `password` into *config. Loads OpenSSL's default and legacy providers and
// initialises libsodium on first use; thread-safe.
// Returns 0, or -1 when OpenSSL lacks the method's cipher: the message
// "_cipher is nil! \r\nThe %s doesn't supported!\r\n please chose anthor!" is printed on
// standard output and config->usable is 0 (states made from it refuse to work).
int config_encryption(cipher_config *config, const char *password, const char *method);

// Fresh, not started state for one direction (its OpenSSL context is made when it starts).
// Returns 0.
int init_encryption(cipher_state *state, const cipher_config *config);
// Releases the state's OpenSSL data. Safe to call once on any initialised state.
void cleanup_encryption(cipher_state *state);

// Enciphers `*len` bytes of `buf` in place. On the first call of a direction a random IV is
// made and put in front: `buf` must have room for *len + encryption_iv_len[method] bytes, and
// *len grows by the IV length. Returns -1 for a released or unusable state.
int encrypt_buf(cipher_state *state, char *buf, size_t *len);
// Deciphers `*len` bytes of `buf` in place. The first bytes of a direction are the peer's IV;
// they are taken out (the plain data moves to the start of buf and *len shrinks). An IV split
// over several chunks is gathered: a chunk holding only IV bytes leaves *len == 0.
// Returns -1 for a released or unusable state.
int decrypt_buf(cipher_state *state, char *buf, size_t *len);

// Copies the data into a working buffer of SEND_ENCRYPT_BUF_SIZE bytes, enciphers it there
// (*len becomes the enciphered length) and sends it. Returns send()'s result, or -1 with errno
// EMSGSIZE when the data (plus the IV of a first chunk) would not fit, or EINVAL when the state
// refuses to work.
ssize_t send_encrypt(cipher_state *state, int fd, const char *data, size_t *len, int flags);

// Starts a state with a given IV; direction 1 enciphers, 0 deciphers. Used by encrypt_buf and
// decrypt_buf with a random or received IV; tests use it to fix the IV. Returns -1 when OpenSSL
// refuses the key (the state is then released).
int init_cipher(cipher_state *state, const uint8_t *iv, int direction);

// Method index of a name (case-insensitive); the table cipher for an unknown name.
int encryption_method_index(const char *method);
