#pragma once

#include "service/QBNetworkRequest.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// A service exchange with packed bodies: JSON, gzip in the compressed mode, AES under the mode's
// cipher triple, Base64. Relative paths are joined to the service root. Make it with create().
class QBNetworkPackRequest : public QBNetworkRequest {
public:
    using PackSuccess = std::function<void(const std::optional<nlohmann::ordered_json>& reply)>;
    using PackFailure = std::function<void(const NetworkError& error)>;

    static std::shared_ptr<QBNetworkPackRequest> create();

    // Packs `parameter` (no body when absent or empty) and posts it; success gets the unpacked reply
    // object, or none when the reply does not unpack.
    void PackPOSTUrl(const std::string& url, const std::optional<nlohmann::ordered_json>& parameter, bool isCompress,
                     double timeoutInterval, PackSuccess success, PackFailure failure);
    // The same as a GET without body.
    void PackGETUrl(const std::string& url, double timeoutInterval, bool isCompress, PackSuccess success,
                    PackFailure failure);

    // The body for a parameter dictionary; none for an absent or empty one or when a step fails.
    // Compressed bodies use the first cipher triple, the others the second.
    static std::optional<Bytes> packDict(const std::optional<nlohmann::ordered_json>& dict, bool isCompress);
    // The reply object; none when any step fails or the JSON is not an object.
    static std::optional<nlohmann::ordered_json> unPackData(const std::optional<Bytes>& data, bool isCompress);

    // The service root (ending in "/") joined before relative paths. The provider is asked on every
    // relative request; without one, the "HOST" setting is used.
    static void setServiceRootProvider(std::function<std::string()> provider);
    static std::string serviceRoot();
    // `url` unchanged when it begins with "http", else the service root followed by it.
    static std::string fullUrl(const std::string& url);

private:
    QBNetworkPackRequest() = default;
    void send(const std::string& url, const std::optional<Bytes>& body, bool isGet, bool isCompress,
              double timeoutInterval, PackSuccess success, PackFailure failure);
};
