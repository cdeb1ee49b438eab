/*
 * Holds the engine's settings as one shared snapshot that is replaced whole, together with its own
 * copy of the rule text. set_config builds a new snapshot and swaps it in under config_lock;
 * connections holding the old one keep it alive until they let go. Rule text that arrives before
 * local_config_start_rules has run is only stored, and that call then loads the latest copy.
 */
#include "engine/local_config.h"

#include "engine/extra.h"
#include "engine/local_rules.h"
#include "engine/utils.h"

#include <cstdlib>
#include <cstring>

// Never destroyed: the loop thread may still use them while the process exits.
std::mutex &config_lock = *new std::mutex;
static std::shared_ptr<const local_config> &g_config = *new std::shared_ptr<const local_config>;
static std::string *g_filter = nullptr; // the engine's own copy of the rule text
static bool g_rulesStarted = false;

static const char *orEmpty(const char *text)
{
    return text ? text : "";
}

static bool fits(const char *text)
{
    // The terminator needs a place too: 511 bytes fit, 512 do not. The rule text is not checked
    // against this limit.
    return strlen(text) < SAVED_STR_LEN;
}

static void resolveNumericServer(local_config *config)
{
    char *end = nullptr;
    const char *port = config->remote_port.c_str();
    long number = strtol(port, &end, 10);
    // The whole text must be a number: "80a" stops at the "a" and "" yields no digits. Both leave
    // server_is_numeric at 0, so the server is looked up for each new client.
    bool decimalPort = end != port && *end == '\0' && number >= 0 && number <= 65535;
    uint32_t ipv4;
    if (!decimalPort || !utils_parse_ipv4(config->server.c_str(), &ipv4))
        return;
    utils_resolve(config->server.c_str(), port, AF_UNSPEC, &config->server_addr, &config->server_addr_len, 1);
    config->server_is_numeric = 1;
}

int set_config(const char *server_type, const char *server, const char *remote_port, const char *password,
               const char *method, const char *extra, const char *filter)
{
    server_type = orEmpty(server_type);
    server = orEmpty(server);
    remote_port = orEmpty(remote_port);
    password = orEmpty(password);
    method = orEmpty(method);
    extra = orEmpty(extra);
    if (!fits(server) || !fits(remote_port) || !fits(password) || !fits(method) || !fits(server_type)
        || !fits(extra))
        return -1;

    auto config = std::make_shared<local_config>();
    config->server_type = server_type;
    config->server = server;
    config->remote_port = remote_port;
    config->password = password;
    config->method = method;
    config->extra = extra;
    config->server_type_enum = remoteConfig_getRemoteServerTypeEnum(server_type);
    config->remote_port_number = (uint16_t)atoi(remote_port);
    resolveNumericServer(config.get());
    // An unusable method leaves config->cipher.usable at 0: its connections are closed.
    config_encryption(&config->cipher, password, method);

    // The snapshot is built before the lock is taken, so an accept waits only for the swap and the
    // rule load.
    std::lock_guard lock(config_lock);
    g_config = std::move(config);
    delete g_filter;
    g_filter = new std::string(orEmpty(filter));
    // Loading under the lock keeps rules and snapshot in the same order when two calls race. The
    // mutex is not recursive, so the loader must not take config_lock again.
    if (g_rulesStarted)
        local_rules_load(g_filter->c_str());
    return 0;
}

std::shared_ptr<const local_config> local_config_current(void)
{
    std::lock_guard lock(config_lock);
    return g_config;
}

void local_config_start_rules(void)
{
    std::lock_guard lock(config_lock);
    if (g_rulesStarted)
        return;
    local_rules_init();
    local_rules_load(g_filter ? g_filter->c_str() : "");
    g_rulesStarted = true;
}
