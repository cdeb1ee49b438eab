#include "engine/local_relay.h"

#include "engine/extra.h"
#include "engine/local_rules.h"
#include "engine/local_socks5.h"
#include "engine/proxy_monitor.h"
#include "engine/utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Reads of the loop thread land here and are enciphered or deciphered in place; only bytes a
// socket does not take are copied into a connection's own pending buffer.
static char g_chunk[RELAY_BUF_SIZE];
// Chunks one handler relays before it lets other connections run.
enum { RELAY_BURST = 16 };

static bool wouldBlock(void)
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

static server_conn *serverOf(ev_io *watcher)
{
    return (server_conn *)((io_watch *)watcher)->owner;
}

static remote_conn *remoteOf(ev_io *watcher)
{
    return (remote_conn *)((io_watch *)watcher)->owner;
}

// One read from either side. Answers the bytes read, or 0 when there is nothing more to read
// this turn: the socket would block, or the peer ended or failed and both sides are closed.
static ssize_t relay_recv(struct ev_loop *loop, server_conn *server, remote_conn *remote, int fd, char *into,
                          size_t room, const char *what)
{
    ssize_t n = recv(fd, into, room, 0);
    if (n > 0)
        return n;
    if (n < 0 && wouldBlock())
        return 0;
    if (n < 0)
        perror(what);
    local_close_both(loop, server, remote);
    return 0;
}

// A writable event of either side. Answers 0 when all that waited for `fd` has gone and
// `writer` is stopped, 1 while some still waits, -1 when both sides have been closed.
static int relay_flush(struct ev_loop *loop, server_conn *server, remote_conn *remote, int fd,
                       pending_buf *pending, ev_io *writer)
{
    if (pending->len == 0) {
        local_close_both(loop, server, remote);
        return -1;
    }
    int rc = local_flush_pending(fd, pending);
    if (rc < 0) {
        perror("send");
        local_close_both(loop, server, remote);
        return -1;
    }
    if (rc == 1)
        return 1;
    ev_io_stop(loop, writer);
    return 0;
}

// One chunk towards the upstream, enciphered when the stream is; `data` has room for an IV.
// Answers 0 sent, 1 pending (the client's reader waits), -1 closed.
static int relay_to_remote(struct ev_loop *loop, server_conn *server, remote_conn *remote, char *data, size_t len)
{
    if (!remote->direct && extra_need_ss_crypt(remote) && encrypt_buf(&remote->e_ctx, data, &len) != 0) {
        local_close_both(loop, server, remote);
        return -1;
    }
    // A direct connection still being made keeps the bytes until it is confirmed.
    int rc = remote->send_ctx.connected ? local_send_or_keep(remote->fd, &remote->buf, data, len)
                                        : local_keep(&remote->buf, data, len);
    if (rc < 0) {
        perror("send");
        local_close_both(loop, server, remote);
        return -1;
    }
    if (rc == 1) {
        ev_io_stop(loop, &server->recv_ctx.io);
        ev_io_start(loop, &remote->send_ctx.io);
    }
    return rc;
}

// One chunk towards the client, deciphered when the stream is. Answers 0, 1 pending, -1 closed.
static int relay_to_client(struct ev_loop *loop, server_conn *server, remote_conn *remote, char *data, size_t len)
{
    if (!remote->direct && extra_need_ss_crypt(remote) && decrypt_buf(&remote->d_ctx, data, &len) != 0) {
        local_close_both(loop, server, remote);
        return -1;
    }
    if (len == 0) // only IV bytes so far
        return 0;
    int rc = local_send_or_keep(server->fd, &server->buf, data, len);
    if (rc < 0) {
        perror("send");
        local_close_both(loop, server, remote);
        return -1;
    }
    if (rc == 1) {
        ev_io_stop(loop, &remote->recv_ctx.io);
        ev_io_start(loop, &server->send_ctx.io);
    }
    return rc;
}

// Bytes the client sent behind its request go to the upstream once the relay has begun.
static int forward_early_data(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    if (!server->handshake)
        return 0;
    size_t len = server->hs_len - server->hs_idx;
    memcpy(g_chunk, server->handshake + server->hs_idx, len); // len <= HANDSHAKE_BUF_SIZE < sizeof(g_chunk)
    free(server->handshake);
    server->handshake = nullptr;
    server->hs_len = server->hs_idx = 0;
    return len > 0 ? relay_to_remote(loop, server, remote, g_chunk, len) : 0;
}

// Replaces the line server's connection by one to the destination itself. Answers the new
// upstream, or null when the client has been closed.
static remote_conn *open_direct(struct ev_loop *loop, server_conn *server, remote_conn *line)
{
    close_and_free_remote(loop, line);
    char port[8];
    snprintf(port, sizeof(port), "%u", (unsigned)server->target_port);
    sockaddr_storage addr;
    socklen_t addrLen;
    int fd = -1;
    if (utils_resolve(server->target_host, port, AF_INET, &addr, &addrLen, 1) != 0
        || (fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) < 0) {
        close_and_free_server(loop, server);
        return nullptr;
    }
    utils_set_nodelay(fd);
    remote_conn *remote = new_remote(fd, server->config);
    cleanup_encryption(&remote->d_ctx); // no cipher on a direct connection
    cleanup_encryption(&remote->e_ctx);
    remote->direct = 1;
    remote->server = server;
    server->remote = remote;
    if (connect(fd, (sockaddr *)&addr, addrLen) < 0 && errno != EINPROGRESS) {
        local_close_both(loop, server, remote);
        return nullptr;
    }
    ev_io_stop(loop, &server->recv_ctx.io);
    ev_io_start(loop, &remote->send_ctx.io);
    return remote;
}

// The CONNECT request: the rule decision, then the path to the destination. The request's
// bytes (the address header of type 0 among them) are in `data`.
static void handle_request(struct ev_loop *loop, server_conn *server, remote_conn *remote,
                           const socks5_request *request, const char *data)
{
    server->request_handled = 1;
    utils_copy_text(server->target_host, sizeof(server->target_host), request->host, strlen(request->host));
    server->target_port = request->port;

    int op = local_rules_decide(server->target_host);
    if (op & LOCAL_OP_REJECT) {
        sendSocks5ConnectingReply(loop, server, remote, 4);
        return;
    }
    if (op & LOCAL_OP_DIRECT) {
        remote = open_direct(loop, server, remote);
        if (!remote)
            return;
    }

    if (remote->direct) {
        server->stage = STAGE_RELAY;
        if (sendSocks5ConnectingReply(loop, server, remote, 0) != 0)
            return;
    } else if (remote->server_type == SERVER_TYPE_SHADOWSOCKS) {
        size_t len = request->addr_len;
        ssize_t sent = send_encrypt(&remote->e_ctx, remote->fd, data + request->addr_off, &len, MSG_NOSIGNAL);
        if (sent < 0 || (size_t)sent != len) {
            local_close_both(loop, server, remote);
            return;
        }
        server->stage = STAGE_RELAY;
        if (sendSocks5ConnectingReply(loop, server, remote, 0) != 0)
            return;
    } else {
        int rc = extra_on_remote_connect(loop, remote);
        if (rc < 0) {
            local_close_both(loop, server, remote);
            return;
        }
        if (rc == 0) {
            server->stage = STAGE_RELAY;
            if (sendSocks5ConnectingReply(loop, server, remote, 0) != 0)
                return;
        }
        // Otherwise the verdict is awaited; what the client sends meanwhile waits with it.
    }
    ev_io_start(loop, &remote->recv_ctx.io);
    if (server->stage == STAGE_RELAY && remote->send_ctx.connected)
        forward_early_data(loop, server, remote);
}

// Works through the greeting and request gathered so far in data[0, len). Bytes that do not
// complete a message yet, or that follow the request, are kept in the handshake buffer.
static void handle_handshake(struct ev_loop *loop, server_conn *server, remote_conn *remote, char *data, size_t len)
{
    const uint8_t *bytes = (const uint8_t *)data;
    size_t used = 0;
    if (server->stage == STAGE_GREETING) {
        size_t greeting = socks5_greeting_length(bytes, len);
        if (greeting > 0) {
            static const char noAuth[2] = {0x05, 0x00};
            if (send(server->fd, noAuth, sizeof(noAuth), MSG_NOSIGNAL) != (ssize_t)sizeof(noAuth)) {
                local_close_both(loop, server, remote);
                return;
            }
            server->stage = STAGE_REQUEST;
            used = greeting;
        }
    }
    socks5_request request;
    int requestLen = SOCKS5_INCOMPLETE;
    if (server->stage == STAGE_REQUEST && used < len) {
        requestLen = socks5_parse_request(bytes + used, len - used, &request);
        if (requestLen == SOCKS5_BAD_COMMAND) {
            sendSocks5ConnectingReply(loop, server, remote, 7);
            return;
        }
        if (requestLen == SOCKS5_BAD_ADDRESS_TYPE) {
            local_close_both(loop, server, remote);
            return;
        }
    }
    size_t keepFrom = requestLen > 0 ? used + (size_t)requestLen : used;
    size_t keep = len - keepFrom;
    if (keep > 0) {
        if (!server->handshake && !(server->handshake = (char *)malloc(HANDSHAKE_BUF_SIZE))) {
            local_close_both(loop, server, remote);
            return;
        }
        memmove(server->handshake, data + keepFrom, keep); // keep <= HANDSHAKE_BUF_SIZE (see reads)
        server->hs_idx = 0;
        server->hs_len = keep;
    } else if (server->handshake) {
        free(server->handshake);
        server->handshake = nullptr;
        server->hs_idx = server->hs_len = 0;
    }
    if (requestLen > 0)
        handle_request(loop, server, remote, &request, data + used);
}

static void server_recv_handshake(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    // A message that came in pieces is completed inside the handshake buffer, whose size bounds
    // the read; otherwise the read goes to the shared chunk.
    char *into = server->handshake ? server->handshake + server->hs_len : g_chunk;
    size_t room = server->handshake ? (size_t)HANDSHAKE_BUF_SIZE - server->hs_len : (size_t)HANDSHAKE_BUF_SIZE;
    if (room == 0) { // no greeting or request is this long
        local_close_both(loop, server, remote);
        return;
    }
    ssize_t n = relay_recv(loop, server, remote, server->fd, into, room, "server recv");
    if (n == 0)
        return;
    if (server->handshake) {
        server->hs_len += (size_t)n;
        // handle_handshake rewrites the buffer from its start, so work on a copy.
        size_t len = server->hs_len;
        memcpy(g_chunk, server->handshake, len);
        handle_handshake(loop, server, remote, g_chunk, len);
    } else {
        handle_handshake(loop, server, remote, g_chunk, (size_t)n);
    }
}

// Bytes the client sends after its request while the verdict is awaited are kept for the
// relay; when the handshake buffer is full, the client is not read until the verdict.
static void server_recv_early(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    if (!server->handshake) {
        if (!(server->handshake = (char *)malloc(HANDSHAKE_BUF_SIZE))) {
            local_close_both(loop, server, remote);
            return;
        }
        server->hs_idx = server->hs_len = 0;
    }
    if (server->hs_len == HANDSHAKE_BUF_SIZE) {
        ev_io_stop(loop, &server->recv_ctx.io);
        return;
    }
    ssize_t n = relay_recv(loop, server, remote, server->fd, server->handshake + server->hs_len,
                           HANDSHAKE_BUF_SIZE - server->hs_len, "server recv");
    if (n > 0)
        server->hs_len += (size_t)n;
}

void server_recv_cb(struct ev_loop *loop, ev_io *watcher, int)
{
    server_conn *server = serverOf(watcher);
    remote_conn *remote = server->remote;
    if (!remote) {
        close_and_free_server(loop, server);
        return;
    }
    if (server->stage != STAGE_RELAY) {
        if (server->request_handled)
            server_recv_early(loop, server, remote);
        else
            server_recv_handshake(loop, server, remote);
        return;
    }
    for (int i = 0; i < RELAY_BURST; ++i) {
        ssize_t n = relay_recv(loop, server, remote, server->fd, g_chunk, RELAY_READ_SIZE, "server recv");
        if (n == 0)
            return;
        if (relay_to_remote(loop, server, remote, g_chunk, (size_t)n) != 0 || n < RELAY_READ_SIZE)
            return;
    }
}

void server_send_cb(struct ev_loop *loop, ev_io *watcher, int)
{
    server_conn *server = serverOf(watcher);
    remote_conn *remote = server->remote;
    if (relay_flush(loop, server, remote, server->fd, &server->buf, &server->send_ctx.io) != 0)
        return;
    if (!remote)
        close_and_free_server(loop, server);
    else
        ev_io_start(loop, &remote->recv_ctx.io);
}

// The verdict accepted: the reply goes out, then the relay runs both ways.
static int start_after_verdict(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    server->stage = STAGE_RELAY;
    if (sendSocks5ConnectingReply(loop, server, remote, 0) != 0)
        return -1;
    ev_io_start(loop, &remote->recv_ctx.io);
    ev_io_start(loop, &server->recv_ctx.io);
    return 0;
}

void remote_recv_cb(struct ev_loop *loop, ev_io *watcher, int)
{
    remote_conn *remote = remoteOf(watcher);
    server_conn *server = remote->server;
    if (!server) {
        close_and_free_remote(loop, remote);
        return;
    }
    for (int i = 0; i < RELAY_BURST; ++i) {
        ssize_t n = relay_recv(loop, server, remote, remote->fd, g_chunk, RELAY_READ_SIZE, "remote recv");
        if (n == 0)
            return;
        const bool awaitingVerdict = remote->exchange_state == EXCHANGE_HEADER_SENT;
        ssize_t left = extra_on_remote_recv(loop, remote, g_chunk, (size_t)n);
        if (left == EXTRA_VERDICT_INVALID) {
            local_close_both(loop, server, remote);
            return;
        }
        if (left < 0) {
            proxy_monitor_set_status("defaults", extra_translate_result(remote, (int)left, 1));
            local_close_both(loop, server, remote);
            return;
        }
        const bool accepted = awaitingVerdict && remote->exchange_state == EXCHANGE_ACCEPTED;
        if (accepted && start_after_verdict(loop, server, remote) != 0)
            return;
        int toClient = left > 0 ? relay_to_client(loop, server, remote, g_chunk, (size_t)left) : 0;
        if (toClient < 0)
            return;
        // The client's bytes that waited for the verdict go even while the bytes behind the verdict
        // are still pending towards the client: nothing else would send them. This reuses the
        // chunk buffer, whose bytes for the client have been sent or copied by now.
        if (accepted && forward_early_data(loop, server, remote) != 0)
            return;
        if (toClient != 0 || remote->closed || n < RELAY_READ_SIZE)
            return;
    }
}

void on_remote_connected(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    remote->send_ctx.connected = 1;
    if (!server) {
        close_and_free_remote(loop, remote);
        return;
    }
    if (remote->buf.len > 0) {
        ev_io_start(loop, &remote->send_ctx.io); // flushed by the following writable events
        return;
    }
    ev_io_stop(loop, &remote->send_ctx.io);
    if (server->stage == STAGE_RELAY && forward_early_data(loop, server, remote) != 0)
        return;
    ev_io_start(loop, &server->recv_ctx.io);
    // What the client sent while it waited is usually there already: take it now rather than
    // after another turn of the loop.
    server_recv_cb(loop, &server->recv_ctx.io, EV_READ);
}

void remote_send_cb(struct ev_loop *loop, ev_io *watcher, int)
{
    remote_conn *remote = remoteOf(watcher);
    server_conn *server = remote->server;
    if (!remote->send_ctx.connected) {
        sockaddr_storage peer;
        socklen_t peerLen = sizeof(peer);
        if (getpeername(remote->fd, (sockaddr *)&peer, &peerLen) < 0) {
            perror("getpeername");
            local_close_both(loop, server, remote);
            return;
        }
        on_remote_connected(loop, server, remote);
        return;
    }
    if (relay_flush(loop, server, remote, remote->fd, &remote->buf, &remote->send_ctx.io) != 0)
        return;
    if (!server)
        close_and_free_remote(loop, remote);
    else
        ev_io_start(loop, &server->recv_ctx.io);
}
