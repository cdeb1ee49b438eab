/*
 * Measures a greeting and decodes a request from the bytes gathered so far, keeping no state
 * between calls, so a call can simply be repeated with a longer buffer.
 */
#include "engine/local_socks5.h"

#include <arpa/inet.h>
#include <cstring>

enum { ATYP_IPV4 = 1, ATYP_DOMAIN = 3, CMD_CONNECT = 1 };

size_t socks5_greeting_length(const uint8_t *data, size_t len)
{
    if (len < 2)
        return 0;
    size_t need = 2 + (size_t)data[1];
    return len >= need ? need : 0;
}

int socks5_parse_request(const uint8_t *data, size_t len, socks5_request *request)
{
    if (len < 2)
        return SOCKS5_INCOMPLETE;
    // Checked on two bytes already, so an unsupported command is refused without waiting for the
    // address.
    if (data[1] != CMD_CONNECT)
        return SOCKS5_BAD_COMMAND;
    if (len < 4)
        return SOCKS5_INCOMPLETE;
    size_t need;
    if (data[3] == ATYP_IPV4) {
        need = 4 + 4 + 2;
        if (len < need)
            return SOCKS5_INCOMPLETE;
        inet_ntop(AF_INET, data + 4, request->host, sizeof(request->host));
    } else if (data[3] == ATYP_DOMAIN) {
        if (len < 5)
            return SOCKS5_INCOMPLETE;
        size_t nameLen = data[4];
        // For "example.com" this is 5 + 11 + 2 = 18 bytes, which makes addr_len 15.
        need = 5 + nameLen + 2;
        if (len < need)
            return SOCKS5_INCOMPLETE;
        memcpy(request->host, data + 5, nameLen); // nameLen <= 255 < sizeof(host)
        request->host[nameLen] = '\0';
    } else {
        return SOCKS5_BAD_ADDRESS_TYPE;
    }
    // The port arrives high byte first: 0x01 0xBB gives 443.
    request->port = (uint16_t)((data[need - 2] << 8) | data[need - 1]);
    request->addr_off = 3;
    request->addr_len = need - 3;
    return (int)need;
}
