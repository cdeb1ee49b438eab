#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Raw bytes of a message body, a cipher text or a digest input.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesFromString(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string stringFromBytes(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
