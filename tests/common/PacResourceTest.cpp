// The bundled proxy auto-configuration file: "proxy.pac.gz" must be the gzip of the readable
// "proxy.pac" kept beside it, so that an edit of one without the other is caught.
#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Unpacks in pieces of up to 4096 bytes: 10000 bytes of output arrive as 4096, 4096 and 1808.
// Truncated input leaves inflate() unable to progress, which ends the loop with a status other
// than Z_STREAM_END and gives nullopt.
std::optional<std::string> gunzip(const std::string& compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) // 16: expect a gzip header
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what inflate() left unused, so only the filled part is appended.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    // Bytes left after the end of the stream also count as a failure.
    bool complete = status == Z_STREAM_END && stream.avail_in == 0;
    // Runs before either return, so the zlib state is freed on failure too.
    inflateEnd(&stream);
    if (!complete)
        return std::nullopt;
    return out;
}

TEST(PacResourceTest, CompressedResourceIsThePlainFile) {
    const platform::Bundle& bundle = platform::Bundle::mainBundle();
    std::optional<std::string> compressedPath = bundle.pathForResource("proxy", "pac.gz");
    std::optional<std::string> plainPath = bundle.pathForResource("proxy", "pac");
    ASSERT_TRUE(compressedPath);
    ASSERT_TRUE(plainPath);

    std::optional<std::string> unpacked = gunzip(readFile(*compressedPath));
    ASSERT_TRUE(unpacked) << "proxy.pac.gz is not a complete gzip stream";
    EXPECT_EQ(*unpacked, readFile(*plainPath));
}

TEST(PacResourceTest, PlainFileSendsTrafficThroughTheLocalProxy) {
    std::optional<std::string> plainPath = platform::Bundle::mainBundle().pathForResource("proxy", "pac");
    ASSERT_TRUE(plainPath);
    const std::string pac = readFile(*plainPath);
    EXPECT_NE(pac.find("function FindProxyForURL(url, host)"), std::string::npos);
    // The match is exact, quotes and spacing included. A browser tries the entries from left to
    // right, so DIRECT must stay last as the fallback.
    EXPECT_NE(pac.find("\"SOCKS5 127.0.0.1:1080; SOCKS 127.0.0.1:1080; DIRECT\""), std::string::npos);
}

} // namespace
