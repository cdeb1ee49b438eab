/*
 * Measures how fast one cipher direction works by running the same 1,500-byte buffer through it
 * until the time is up. The first call, which also deals with the IV, stays outside the timing; if
 * it fails the answer is -1. `seconds` must be above zero, because the rate divides by the time
 * the loop took.
 */
#include "bench/BenchCipher.h"

#include "engine/encrypt.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace bench {

double cipherRate(const char *method, bool decrypt, double seconds)
{
    cipher_config config;
    config_encryption(&config, "bench-password", method);
    cipher_state state;
    init_encryption(&state, &config);
    const size_t chunk = 1500;
    // The spare room holds the IV that comes on top of the first chunk.
    std::vector<char> buf(chunk + MAX_IV_LENGTH, 'x');
    // Start the direction first (a random IV out, or the peer's IV in).
    size_t len = decrypt ? chunk + (size_t)encryption_iv_len[config.method] : chunk;
    if ((decrypt ? decrypt_buf(&state, buf.data(), &len) : encrypt_buf(&state, buf.data(), &len)) != 0) {
        cleanup_encryption(&state);
        return -1;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    uint64_t bytes = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        // The clock is read once per 256 chunks (384,000 bytes), so that reading it hardly weighs
        // on the figure. The run may exceed `seconds` by part of a batch.
        for (int i = 0; i < 256; ++i) {
            // Set anew each time, as the call receives the length by pointer and may change it.
            len = chunk;
            if (decrypt)
                decrypt_buf(&state, buf.data(), &len);
            else
                encrypt_buf(&state, buf.data(), &len);
            bytes += chunk;
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    cleanup_encryption(&state);
    return (double)bytes / elapsed / 1e6;
}

} // namespace bench
