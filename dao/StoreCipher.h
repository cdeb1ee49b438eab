#pragma once

#include <optional>
#include <string>

// The encryption of everything the settings database keeps secret (the key-value rows, the event
// token): the text encryption under the first cipher triple, with the empty text kept empty.
class StoreCipher {
public:
    // "" for "", else the Base64 cipher text; none for bytes that are no UTF-8 text or when the
    // cipher fails, so a failure can never be stored as the empty text.
    static std::optional<std::string> encrypt(const std::string& text);

    // "" for "", else the plain text; none when the stored text does not decrypt.
    static std::optional<std::string> decrypt(const std::string& stored);
};
