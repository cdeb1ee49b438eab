#include "engine/local.h"

#include "engine/local_relay.h"
#include "engine/proxy_monitor.h"
#include "engine/utils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static int listenfd = -1;
static ev_io listen_ctx;
static ev_prepare reap_ctx; // frees closed records once the handlers of an iteration are done
// Held by the loop thread while the loop runs; never destroyed.
static std::mutex &ev_loop_lock = *new std::mutex;
// Clients taken per listener event.
enum { ACCEPT_BURST = 16 };

int create_and_bind(const char *port)
{
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo("127.0.0.1", port, &hints, &result) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *rp = result; rp; rp = rp->ai_next) {
        fd = socket(rp->ai_family, rp->ai_socktype, rp->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        utils_set_nodelay(fd);
        if (bind(fd, rp->ai_addr, rp->ai_addrlen) == 0)
            break;
        perror("bind");
        close(fd);
        fd = -1;
    }
    freeaddrinfo(result);
    return fd;
}

// Opens the upstream connection to the line's server for a new client. Answers 0, or -1 when
// the client has been closed.
static int connect_line_server(struct ev_loop *loop, server_conn *server)
{
    const local_config *config = server->config.get();
    sockaddr_storage addr;
    socklen_t addrLen;
    if (config->server_is_numeric) {
        addr = config->server_addr;
        addrLen = config->server_addr_len;
    } else if (utils_resolve(config->server.c_str(), config->remote_port.c_str(), AF_UNSPEC, &addr, &addrLen, 0)
               != 0) {
        close_and_free_server(loop, server);
        return -1;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        perror("socket");
        close_and_free_server(loop, server);
        return -1;
    }
    utils_set_nodelay(fd);
    remote_conn *remote = new_remote(fd, server->config);
    remote->server = server;
    server->remote = remote;
    // A failure shows when the connection is confirmed (getpeername). On loopback it is often
    // established before connect returns; then the writable event need not be awaited.
    connect(fd, (sockaddr *)&addr, addrLen);
    sockaddr_storage peer;
    socklen_t peerLen = sizeof(peer);
    if (getpeername(fd, (sockaddr *)&peer, &peerLen) == 0)
        on_remote_connected(loop, server, remote);
    else
        ev_io_start(loop, &remote->send_ctx.io);
    return 0;
}

void accept_cb(struct ev_loop *loop, ev_io *watcher, int)
{
    for (int i = 0; i < ACCEPT_BURST; ++i) {
        int fd = accept4(watcher->fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                perror("accept");
            return;
        }
        utils_set_nodelay(fd);
        std::shared_ptr<const local_config> config = local_config_current();
        if (!config) {
            close(fd);
            continue;
        }
        connect_line_server(loop, new_server(fd, std::move(config)));
    }
}

static void reap_cb(struct ev_loop *, ev_prepare *, int)
{
    local_reap_closed();
}

int local_main(void (*started)(void *), void *context)
{
    // Two first starts can race on two threads; only the one whose socket listens may publish it,
    // so the loser never clears the winner's listening socket.
    int fd = create_and_bind("1080");
    if (fd < 0)
        return 1;
    if (listen(fd, 128) < 0) {
        close(fd);
        return 1;
    }
    utils_set_nonblocking(fd);

    std::lock_guard loopLock(ev_loop_lock);
    listenfd = fd;
    proxy_monitor_set_reporter(qel_set_remote_code_to_userDefaults);
    proxy_monitor_init();
    local_config_start_rules();

    struct ev_loop *loop = ev_default_loop(0);
    ev_break(loop, EVBREAK_CANCEL);
    ev_io_init(&listen_ctx, accept_cb, listenfd, EV_READ);
    ev_io_start(loop, &listen_ctx);
    ev_prepare_init(&reap_ctx, reap_cb);
    ev_prepare_start(loop, &reap_ctx);

    if (started)
        started(context);
    ev_run(loop, 0);
    return 0;
}
