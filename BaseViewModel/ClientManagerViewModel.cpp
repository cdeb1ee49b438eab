/*
 * Fetches the client configuration and the version information, and derives from the configuration
 * the roots that service paths are joined to. Construction sets the roots before registering the
 * provider, so a root is in place before a configuration has arrived. An answer with a positive
 * status replaces the held configuration, refreshes the roots and is saved with its next due time.
 * The mutex guards the roots alone, not the configuration or the update information.
 */
#include "BaseViewModel/ClientManagerViewModel.h"

#include "Mapper/DictJsonMapper.h"
#include "Mapper/UpdateVersionMapper.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "service/QBNetworkClient.h"
#include "service/QBNetworkPackRequest.h"

using nlohmann::ordered_json;

ClientManagerViewModel::ClientManagerViewModel() : m_preference(&Preference::sharedPreference())
{
    setClietConfigToVM();
    // From now on every relative service path is joined to this view model's root.
    QBNetworkPackRequest::setServiceRootProvider([this] { return hostUrl(); });
}

ClientManagerViewModel::~ClientManagerViewModel() = default;

std::string ClientManagerViewModel::hostUrl() const
{
    std::lock_guard lock(m_hostMutex);
    return m_hostUrl;
}

std::string ClientManagerViewModel::wsHost() const
{
    std::lock_guard lock(m_hostMutex);
    return m_wsHost;
}

std::string ClientManagerViewModel::wwwHost() const
{
    std::lock_guard lock(m_hostMutex);
    return m_wwwHost;
}

std::string ClientManagerViewModel::withFinalSlash(const std::string& text)
{
    // "a" becomes "a/", "a/" stays, and an empty text becomes "/".
    return !text.empty() && text.back() == '/' ? text : text + "/";
}

void ClientManagerViewModel::getClientConfigWithShouldRequest(bool shouldRequest, Completion completion)
{
    if (!shouldRequest && !m_preference->isDue(m_preference->getLastUpdateClientConfigDate()))
        return;
    // The force flag skips only the due date: a configuration that is already held stops the
    // request either way. Neither early return calls the completion.
    if (m_clientConfig.is_object() && !m_clientConfig.empty())
        return;
    client().clientConfigCompletion(
        [this, completion = std::move(completion)](bool success, std::int32_t status,
                                                   const std::optional<std::string>& msg,
                                                   const std::optional<ordered_json>& fields) {
            // The status decides, not the success flag. The configuration is taken before the
            // completion runs, so the caller already sees the new roots.
            if (status > 0)
                acceptConfiguration(fields);
            if (completion)
                completion(success, status, msg);
        });
}

void ClientManagerViewModel::acceptConfiguration(const std::optional<ordered_json>& fields)
{
    // Fields that are an array or missing hold no configuration, but still count as an answer.
    const bool isObject = fields && fields->is_object();
    // An answer without an object empties the held configuration, which lets a later call get past
    // the "already held" test.
    m_clientConfig = isObject ? *fields : ordered_json::object();
    setClietConfigToVM();
    m_preference->setClientConfig(isObject ? fields : std::nullopt);
    m_preference->setLastUpdateClientConfigDate(m_preference->nextDueTimeText());
}

void ClientManagerViewModel::setClietConfigToVM()
{
    const std::string host = HOST();
    std::lock_guard lock(m_hostMutex);
    const auto domainMember = m_clientConfig.find("domain");
    if (domainMember != m_clientConfig.end() && domainMember->is_string()) {
        // "domain" is JSON text inside the JSON: the string {"ws":"a","www":"b/"} gives the roots
        // "a/" and "b/".
        if (const std::optional<ordered_json> domain = DictJsonMapper::jsonStringToDict(domainMember->get<std::string>())) {
            // A key that is missing, blank or not text leaves its root as it was, so a later
            // configuration without it does not bring the default host back.
            auto takeRoot = [&domain](const char* key, std::string& root) {
                const auto member = domain->find(key);
                // A blank text would become the unusable root "   /" once the slash is added.
                if (member != domain->end() && member->is_string() && !UIUtils::isBlankString(member->get<std::string>()))
                    root = withFinalSlash(member->get<std::string>());
            };
            takeRoot("ws", m_wsHost);
            takeRoot("www", m_wwwHost);
        }
    }
    // Only a root that is still blank takes the default, as both do during construction.
    if (UIUtils::isBlankString(m_wsHost))
        m_wsHost = host;
    if (UIUtils::isBlankString(m_wwwHost))
        m_wwwHost = host;
    m_hostUrl = m_wsHost;
}

void ClientManagerViewModel::versionCheckCompletion(VersionCompletion completion)
{
    // Cleared before the request, so a check that brings no fields does not leave the previous
    // result behind.
    m_updateInfo.reset();
    client().versionCheckCompletion(
        [this, completion = std::move(completion)](bool success, std::int32_t status,
                                                   const std::optional<std::string>& msg,
                                                   const std::optional<ordered_json>& fields) {
            std::optional<std::string> link;
            if (fields && fields->is_object()) {
                const auto url = fields->find("url");
                if (url != fields->end() && url->is_string())
                    link = url->get<std::string>();
            }
            const std::string message = UIUtils::isBlankString(msg) ? std::string() : *msg;
            if (fields) {
                m_updateInfo = UpdateVersionMapper::dictToInfoWithDict(*fields);
                if (m_updateInfo) {
                    m_updateInfo->setStatus(status);
                    m_updateInfo->setMsg(message);
                }
            }
            // The message travels in m_updateInfo, which is set by now. The link was read from the
            // fields directly and so arrives even when the mapper gives no info.
            if (completion)
                completion(success, status, std::nullopt, link);
        });
}
