#pragma once

// Internals of the relay shared by its source files: the event callbacks of a connection and
// the helpers that move one chunk, keeping what a socket does not take.

#include "engine/local.h"

void server_recv_cb(struct ev_loop *loop, ev_io *watcher, int revents);
void server_send_cb(struct ev_loop *loop, ev_io *watcher, int revents);
void remote_recv_cb(struct ev_loop *loop, ev_io *watcher, int revents);
void remote_send_cb(struct ev_loop *loop, ev_io *watcher, int revents);

// The upstream connection is confirmed (its peer address is known): the client is read
// (again), after any bytes that waited for the connection have gone.
void on_remote_connected(struct ev_loop *loop, server_conn *server, remote_conn *remote);
// Closes the upstream, then the client (either may be null).
void local_close_both(struct ev_loop *loop, server_conn *server, remote_conn *remote);
// Frees the records closed since the last call; runs when no event handler is on the stack.
void local_reap_closed(void);

// Sends `len` bytes; what the socket does not take is copied into `pending`. Answers 0 when
// all went, 1 when some are pending, -1 on an error other than EAGAIN (errno set).
int local_send_or_keep(int fd, pending_buf *pending, const char *data, size_t len);
// Copies `len` bytes into `pending` (allocated for them); 1, or -1 without memory.
int local_keep(pending_buf *pending, const char *data, size_t len);
// Sends what is pending: 0 all sent (the buffer is released), 1 some left, -1 error.
int local_flush_pending(int fd, pending_buf *pending);
void local_release_pending(pending_buf *pending);
