// Proxy auto-configuration for velmora's local SOCKS5 proxy on 127.0.0.1:1080.
// Local names and loopback, private and link-local addresses connect directly; everything else
// goes through the proxy, falling back to a direct connection while the proxy is not running.
// Only address literals are tested against the private ranges, so that no host name has to be
// resolved here (a lookup would be slow and would leak the name outside the tunnel).

var PROXY = "SOCKS5 127.0.0.1:1080; SOCKS 127.0.0.1:1080; DIRECT";

var PRIVATE_V4 = [
    ["0.0.0.0", "255.0.0.0"],
    ["10.0.0.0", "255.0.0.0"],
    ["100.64.0.0", "255.192.0.0"],
    ["127.0.0.0", "255.0.0.0"],
    ["169.254.0.0", "255.255.0.0"],
    ["172.16.0.0", "255.240.0.0"],
    ["192.168.0.0", "255.255.0.0"]
];

function isIPv4Literal(host) {
    return /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

function isLocalIPv6Literal(host) {
    var h = host.toLowerCase();
    return h == "::1" || h == "::" ||
        /^fe[89ab][0-9a-f]:/.test(h) ||     // link-local fe80::/10
        /^f[cd][0-9a-f]{2}:/.test(h);       // unique local fc00::/7
}

function FindProxyForURL(url, host) {
    if (host.charAt(0) == "[" && host.charAt(host.length - 1) == "]")
        host = host.substring(1, host.length - 1);
    var name = host.toLowerCase();

    // An IPv6 literal has no dots, so it is sorted out before the plain-name test.
    if (name.indexOf(":") >= 0)
        return isLocalIPv6Literal(name) ? "DIRECT" : PROXY;

    if (isPlainHostName(name) || name == "localhost" ||
        shExpMatch(name, "*.localhost") || shExpMatch(name, "*.local"))
        return "DIRECT";

    if (isIPv4Literal(name)) {
        for (var i = 0; i < PRIVATE_V4.length; i++) {
            if (isInNet(name, PRIVATE_V4[i][0], PRIVATE_V4[i][1]))
                return "DIRECT";
        }
        return PROXY;
    }

    return PROXY;
}
