#pragma once

// How the loopback HTTP stand-ins read a request head and name a status. Header-only, so that
// test_support and service_standin share it without either linking the other.

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testsupport::http {

// The request line and header lines of one request.
struct RequestHead {
    std::string method;
    std::string target;                         // as sent: the path and any "?" query
    std::map<std::string, std::string> headers; // names in lower case, the last of a name kept
    std::size_t contentLength = 0;              // 0 without a Content-Length header
};

inline std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline std::string trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// Splits "<method> <target> HTTP/1.1" and the header lines of `head`, the text before the blank
// line. None when the request line has fewer than three parts.
inline std::optional<RequestHead> parseRequestHead(const std::string& head) {
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::size_t firstSpace = requestLine.find(' ');
    std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return std::nullopt;
    RequestHead parsed;
    parsed.method = requestLine.substr(0, firstSpace);
    parsed.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (position < head.size()) {
        std::size_t end = head.find("\r\n", position);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(position, end - position);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = lowerCase(trimmed(line.substr(0, colon)));
            std::string value = trimmed(line.substr(colon + 1));
            if (name == "content-length")
                parsed.contentLength = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
            parsed.headers[name] = std::move(value);
        }
        position = end + 2;
    }
    return parsed;
}

inline const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 499:
        return "Client Closed Request";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace testsupport::http
