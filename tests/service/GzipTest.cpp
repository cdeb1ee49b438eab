/*
 * Checks that gzipped data unpacks to the same bytes, empty data included, and that unpacking
 * refuses damaged or cut input instead of returning a part of it.
 */
#include "service/Gzip.h"

#include <gtest/gtest.h>

TEST(GzipTest, RoundTripsAndWritesAGzipHeader) {
    const Bytes plain = bytesFromString(std::string(5000, 'a') + "{\"status\": 1}");
    auto packed = Gzip::gzipData(plain);
    ASSERT_TRUE(packed);
    // A gzip stream has at least a 10-byte header and an 8-byte trailer, which makes 18.
    ASSERT_GE(packed->size(), 18u);
    EXPECT_EQ((*packed)[0], 0x1f);
    EXPECT_EQ((*packed)[1], 0x8b);
    EXPECT_LT(packed->size(), plain.size());
    EXPECT_EQ(Gzip::gunzipData(*packed), plain);

    auto empty = Gzip::gzipData({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(Gzip::gunzipData(*empty), Bytes());
}

TEST(GzipTest, RefusesDamagedOrTruncatedStreams) {
    auto packed = Gzip::gzipData(bytesFromString(std::string(100000, 'x')));
    ASSERT_TRUE(packed);
    // Cuts the 8-byte trailer and one byte of compressed data; the next check leaves nothing but
    // the header.
    EXPECT_FALSE(Gzip::gunzipData(Bytes(packed->begin(), packed->end() - 9)));
    EXPECT_FALSE(Gzip::gunzipData(Bytes(packed->begin(), packed->begin() + 10)));
    EXPECT_FALSE(Gzip::gunzipData({}));
    EXPECT_FALSE(Gzip::gunzipData(bytesFromString("plain text, not a stream")));
}
