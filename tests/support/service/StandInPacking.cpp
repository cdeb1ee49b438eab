/*
 * Packs and unpacks message bodies. Packing runs the text through optional gzip, AES-256-CBC and
 * Base64, and unpacking undoes these steps in reverse order. The `compressed` flag selects both
 * the gzip step and the set of cipher settings, so the two sides must agree on it. A failing step
 * surfaces as an empty optional, which pack() turns into an empty string.
 */
#include "tests/support/service/StandInPacking.h"

#include "platform/Bundle.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <vector>

namespace testsupport::standinpacking {
namespace {

using Bytes = std::vector<unsigned char>;

struct Triple {
    std::string key, iv, salt;
};

Triple tripleFor(bool compressed) {
    auto& bundle = platform::Bundle::mainBundle();
    const std::string prefix = compressed ? "FirstCipher" : "SecondCipher";
    return {bundle.setting(prefix + "Key"), bundle.setting(prefix + "IV"), bundle.setting(prefix + "Salt")};
}

std::optional<Bytes> crypt(const Bytes& input, const Triple& triple, bool encrypt) {
    // CBC needs a 16-byte IV, and exactly 16 salt bytes are passed on below, so shorter settings
    // are refused before anything is read past their end. Longer ones are accepted and their tail
    // is ignored.
    if (input.empty() || triple.iv.size() < 16 || triple.salt.size() < 16)
        return std::nullopt;
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC_SHA1(triple.key.data(), static_cast<int>(triple.key.size()),
                               reinterpret_cast<const unsigned char*>(triple.salt.data()), 16, 100, 32, key) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so one spare block is enough: 20 bytes encrypt to 32, and 32
    // encrypt to 48.
    Bytes out(input.size() + 16);
    int written = 0, finalWritten = 0;
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key,
                                reinterpret_cast<const unsigned char*>(triple.iv.data()), encrypt ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &written, input.data(), static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + written, &finalWritten) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

std::string base64Encode(const Bytes& data) {
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. Four bytes need 8 + 1, and the resize then drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    Bytes out(text.size() / 4 * 3);
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields n = 3, and taking off the two
    // "=" leaves the single real byte.
    size_t padding = (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

// windowBits 15 + 16 writes gzip; 15 + 32 reads gzip or zlib.
std::optional<Bytes> zlibTransform(const Bytes& input, bool deflateIt) {
    z_stream stream{};
    int rc = deflateIt ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY)
                       : inflateInit2(&stream, 15 + 32);
    if (rc != Z_OK)
        return std::nullopt;
    Bytes out;
    unsigned char chunk[16384];
    stream.next_in = const_cast<unsigned char*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        rc = deflateIt ? deflate(&stream, Z_FINISH) : inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            break;
        // Keeps just the part of the chunk that was filled; 40000 bytes of output arrive as 16384,
        // 16384 and 7232.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        // Input that stops before the stream's end can make no more progress; without this exit
        // the loop would never finish. The check after the loop then reports it as a failure.
        if (!deflateIt && rc == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    } while (rc != Z_STREAM_END);
    deflateIt ? deflateEnd(&stream) : inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

std::string pack(const std::string& jsonText, bool compressed) {
    Bytes plain(jsonText.begin(), jsonText.end());
    if (compressed) {
        auto zipped = zlibTransform(plain, true);
        if (!zipped)
            return "";
        plain = *zipped;
    }
    // Empty text fails here in the uncompressed mode, since crypt() refuses empty input; in the
    // compressed mode the gzip header and trailer make it non-empty.
    auto cipher = crypt(plain, tripleFor(compressed), true);
    return cipher ? base64Encode(*cipher) : "";
}

std::optional<std::string> unpack(const std::string& body, bool compressed) {
    auto cipher = base64Decode(body);
    if (!cipher)
        return std::nullopt;
    auto plain = crypt(*cipher, tripleFor(compressed), false);
    if (!plain)
        return std::nullopt;
    if (compressed) {
        // Inflating also checks the gzip checksum, so damaged data is rejected here.
        plain = zlibTransform(*plain, false);
        if (!plain)
            return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

} // namespace testsupport::standinpacking
