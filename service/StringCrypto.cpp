/*
 * Carries texts through DataCrypto, which works on bytes. Encryption goes from text to bytes to
 * cipher to Base64; decryption walks the same path backwards and ends with a UTF-8 check. A
 * failing step ends the chain with nullopt, and the CipherTriple overloads only unpack their
 * fields into the longer forms.
 */
#include "service/StringCrypto.h"

#include "service/DataCrypto.h"
#include "service/TextEncoding.h"

std::optional<std::string> StringCrypto::aes128EncryptString(const std::string& text, const std::string& key,
                                                             const std::string& iv, const std::string& salt) {
    if (text.empty())
        return std::nullopt;
    std::optional<Bytes> encrypted = DataCrypto::aes128Encrypt(bytesFromString(text), key, iv, salt);
    if (!encrypted)
        return std::nullopt;
    return DataCrypto::base64Encoding(*encrypted);
}

std::optional<std::string> StringCrypto::aes128EncryptString(const std::string& text, const CipherTriple& triple) {
    return aes128EncryptString(text, triple.key, triple.iv, triple.salt);
}

std::optional<std::string> StringCrypto::aes128DecryptString(const std::string& base64, const std::string& key,
                                                             const std::string& iv, const std::string& salt) {
    std::optional<Bytes> encrypted = DataCrypto::dataWithBase64EncodedString(base64);
    if (!encrypted)
        return std::nullopt;
    std::optional<Bytes> plain = DataCrypto::aes128Decrypt(*encrypted, key, iv, salt);
    if (!plain)
        return std::nullopt;
    std::string text = stringFromBytes(*plain);
    // Decryption can succeed and still yield bytes that form no text, so they are checked before a
    // caller gets them as a string.
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

std::optional<std::string> StringCrypto::aes128DecryptString(const std::string& base64, const CipherTriple& triple) {
    return aes128DecryptString(base64, triple.key, triple.iv, triple.salt);
}

std::string StringCrypto::md5Hash(const std::string& text) {
    return DataCrypto::md5Hash(bytesFromString(text));
}

std::string StringCrypto::base64String(const std::string& text) {
    return DataCrypto::base64Encoding(bytesFromString(text));
}

// Explicit ASCII ranges keep the answer independent of the locale.
static bool staysInUrl(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string StringCrypto::urlEncoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // In the worst case each byte becomes three characters, so the appends below never reallocate.
    escaped.reserve(text.size() * 3);
    for (const char ch : text) {
        // char may be signed: byte 0xE9 would then be negative and index outside kHex. As unsigned
        // it splits into 0xE and 0x9 and gives "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (staysInUrl(c)) {
            escaped.push_back(ch);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[c >> 4]);
            escaped.push_back(kHex[c & 0x0F]);
        }
    }
    return escaped;
}
