/*
 * Creates, closes and frees the two records of a relayed connection, and sends bytes with a
 * fallback buffer for what a socket does not take. Closing happens in two steps: the close
 * functions stop the watchers, release the socket and buffers and put the record on a list, and
 * local_reap_closed deletes it later. Handlers can therefore still read a record's closed flag
 * after a helper has closed it. The lists have no lock and belong to the thread that runs the
 * loop.
 */
#include "engine/local_relay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

// Closed records wait here until the current event handler has returned.
static server_conn *g_closedServers = nullptr;
static remote_conn *g_closedRemotes = nullptr;

static void init_watch(io_watch *watch, void *owner, void (*cb)(struct ev_loop *, ev_io *, int), int fd, int events)
{
    // The watcher is only prepared here; the caller starts it when its event is wanted.
    ev_io_init(&watch->io, cb, fd, events);
    watch->connected = 0;
    watch->owner = owner;
}

server_conn *new_server(int fd, std::shared_ptr<const local_config> config)
{
    // The braces zero the plain fields, so closed, remote and handshake start out as 0 or null,
    // which the close functions rely on.
    server_conn *server = new server_conn{};
    server->fd = fd;
    server->stage = STAGE_GREETING;
    server->config = std::move(config);
    init_watch(&server->recv_ctx, server, server_recv_cb, fd, EV_READ);
    init_watch(&server->send_ctx, server, server_send_cb, fd, EV_WRITE);
    return server;
}

remote_conn *new_remote(int fd, std::shared_ptr<const local_config> config)
{
    remote_conn *remote = new remote_conn{};
    remote->fd = fd;
    // This must come before the lines below, which read the settings through remote->config; the
    // parameter is empty after the move.
    remote->config = std::move(config);
    remote->server_type = remote->config->server_type_enum;
    init_encryption(&remote->d_ctx, &remote->config->cipher);
    init_encryption(&remote->e_ctx, &remote->config->cipher);
    init_watch(&remote->recv_ctx, remote, remote_recv_cb, fd, EV_READ);
    init_watch(&remote->send_ctx, remote, remote_send_cb, fd, EV_WRITE);
    return remote;
}

void local_release_pending(pending_buf *pending)
{
    free(pending->data);
    pending->data = nullptr;
    pending->idx = 0;
    pending->len = 0;
}

void close_and_free_server(struct ev_loop *loop, server_conn *server)
{
    // A second close does nothing, which keeps the descriptor from being closed twice and the
    // record from entering the list twice.
    if (!server || server->closed)
        return;
    server->closed = 1;
    // libev needs a watcher stopped before its descriptor is closed, since the number can be
    // reused at once.
    ev_io_stop(loop, &server->recv_ctx.io);
    ev_io_stop(loop, &server->send_ctx.io);
    close(server->fd);
    if (server->remote) {
        // The upstream stays open but loses its link; its next event finds no server and closes
        // it.
        server->remote->server = nullptr;
        server->remote = nullptr;
    }
    local_release_pending(&server->buf);
    free(server->handshake);
    server->handshake = nullptr;
    server->next_free = g_closedServers;
    g_closedServers = server;
}

void close_and_free_remote(struct ev_loop *loop, remote_conn *remote)
{
    if (!remote || remote->closed)
        return;
    remote->closed = 1;
    ev_io_stop(loop, &remote->recv_ctx.io);
    ev_io_stop(loop, &remote->send_ctx.io);
    close(remote->fd);
    if (remote->server) {
        remote->server->remote = nullptr;
        remote->server = nullptr;
    }
    local_release_pending(&remote->buf);
    cleanup_encryption(&remote->d_ctx);
    cleanup_encryption(&remote->e_ctx);
    remote->next_free = g_closedRemotes;
    g_closedRemotes = remote;
}

void local_close_both(struct ev_loop *loop, server_conn *server, remote_conn *remote)
{
    close_and_free_remote(loop, remote);
    close_and_free_server(loop, server);
}

void local_reap_closed(void)
{
    while (g_closedServers) {
        server_conn *next = g_closedServers->next_free;
        delete g_closedServers;
        g_closedServers = next;
    }
    while (g_closedRemotes) {
        remote_conn *next = g_closedRemotes->next_free;
        delete g_closedRemotes;
        g_closedRemotes = next;
    }
}

int local_keep(pending_buf *pending, const char *data, size_t len)
{
    // The old buffer is freed first, so data must not point into it.
    local_release_pending(pending);
    // Asking for at least one byte lets a null result mean failure alone, even for len 0.
    pending->data = (char *)malloc(len > 0 ? len : 1);
    if (!pending->data) {
        errno = ENOMEM;
        return -1;
    }
    memcpy(pending->data, data, len);
    pending->idx = 0;
    pending->len = len;
    return 1;
}

int local_send_or_keep(int fd, pending_buf *pending, const char *data, size_t len)
{
    ssize_t sent = send(fd, data, len, MSG_NOSIGNAL);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        sent = 0;
    }
    // If 20000 of 32768 bytes are taken, the other 12768 are copied and the answer is 1; the
    // caller then waits for a writable event.
    if ((size_t)sent == len)
        return 0;
    return local_keep(pending, data + sent, len - (size_t)sent);
}

int local_flush_pending(int fd, pending_buf *pending)
{
    ssize_t sent = send(fd, pending->data + pending->idx, pending->len, MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : -1;
    // idx and len move in opposite directions, so their sum stays the size of the kept chunk. With
    // 12768 waiting and 5000 sent, idx is 5000 and len 7768.
    pending->idx += (size_t)sent;
    pending->len -= (size_t)sent;
    if (pending->len > 0)
        return 1;
    local_release_pending(pending);
    return 0;
}

int should_direct_remote(const remote_conn *remote)
{
    return remote->direct;
}

const char *remoteConfig_getRemoteServerExtra(const remote_conn *remote)
{
    // The pointer is valid while the record holds its snapshot, even if set_config has replaced
    // the current one.
    return remote->config->extra.c_str();
}

int sendSocks5ConnectingReply(struct ev_loop *loop, server_conn *server, remote_conn *remote, uint8_t rep)
{
    uint16_t port = server->config->remote_port_number;
    // The port goes out high byte first: 8388 is 0x20C4, sent as 0x20 and 0xC4.
    const uint8_t reply[10] = {0x05, rep, 0x00, 0x01, 0, 0, 0, 0, (uint8_t)(port >> 8), (uint8_t)(port & 0xff)};
    ssize_t sent = send(server->fd, reply, sizeof(reply), MSG_NOSIGNAL);
    // A refusal is sent before the close, so the client can still learn the code. After -1 the
    // caller must not use either connection further.
    if (rep != 0 || sent != (ssize_t)sizeof(reply)) {
        local_close_both(loop, server, remote);
        return -1;
    }
    return 0;
}
