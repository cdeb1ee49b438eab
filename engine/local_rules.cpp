/*
 * Decides what the relay does with a destination by asking the host rules first and resolving the
 * name only when they leave it open.
 */
#include "engine/local_rules.h"

#include "engine/rule.h"
#include "engine/utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>

void local_rules_init(void)
{
    im_init();
}

void local_rules_load(const char *text)
{
    im_loadConfig(text);
}

int local_rules_decide(const char *host)
{
    int op = im_get_domain_operation_no_default(host);
    if (op != LOCAL_OP_NONE)
        return op;
    // No host rule decided: the destination's first IPv4 address may (blocking lookup).
    sockaddr_storage addr;
    socklen_t addrLen;
    // Nothing resolved and no host rule decided above, so this second query normally yields the
    // default.
    if (utils_resolve(host, "0", AF_INET, &addr, &addrLen, 1) != 0)
        return im_get_domain_operation(host);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &((const sockaddr_in *)&addr)->sin_addr, text, sizeof(text));
    return im_get_ip_operation(text);
}
