#pragma once

#include <string>

// A transport failure as the network layer reports it: no network, host not found, time-out,
// rejected certificate, or a download that could not be written.
struct NetworkError {
    // A QNetworkReply::NetworkError value, or kLocalFileError.
    int code = 0;
    std::string message;

    static constexpr int kLocalFileError = -1;
};
