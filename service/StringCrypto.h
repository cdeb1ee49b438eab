#pragma once

#include "service/CipherTriple.h"

#include <optional>
#include <string>

// Cipher, digest and encoding operations on UTF-8 texts. Stateless; safe on any thread.
class StringCrypto {
public:
    // The Base64 text of the encrypted UTF-8 bytes; none for the empty text or a cipher error.
    // Deterministic: one text under one triple always gives the same result.
    static std::optional<std::string> aes128EncryptString(const std::string& text, const std::string& key,
                                                          const std::string& iv, const std::string& salt);
    static std::optional<std::string> aes128EncryptString(const std::string& text, const CipherTriple& triple);

    // The text inside a Base64 cipher text; none when decoding, decryption or UTF-8 reading fails.
    static std::optional<std::string> aes128DecryptString(const std::string& base64, const std::string& key,
                                                          const std::string& iv, const std::string& salt);
    static std::optional<std::string> aes128DecryptString(const std::string& base64, const CipherTriple& triple);

    // MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
    static std::string md5Hash(const std::string& text);

    // Standard Base64 of the UTF-8 bytes.
    static std::string base64String(const std::string& text);

    // Percent form (upper-case hex of each UTF-8 byte) of everything but letters, digits and "-._~".
    // Separators such as "=" and "&" are escaped too, so apply it to single query values only.
    static std::string urlEncoded(const std::string& text);
};
