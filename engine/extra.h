#pragma once

// The per-server-type steps of a tunnelled connection: the service's credential header, its
// 3-byte verdict, whether the stream is enciphered and how a refusal becomes a status code.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct ev_loop;
struct remote_conn;

enum {
    SERVER_TYPE_SHADOWSOCKS = 0,   // "shadowsocks"
    SERVER_TYPE_TAMSOK = 1,        // "tamsok-ss", "TAMSOK": the service's own type
    SERVER_TYPE_CHINANET = 2,      // any other text
    SERVER_TYPE_TELECOM_SOCKS5 = 4 // "telecomsocks5", "DX_21CN"
};

// Exchange states of a remote_conn.
enum { EXCHANGE_NONE = 0, EXCHANGE_HEADER_SENT = 1, EXCHANGE_ACCEPTED = 2 };

// Header text limit and the largest header (0x03, N, IV + text, port).
enum { CHINANET_TEXT_MAX = 1499, CHINANET_HEADER_MAX = 5 + 16 + CHINANET_TEXT_MAX };

// extra_on_remote_recv's answer for a verdict that is neither acceptance nor a refusal with a
// code from 1 to 600: the connection is closed, nothing is reported.
enum { EXTRA_VERDICT_INVALID = -100000 };

// The type number of a server type text (compared case-insensitively).
int remoteConfig_getRemoteServerTypeEnum(const char *server_type);

// 0: go ahead now; 1: the header was sent and the verdict is awaited; negative: the header
// could not be sent whole.
int extra_on_remote_connect(struct ev_loop *loop, remote_conn *remote);
// Sends the service header; the bytes sent, 0 when it was sent before, or negative.
ssize_t extra_send_chinanet_header(remote_conn *remote);
// Lays the header out in `out` (CHINANET_HEADER_MAX bytes), enciphering the text with `state`.
// Answers the header length, or -1 when the cipher refuses.
ssize_t extra_build_chinanet_header(struct cipher_state *state, const char *host, const char *extra, uint16_t port,
                                    char *out);
// Takes the verdict out of the upstream's bytes while one is awaited. Answers a negative
// refusal (-code), EXTRA_VERDICT_INVALID, or the number of bytes left at the start of `bytes`
// to pass on. A verdict split over several chunks is gathered (0 until it is whole).
ssize_t extra_on_remote_recv(struct ev_loop *loop, remote_conn *remote, char *bytes, size_t length);
// Whether the stream is enciphered now.
int extra_need_ss_crypt(const remote_conn *remote);
// The status code of a refusal.
int extra_translate_result(const remote_conn *remote, int result, int default_code);
