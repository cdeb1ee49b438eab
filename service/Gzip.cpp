/*
 * Compresses and expands whole buffers with zlib, keeping nothing between calls. Both methods
 * refuse more than UINT_MAX bytes because zlib counts its input in a uInt, end the stream on every
 * path after a successful init, and return data only if zlib reported the end of the stream.
 */
#include "service/Gzip.h"

#include <zlib.h>

#include <array>
#include <climits>

namespace {

// zlib's window bits: +16 writes a gzip header, +32 detects a gzip or zlib header when reading.
constexpr int kWindowBits = 15;
constexpr int kGzipWrapper = 16;
constexpr int kAutoDetectWrapper = 32;
constexpr int kMemoryLevel = 8;

} // namespace

std::optional<Bytes> Gzip::gzipData(const Bytes& data) {
    if (data.size() > UINT_MAX)
        return std::nullopt;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits + kGzipWrapper, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH can complete without a loop.
    Bytes output(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    output.resize(produced);
    return output;
}

std::optional<Bytes> Gzip::gunzipData(const Bytes& data) {
    if (data.empty() || data.size() > UINT_MAX)
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, kWindowBits + kAutoDetectWrapper) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());

    Bytes output;
    std::array<Bytef, 16384> chunk{};
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        // Appends only the filled part of the chunk: with avail_out at 384 that is 16000 bytes.
        output.insert(output.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        // No progress with input left means the stream is cut short.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    inflateEnd(&stream);
    // Bytes after the end of the first stream are ignored. Any other outcome, such as damaged
    // data, discards the output collected so far.
    if (result != Z_STREAM_END)
        return std::nullopt;
    return output;
}
