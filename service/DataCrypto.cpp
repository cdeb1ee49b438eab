/*
 * Encrypts, decrypts, hashes and converts byte buffers without keeping state between calls. Every
 * encrypt and decrypt overload ends in aes128Operation, which gets its key from deriveKey, sets up
 * an OpenSSL cipher context and runs the data through it in one pass. Failures come back as an
 * empty optional, or as an empty string from md5Hash, so callers have to test the result before
 * using it. The Base64 pair is independent of the cipher.
 */
#include "service/DataCrypto.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace {

constexpr int kKeyLength = 32;
constexpr int kBlockLength = 16;
constexpr int kSaltLength = 16;
constexpr int kIterations = 100;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Maps a Base64 digit to its value from 0 to 63, so 'b' gives 1 + 26 = 27. Everything else gives
// -1, "=" included, which the decoder then judges by its position.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<Bytes> DataCrypto::deriveKey(const std::string& key, const std::string& salt) {
    // The derivation below reads kSaltLength bytes whatever the size of the salt, so a shorter
    // text would be read past its end.
    if (salt.size() < kSaltLength)
        return std::nullopt;
    Bytes derived(kKeyLength);
    if (PKCS5_PBKDF2_HMAC_SHA1(key.data(), static_cast<int>(key.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()), kSaltLength, kIterations,
                               kKeyLength, derived.data()) != 1)
        return std::nullopt;
    return derived;
}

std::optional<Bytes> DataCrypto::aes128Operation(const Bytes& data, int operation, const std::string& key,
                                                 const std::string& iv, const std::string& salt) {
    // OpenSSL takes the IV as a bare pointer and reads 16 bytes from it, so the length is checked
    // here.
    if (data.empty() || iv.size() < kBlockLength || (operation != Encrypt && operation != Decrypt))
        return std::nullopt;
    std::optional<Bytes> derived = deriveKey(key, salt);
    if (!derived)
        return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, derived->data(),
                          reinterpret_cast<const unsigned char*>(iv.data()), operation == Encrypt ? 1 : 0) != 1)
        return std::nullopt;

    // Room for the input plus one block of padding.
    Bytes output(data.size() + kBlockLength);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    int finalWritten = 0;
    // The final call writes behind what the update wrote and adds or checks the padding: 5 bytes
    // encrypt to 16, and 16 bytes to 32. When decrypting, input whose length is not a multiple of
    // 16 fails here.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1)
        return std::nullopt;
    // Cuts the unused tail: 5 bytes of input had a buffer of 21.
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

std::optional<Bytes> DataCrypto::aes128Encrypt(const Bytes& data, const std::string& key, const std::string& iv,
                                               const std::string& salt) {
    return aes128Operation(data, Encrypt, key, iv, salt);
}

std::optional<Bytes> DataCrypto::aes128Decrypt(const Bytes& data, const std::string& key, const std::string& iv,
                                               const std::string& salt) {
    return aes128Operation(data, Decrypt, key, iv, salt);
}

std::optional<Bytes> DataCrypto::aes128Encrypt(const Bytes& data, const CipherTriple& triple) {
    return aes128Operation(data, Encrypt, triple.key, triple.iv, triple.salt);
}

std::optional<Bytes> DataCrypto::aes128Decrypt(const Bytes& data, const CipherTriple& triple) {
    return aes128Operation(data, Decrypt, triple.key, triple.iv, triple.salt);
}

std::string DataCrypto::md5Hash(const Bytes& data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

std::string DataCrypto::base64Encoding(const Bytes& data) {
    std::string text;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes make 24 bits, read from the top as four 6-bit indexes: 4D 61 6E gives 19,
        // 22, 5 and 46, which is TWFu.
        const std::uint32_t group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        // One or two bytes left over are filled up with zero bits: 4D alone gives TQ==, and 4D 61
        // gives TWE=.
        const std::uint32_t group = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<Bytes> DataCrypto::dataWithBase64EncodedString(const std::string& text) {
    // An empty text passes this test and yields empty bytes, not none.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    Bytes data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int value = base64Value(c);
            // With padding 1, as in TWE=, only k = 3 may hold "="; with padding 2, as in TQ==, k =
            // 2 and k = 3 may. The zero put in its place just keeps the shifts aligned.
            if (value < 0) {
                // "=" may only fill the padding positions of the final group.
                if (c != '=' || !last || k < 4 - padding)
                    return std::nullopt;
                value = 0;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Padding stands for bytes that do not exist, so TQ== yields one byte and TWE= two.
        data.push_back(static_cast<std::uint8_t>(group >> 16));
        if (!last || padding < 2)
            data.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!last || padding < 1)
            data.push_back(static_cast<std::uint8_t>(group));
    }
    return data;
}
