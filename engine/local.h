#pragma once

// The SOCKS5 side of the engine: the listener on 127.0.0.1:1080 and, per accepted client, a
// `server_conn` with its upstream `remote_conn` (the line's server, or the destination itself
// for a direct connection), relayed with one pending chunk per direction.

#include "engine/encrypt.h"
#include "engine/local_config.h"

#include <cstddef>
#include <cstdint>
#include <ev.h>
#include <memory>

// A read takes at most this many bytes into the loop's one shared chunk buffer, whose rest
// leaves room for an IV. Large reads keep the system calls per byte few; a connection holds
// bytes of its own only while a socket does not take a whole chunk (one chunk per direction).
enum { RELAY_READ_SIZE = 32768, RELAY_BUF_SIZE = RELAY_READ_SIZE + 48 };
// Greeting and request bytes gathered while they arrive in pieces (a request is at most 262).
enum { HANDSHAKE_BUF_SIZE = 512 };
// Client stages.
enum { STAGE_GREETING = 0, STAGE_REQUEST = 1, STAGE_RELAY = 5 };

struct server_conn;
struct remote_conn;

struct io_watch {
    ev_io io; // first: a callback casts its watcher back to the io_watch
    int connected;
    void *owner;
};

// Bytes on their way to one socket, kept only while a send could not take them all.
struct pending_buf {
    char *data;   // the unsent rest of one chunk while something is pending, else null
    size_t idx;   // first unsent byte
    size_t len;   // bytes still to send
};

struct server_conn {
    int closed;
    int fd;
    pending_buf buf; // towards the client
    uint8_t stage;
    io_watch recv_ctx;
    io_watch send_ctx;
    remote_conn *remote;
    char *handshake;     // HANDSHAKE_BUF_SIZE bytes while a greeting/request is incomplete, or
    size_t hs_len;       // bytes sent after the request that wait for the relay to start
    size_t hs_idx;
    uint8_t request_handled; // the request has been taken; later bytes are data
    char target_host[256];
    uint16_t target_port;
    std::shared_ptr<const local_config> config; // the settings in force when accepted
    server_conn *next_free;
};

struct remote_conn {
    int closed;
    int fd;
    pending_buf buf; // towards the upstream
    io_watch recv_ctx;
    io_watch send_ctx;
    server_conn *server;
    cipher_state d_ctx; // upstream -> client
    cipher_state e_ctx; // client -> upstream
    int exchange_state; // 0 nothing sent, 1 header sent, 2 accepted
    int server_type;
    int direct;
    uint8_t verdict[3]; // a verdict arriving in pieces is gathered here
    uint8_t verdict_len;
    std::shared_ptr<const local_config> config;
    remote_conn *next_free;
};

server_conn *new_server(int fd, std::shared_ptr<const local_config> config);
remote_conn *new_remote(int fd, std::shared_ptr<const local_config> config);
// Stops both watchers and closes the socket at once; the record is freed after the current
// event handler has returned, so a closed record is never touched again. Null is ignored.
void close_and_free_server(struct ev_loop *loop, server_conn *server);
void close_and_free_remote(struct ev_loop *loop, remote_conn *remote);
// Ten bytes 05 rep 00 01 0.0.0.0 and the line server's port. Answers 0, or -1 when the code is
// not 0 or the reply was not sent whole: both connections are then closed.
int sendSocks5ConnectingReply(struct ev_loop *loop, server_conn *server, remote_conn *remote, uint8_t rep);
int should_direct_remote(const remote_conn *remote);
// The credential text the connection took when it was accepted.
const char *remoteConfig_getRemoteServerExtra(const remote_conn *remote);

void accept_cb(struct ev_loop *loop, ev_io *watcher, int revents);

// 0 after the loop has ended (it never does); 1 when the listener cannot be set up.
// `started` runs on the loop thread just before the loop.
int local_main(void (*started)(void *), void *context);
// A socket bound to 127.0.0.1 and `port`, or -1.
int create_and_bind(const char *port);
// Hands a status code (decimal text) to the status callback, on the calling thread.
void qel_set_remote_code_to_userDefaults(const char *code);
