#include "dao/StoreCipher.h"

#include "service/CipherTriple.h"
#include "service/StringCrypto.h"
#include "service/TextEncoding.h"

std::optional<std::string> StoreCipher::encrypt(const std::string& text) {
    if (text.empty())
        return std::string();
    // Bytes that are no UTF-8 text would decrypt to nothing; refuse them rather than store a row
    // that cannot be read back.
    if (!isValidUtf8(text))
        return std::nullopt;
    return StringCrypto::aes128EncryptString(text, firstCipherTriple());
}

std::optional<std::string> StoreCipher::decrypt(const std::string& stored) {
    if (stored.empty())
        return std::string();
    return StringCrypto::aes128DecryptString(stored, firstCipherTriple());
}
