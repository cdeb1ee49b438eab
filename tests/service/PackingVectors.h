/*
 * Loads the shared vector file on first use and keeps it for the whole run. The helpers turn its
 * entries into cipher triples and turn computed bytes into hex, so results can be compared with
 * the text in the file.
 */
#pragma once

#include "service/CipherTriple.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

// The known-answer vectors of the packing layer, made with independent implementations.
inline const nlohmann::json& packingVectors() {
    static const nlohmann::json vectors = [] {
        std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/vectors/packing.json");
        // With exceptions off, a missing or broken file gives a discarded value instead of a
        // throw, so callers check is_object() first.
        return nlohmann::json::parse(in, nullptr, false);
    }();
    return vectors;
}

inline CipherTriple vectorTriple(const std::string& name) {
    // The JSON is const, so a lookup cannot add a missing name: it has to exist in the file.
    const nlohmann::json& triple = packingVectors()["triples"][name];
    return CipherTriple{triple["key"].get<std::string>(), triple["iv"].get<std::string>(),
                        triple["salt"].get<std::string>()};
}

inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : bytes) {
        // High half first, so 0x1f becomes "1f".
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0F]);
    }
    return hex;
}
