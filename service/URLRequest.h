#pragma once

#include "service/Bytes.h"

#include <map>
#include <optional>
#include <string>

// A changeable HTTP request before it is handed to the network layer.
struct URLRequest {
    std::string url;
    std::string httpMethod = "GET";
    std::optional<Bytes> httpBody;
    // Seconds the exchange may stay idle before it fails.
    double timeoutInterval = 60;
    // Load from the server even when a cached answer exists.
    bool ignoresCachedData = false;
    std::map<std::string, std::string> allHTTPHeaderFields;
};
