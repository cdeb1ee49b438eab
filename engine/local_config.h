#pragma once

// The engine's configuration store: the settings handed over by set_config, kept as one
// immutable snapshot that each accepted connection holds for its whole life.

#include "engine/encrypt.h"

#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>

// Capacity of each setting text, terminator included.
enum { SAVED_STR_LEN = 512 };

struct local_config {
    std::string server_type;
    std::string server;
    std::string remote_port;
    std::string password;
    std::string method;
    std::string extra;
    int server_type_enum = 0;       // the extra_ type number of server_type
    uint16_t remote_port_number = 0; // remote_port read as a number, for the SOCKS5 reply
    cipher_config cipher{};          // derived from password and method
    // The line server's address when `server` is a numeric address (no lookup per accept).
    int server_is_numeric = 0;
    sockaddr_storage server_addr{};
    socklen_t server_addr_len = 0;
};

// Guards the snapshot, the held rule text and the status callback while they are replaced or read.
extern std::mutex &config_lock;

// Replaces the configuration. Refuses it as a whole (answers -1, nothing changes) when any of
// the six texts is 512 bytes or longer. Null texts count as empty. The rule text is kept; once
// the loop has set up the rule engine it is loaded at once.
int set_config(const char *server_type, const char *server, const char *remote_port, const char *password,
               const char *method, const char *extra, const char *filter);

// The snapshot in force (null before the first configuration). Takes config_lock.
std::shared_ptr<const local_config> local_config_current(void);

// Called by the loop thread when it starts: sets up the rule engine and loads the held rule
// text into it; from then on every set_config loads its rule text at once.
void local_config_start_rules(void);
