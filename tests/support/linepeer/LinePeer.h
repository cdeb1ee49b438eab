#pragma once

// A stand-in of the service's line server on loopback, for the server types "shadowsocks" (0)
// and the service header types (1 "tamsok-ss", 2 any other): it deciphers what the engine sends,
// records the header it received, answers the chosen verdict and then relays to the requested
// target, to a fixed loopback port, or echoes.

#include "tests/support/linepeer/TcpServer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace linepeer {

struct LinePeerOptions {
    int serverType = 0;            // 0, 1 or 2 as the engine numbers them
    std::string method = "aes-256-cfb";
    std::string password = "secret";
    enum class Forward { Target, Echo, Fixed } forward = Forward::Echo;
    uint16_t fixedPort = 0;        // Forward::Fixed: every connection goes to 127.0.0.1:fixedPort
    uint8_t verdictStatus = 0;     // types 1 and 2: 0 accepted, 1 refused
    uint16_t verdictCode = 0;
    std::string dataWithVerdict;   // sent in the same chunk as an accepting verdict
    bool splitReplies = false;     // send the verdict byte by byte and the first IV in two pieces
    int verdictDelayMs = 0;        // types 1 and 2: wait this long after the header before answering
};

// What one connection sent before its data.
struct PeerRecord {
    std::vector<uint8_t> rawHeader; // types 1/2: the whole service header as received
    std::string text;               // types 1/2: the deciphered header text (host + credential)
    std::string host;               // the target host (the text before "|" for types 1/2)
    uint16_t port = 0;
    uint8_t addressType = 0;        // type 0: the address type of its address header
};

class LinePeer {
public:
    explicit LinePeer(LinePeerOptions options) : m_options(std::move(options)) {}
    ~LinePeer() { stop(); }

    bool start(uint16_t port = 0);
    void stop() { m_server.stop(); }
    uint16_t port() const { return m_server.port(); }
    int accepted() const { return m_server.accepted(); }

    // Changes the options used by connections accepted from now on.
    void setOptions(const LinePeerOptions &options);
    std::vector<PeerRecord> records();
    // Waits until `count` connections have sent their header.
    bool waitForRecords(size_t count, int milliseconds);

private:
    void serve(int fd);
    bool readShadowsocksHeader(int fd, class PeerCipher &decipher, PeerRecord &record, std::vector<uint8_t> &rest);
    bool readServiceHeader(int fd, class PeerCipher &decipher, PeerRecord &record);
    void record(const PeerRecord &record);

    LinePeerOptions options();

    TcpServer m_server;
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    LinePeerOptions m_options;
    std::vector<PeerRecord> m_records;
};

} // namespace linepeer
