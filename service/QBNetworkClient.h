#pragma once

// The client of the service's web API (one shared instance).
class QBNetworkClient {
public:
    // The one client, made on first use under a lock; copying is deleted.
    static QBNetworkClient& sharedQBNetworkClient();

    QBNetworkClient(const QBNetworkClient&) = delete;
    QBNetworkClient& operator=(const QBNetworkClient&) = delete;

private:
    QBNetworkClient();
    ~QBNetworkClient();
};
