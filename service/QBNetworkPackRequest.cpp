/*
 * Turns parameter dictionaries into encrypted request bodies and encrypted replies back into JSON
 * objects, on top of the base class's plain HTTP exchange. A POST goes through packDict and then
 * send, which resolves the address and starts the exchange; the answer passes through unPackData
 * before the caller sees it. One flag picks the mode for both directions, so a reply must be
 * packed the way its request was. The service root provider is the only shared state, guarded by a
 * mutex.
 */
#include "service/QBNetworkPackRequest.h"

#include "Mapper/QBDictJsonMapper.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "service/CipherTriple.h"
#include "service/DataCrypto.h"
#include "service/Gzip.h"
#include "service/StringCrypto.h"
#include "service/TextEncoding.h"

#include <mutex>

using nlohmann::ordered_json;

namespace {

std::mutex g_rootMutex;
std::function<std::string()> g_serviceRootProvider;

} // namespace

std::shared_ptr<QBNetworkPackRequest> QBNetworkPackRequest::create() {
    // The constructor is private, so make_shared cannot reach it. Shared ownership is required
    // because the base class calls shared_from_this when an exchange starts.
    return std::shared_ptr<QBNetworkPackRequest>(new QBNetworkPackRequest());
}

void QBNetworkPackRequest::setServiceRootProvider(std::function<std::string()> provider) {
    std::lock_guard lock(g_rootMutex);
    g_serviceRootProvider = std::move(provider);
}

std::string QBNetworkPackRequest::serviceRoot() {
    // The provider is copied under the lock and called after its release, so it may itself call
    // setServiceRootProvider without a deadlock.
    std::function<std::string()> provider;
    {
        std::lock_guard lock(g_rootMutex);
        provider = g_serviceRootProvider;
    }
    return provider ? provider() : platform::Bundle::mainBundle().setting("HOST");
}

std::string QBNetworkPackRequest::fullUrl(const std::string& url) {
    // Position 0 makes this a prefix test, and it is case-sensitive: "v4/user/login.do" gets the
    // root in front, an address beginning with "https" stays as it is.
    if (url.rfind("http", 0) == 0)
        return url;
    return serviceRoot() + url;
}

std::optional<Bytes> QBNetworkPackRequest::packDict(const std::optional<ordered_json>& dict, bool isCompress) {
    if (!dict || !dict->is_object() || dict->empty())
        return std::nullopt;
    const std::string json = QBDictJsonMapper::dictToJsonString(*dict);
    if (json.empty())
        return std::nullopt;
    if (!isCompress) {
        std::optional<std::string> base64 = StringCrypto::aes128EncryptString(json, secondCipherTriple());
        if (!base64)
            return std::nullopt;
        return bytesFromString(*base64);
    }
    // Compression comes before encryption because ciphertext hardly shrinks; unPackData undoes the
    // steps in reverse order.
    std::optional<Bytes> compressed = Gzip::gzipData(bytesFromString(json));
    if (!compressed)
        return std::nullopt;
    std::optional<Bytes> encrypted = DataCrypto::aes128Encrypt(*compressed, firstCipherTriple());
    if (!encrypted)
        return std::nullopt;
    return bytesFromString(DataCrypto::base64Encoding(*encrypted));
}

std::optional<ordered_json> QBNetworkPackRequest::unPackData(const std::optional<Bytes>& data, bool isCompress) {
    if (!data || data->empty())
        return std::nullopt;
    const std::string body = stringFromBytes(*data);
    if (!isValidUtf8(body))
        return std::nullopt;
    std::optional<std::string> json;
    if (!isCompress) {
        json = StringCrypto::aes128DecryptString(body, secondCipherTriple());
    } else {
        // Each later step runs only if the one before gave a result, so a failure on the way
        // leaves json empty.
        std::optional<Bytes> encrypted = DataCrypto::dataWithBase64EncodedString(body);
        std::optional<Bytes> compressed =
            encrypted ? DataCrypto::aes128Decrypt(*encrypted, firstCipherTriple()) : std::nullopt;
        std::optional<Bytes> plain = compressed ? Gzip::gunzipData(*compressed) : std::nullopt;
        if (plain && isValidUtf8(stringFromBytes(*plain)))
            json = stringFromBytes(*plain);
    }
    return json ? QBDictJsonMapper::jsonStringToDict(*json) : std::nullopt;
}

void QBNetworkPackRequest::PackPOSTUrl(const std::string& url, const std::optional<ordered_json>& parameter,
                                       bool isCompress, double timeoutInterval, PackSuccess success,
                                       PackFailure failure) {
    send(url, packDict(parameter, isCompress), false, isCompress, timeoutInterval, std::move(success),
         std::move(failure));
}

void QBNetworkPackRequest::PackGETUrl(const std::string& url, double timeoutInterval, bool isCompress,
                                      PackSuccess success, PackFailure failure) {
    send(url, std::nullopt, true, isCompress, timeoutInterval, std::move(success), std::move(failure));
}

void QBNetworkPackRequest::send(const std::string& url, const std::optional<Bytes>& body, bool isGet, bool isCompress,
                                double timeoutInterval, PackSuccess success, PackFailure failure) {
    setUrl(fullUrl(url));
    const std::string sentUrl = this->url();
    // Bodies carry passwords and tokens: only the address is ever logged.
    auto onSuccess = [success, isCompress](const Bytes& data, std::int32_t, double) {
        // Runs on the main thread, as the base class delivers there, so decryption and unzipping
        // happen there too. A body that does not unpack still counts as success and reaches the
        // caller as none.
        if (success)
            success(unPackData(data, isCompress));
    };
    auto onFailure = [failure, sentUrl](const NetworkError& error, std::int32_t, double) {
        platform::Log::write("requestFailure:" + sentUrl);
        if (failure)
            failure(error);
    };
    if (isGet)
        GETUrl(sentUrl, timeoutInterval, onSuccess, onFailure);
    else
        POSTUrl(sentUrl, body, timeoutInterval, onSuccess, onFailure);
}
