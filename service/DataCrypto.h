#pragma once

#include "service/Bytes.h"
#include "service/CipherTriple.h"

#include <optional>
#include <string>

// Cipher, digest and Base64 operations on raw bytes, shared by the request packing and the stores.
// Stateless; safe on any thread.
class DataCrypto {
public:
    enum Operation { Encrypt = 0, Decrypt = 1 };

    // AES-256-CBC with PKCS#7 padding under the key PBKDF2-HMAC-SHA1(key text, first 16 bytes of the
    // salt text, 100 iterations, 32 bytes) and the first 16 bytes of the IV text. None for empty data,
    // an IV or salt text shorter than 16 bytes, or a cipher error (such as bad padding).
    static std::optional<Bytes> aes128Operation(const Bytes& data, int operation, const std::string& key,
                                                const std::string& iv, const std::string& salt);
    static std::optional<Bytes> aes128Encrypt(const Bytes& data, const std::string& key, const std::string& iv,
                                              const std::string& salt);
    static std::optional<Bytes> aes128Decrypt(const Bytes& data, const std::string& key, const std::string& iv,
                                              const std::string& salt);
    static std::optional<Bytes> aes128Encrypt(const Bytes& data, const CipherTriple& triple);
    static std::optional<Bytes> aes128Decrypt(const Bytes& data, const CipherTriple& triple);

    // The 32-byte key derived from a key text and a salt text; none for a salt shorter than 16 bytes.
    static std::optional<Bytes> deriveKey(const std::string& key, const std::string& salt);

    // MD5 digest as 32 lower-case hexadecimal digits.
    static std::string md5Hash(const Bytes& data);

    // Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
    static std::string base64Encoding(const Bytes& data);

    // The bytes of a standard Base64 text; none when the text is not well-formed Base64.
    static std::optional<Bytes> dataWithBase64EncodedString(const std::string& text);
};
