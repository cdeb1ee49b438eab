#pragma once

#include "service/Bytes.h"

#include <optional>

// gzip framing for the compressed service bodies (zlib underneath).
class Gzip {
public:
    // An RFC 1952 gzip stream at zlib's default level; none on a zlib error.
    static std::optional<Bytes> gzipData(const Bytes& data);

    // The content of one complete gzip or zlib stream; none for empty, damaged or truncated input.
    static std::optional<Bytes> gunzipData(const Bytes& data);
};
