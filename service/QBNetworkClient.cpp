#include "service/QBNetworkClient.h"

#include <mutex>

QBNetworkClient& QBNetworkClient::sharedQBNetworkClient() {
    static std::mutex classLock;
    static QBNetworkClient* instance = nullptr;
    std::lock_guard<std::mutex> guard(classLock);
    if (!instance)
        instance = new QBNetworkClient();
    return *instance;
}

QBNetworkClient::QBNetworkClient() = default;
QBNetworkClient::~QBNetworkClient() = default;
