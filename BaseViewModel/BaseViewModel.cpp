/*
 * Gives each view model the shared service client and, when the first one is built, connects that
 * client's ping hook to CCSimplePinger.
 */
#include "BaseViewModel/BaseViewModel.h"

#include "BaseViewModel/CCSimplePinger.h"
#include "service/QBNetworkClient.h"

#include <mutex>

namespace {

// The service client hands pings to CCSimplePinger, which lives in this layer.
void installPinger() {
    static std::once_flag installed;
    // The instance locks are per class, so constructors of two different view models can run at
    // once; call_once still installs the hook a single time.
    std::call_once(installed, [] {
        QBNetworkClient::setPinger([](const std::string& url, double timeoutInterval, std::int32_t tag,
                                      QBNetworkClient::PingSuccess success, QBNetworkClient::PingFailure failure) {
            CCSimplePinger::initWithHost(url, timeoutInterval, tag)
                ->startPingWithSuccess(std::move(success), std::move(failure));
        });
    });
}

} // namespace

BaseViewModel::BaseViewModel() : m_client(&QBNetworkClient::sharedQBNetworkClient()) {
    installPinger();
}

BaseViewModel::~BaseViewModel() = default;
