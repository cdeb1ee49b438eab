#pragma once

// The line server's side of the stream ciphers, written apart from the engine's cipher layer so
// that tests through the stand-in check the engine against a second implementation. One object
// enciphers or deciphers one direction.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace linepeer {

class PeerCipher {
public:
    // Every method name of the engine; an unknown name is the table cipher, as in the engine.
    PeerCipher(const std::string &method, const std::string &password);
    ~PeerCipher();
    PeerCipher(const PeerCipher &) = delete;
    PeerCipher &operator=(const PeerCipher &) = delete;

    bool usable() const { return m_usable; }
    size_t ivLength() const { return m_ivLen; }
    // Fixes the IV of the first encrypt() (tests against known answers); random otherwise.
    void setIv(const std::vector<uint8_t> &iv) { m_fixedIv = iv; }

    // Appends the enciphered bytes to `out`; the first call puts the IV in front.
    void encrypt(const uint8_t *data, size_t len, std::vector<uint8_t> &out);
    // Appends the deciphered bytes to `out`; the first IV-length bytes of the stream are the IV,
    // gathered over as many calls as they take.
    void decrypt(const uint8_t *data, size_t len, std::vector<uint8_t> &out);

    static std::vector<uint8_t> deriveKey(const std::string &password, size_t keyLen);

private:
    void start(const uint8_t *iv, bool encrypting);
    void update(const uint8_t *in, size_t len, uint8_t *out);

    std::string m_method;
    bool m_usable = true;
    size_t m_ivLen = 0;
    std::vector<uint8_t> m_key;
    std::vector<uint8_t> m_fixedIv;
    std::vector<uint8_t> m_iv;
    bool m_started = false;
    uint8_t m_encryptTable[256];
    uint8_t m_decryptTable[256];
    bool m_table = false;
    bool m_sodium = false;
    uint64_t m_counter = 0;
    size_t m_offset = 0;
    std::vector<uint8_t> m_scratch;
    struct Evp;
    std::unique_ptr<Evp> m_evp;
};

} // namespace linepeer
