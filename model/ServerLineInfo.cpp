/*
 * Picks a server line's display name by language, compares lines and describes them. The
 * comparison and the description both depend on the current interface language, so their results
 * can change when the user switches it.
 */
#include "model/ServerLineInfo.h"

#include "common/CCLanguageManager.h"

// Two absent texts count as different, so a line without a host is not equal even to itself.
static bool bothPresentAndEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && *a == *b;
}

std::optional<std::string> ServerLineInfo::nameForLanguage(const std::optional<std::string>& languageCode) const {
    // No stored code becomes an empty text, which matches neither test and ends at the English
    // name.
    const std::string code = languageCode.value_or("");
    // A substring search also accepts longer codes, such as "zh-Hant-TW".
    if (code.find("zh-Hant") != std::string::npos)
        return m_twName;
    if (code.find("zh-Hans") != std::string::npos)
        return m_cnName;
    return m_enName;
}

std::optional<std::string> ServerLineInfo::getCurrentLanguageName() const {
    return nameForLanguage(CCLanguageManager::shareInstance().currentLanguage());
}

bool ServerLineInfo::isEqualToServerLine(const ServerLineInfo& other) const {
    if (!bothPresentAndEqual(m_host, other.m_host))
        return false;
    // One read of the language code serves both names.
    const std::optional<std::string> code = CCLanguageManager::shareInstance().currentLanguage();
    if (!bothPresentAndEqual(nameForLanguage(code), other.nameForLanguage(code)))
        return false;
    return m_port == other.m_port;
}

bool ServerLineInfo::isEqualToServerLine(const std::optional<ServerLineInfo>& other) const {
    return other && isEqualToServerLine(*other);
}

std::string ServerLineInfo::description() const {
    return "name:" + getCurrentLanguageName().value_or("(null)") + ", host:" + m_host.value_or("(null)") +
           ", abroad:" + std::to_string(m_abroad);
}
