#pragma once

// The cipher layer's own speed on one direction, 1,500-byte chunks enciphered in place.

namespace bench {

// 10^6 bytes per second of `method` over about `seconds`.
double cipherRate(const char *method, bool decrypt, double seconds);

} // namespace bench
