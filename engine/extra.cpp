/*
 * Carries out the opening exchange of a tunnelled connection according to its server type. For the
 * two types that send a header, extra_on_remote_connect() sends host, credential text and port,
 * and extra_on_remote_recv() then holds back upstream bytes until the verdict is complete.
 * exchange_state records the progress from none through header sent to accepted, and
 * extra_need_ss_crypt() reads it to decide when a stream is enciphered. Direct connections skip
 * both steps.
 */
#include "engine/extra.h"

#include "engine/local.h"

#include <cstring>
#include <strings.h>
#include <sys/socket.h>

int remoteConfig_getRemoteServerTypeEnum(const char *server_type)
{
    // A null type is treated as empty text and so falls through to SERVER_TYPE_CHINANET, like any
    // unknown name.
    if (!server_type)
        server_type = "";
    if (strcasecmp(server_type, "shadowsocks") == 0)
        return SERVER_TYPE_SHADOWSOCKS;
    if (strcasecmp(server_type, "tamsok-ss") == 0 || strcasecmp(server_type, "TAMSOK") == 0)
        return SERVER_TYPE_TAMSOK;
    if (strcasecmp(server_type, "telecomsocks5") == 0 || strcasecmp(server_type, "DX_21CN") == 0)
        return SERVER_TYPE_TELECOM_SOCKS5;
    return SERVER_TYPE_CHINANET;
}

static bool sendsHeader(int type)
{
    return type == SERVER_TYPE_TAMSOK || type == SERVER_TYPE_CHINANET;
}

int extra_on_remote_connect(struct ev_loop *, remote_conn *remote)
{
    if (should_direct_remote(remote))
        return 0;
    if (remote->server_type == SERVER_TYPE_TELECOM_SOCKS5)
        return 1;
    // A partly sent header counts as failure: if 200 of 220 bytes go out, the state stays
    // EXCHANGE_NONE and the answer is -1.
    if (remote->exchange_state == EXCHANGE_NONE && sendsHeader(remote->server_type))
        return extra_send_chinanet_header(remote) > 0 && remote->exchange_state == EXCHANGE_HEADER_SENT ? 1 : -1;
    return 0;
}

ssize_t extra_build_chinanet_header(cipher_state *state, const char *host, const char *extra, uint16_t port,
                                    char *out)
{
    // The text goes to out + 3, with room behind it for the IV that the cipher puts in front.
    char *text = out + 3;
    size_t hostLen = strnlen(host, CHINANET_TEXT_MAX);
    // The host has priority and the extra text is cut to what remains: an 11-byte host leaves room
    // for 1488 bytes.
    size_t extraLen = strnlen(extra, CHINANET_TEXT_MAX - hostLen);
    memcpy(text, host, hostLen);
    memcpy(text + hostLen, extra, extraLen);
    size_t n = hostLen + extraLen;
    if (encrypt_buf(state, text, &n) != 0)
        return -1;
    out[0] = 0x03;
    // n now includes any IV and is written high byte first: 300 becomes 01 2c. The port can be
    // placed only now, because it follows the enciphered text.
    out[1] = (char)(n >> 8);
    out[2] = (char)(n & 0xff);
    out[3 + n] = (char)(port >> 8);
    out[4 + n] = (char)(port & 0xff);
    return (ssize_t)(n + 5);
}

ssize_t extra_send_chinanet_header(remote_conn *remote)
{
    if (remote->exchange_state != EXCHANGE_NONE)
        return 0;
    server_conn *server = remote->server;
    if (!server)
        return -1;
    char header[CHINANET_HEADER_MAX];
    // This starts e_ctx, so later data enciphered with it continues the same key stream and
    // carries no second IV.
    ssize_t len = extra_build_chinanet_header(&remote->e_ctx, server->target_host,
                                              remoteConfig_getRemoteServerExtra(remote), server->target_port, header);
    if (len < 0)
        return -1;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error result instead of a SIGPIPE
    // that could end the process.
    ssize_t sent = send(remote->fd, header, (size_t)len, MSG_NOSIGNAL);
    if (sent == len)
        remote->exchange_state = EXCHANGE_HEADER_SENT;
    return sent;
}

ssize_t extra_on_remote_recv(struct ev_loop *, remote_conn *remote, char *bytes, size_t length)
{
    if (should_direct_remote(remote))
        return (ssize_t)length;
    if (remote->server_type == SERVER_TYPE_TELECOM_SOCKS5)
        return 0;
    if (!sendsHeader(remote->server_type) || remote->exchange_state != EXCHANGE_HEADER_SENT)
        return (ssize_t)length;

    size_t take = sizeof(remote->verdict) - remote->verdict_len;
    if (take > length)
        take = length;
    memcpy(remote->verdict + remote->verdict_len, bytes, take);
    remote->verdict_len = (uint8_t)(remote->verdict_len + take);
    if (remote->verdict_len < sizeof(remote->verdict))
        return 0;

    int status = remote->verdict[0];
    int code = (remote->verdict[1] << 8) | remote->verdict[2];
    // Bytes 01 00 05 give -5, a refusal with code 5; 00 00 00 is acceptance.
    if (status == 1 && code >= 1 && code <= 600)
        return -code;
    if (status != 0 || code != 0)
        return EXTRA_VERDICT_INVALID;
    remote->exchange_state = EXCHANGE_ACCEPTED;
    // Payload that arrived behind the verdict moves to the front. A chunk that held nothing more
    // gives 0, the same answer as an unfinished verdict.
    memmove(bytes, bytes + take, length - take);
    return (ssize_t)(length - take);
}

int extra_need_ss_crypt(const remote_conn *remote)
{
    switch (remote->server_type) {
    case SERVER_TYPE_TELECOM_SOCKS5:
    case SERVER_TYPE_CHINANET:
        return 0;
    case SERVER_TYPE_TAMSOK:
        // The verdict arrives in the clear, so deciphering must not begin until it has been
        // accepted.
        return remote->exchange_state == EXCHANGE_ACCEPTED;
    default:
        return 1;
    }
}

int extra_translate_result(const remote_conn *remote, int result, int default_code)
{
    switch (remote->server_type) {
    case SERVER_TYPE_TAMSOK:
    case SERVER_TYPE_CHINANET:
    case SERVER_TYPE_TELECOM_SOCKS5:
        return -result;
    default:
        return default_code;
    }
}
