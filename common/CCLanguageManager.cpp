/*
 * Keeps the stored language code and the folder loaded for it, and answers text lookups from that
 * folder. A lookup with no folder loaded first runs initUserLanguage(), which takes the stored
 * code or derives and stores one from the system. System tags pass through appleLanguageCode(),
 * and languageFormat() shortens a code to its folder name. The mutex guards only the replaceable
 * provider of the system language.
 */
#include "CCLanguageManager.h"

#include "platform/UserDefaults.h"

#include <QLocale>
#include <QStringList>
#include <mutex>

namespace {

const char* const kUserLanguageKey = "userLanguage";
const char* const kTable = "Localizable";

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Function-local statics make the mutex and the provider on first use, whatever the order in which
// other static objects are initialised.
std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

CCLanguageManager::LanguageProvider& provider() {
    static CCLanguageManager::LanguageProvider languageProvider;
    return languageProvider;
}

// Accepts two letters ("GB") or three digits ("419").
bool isRegionSubtag(const QString& part) {
    if (part.size() == 2)
        return part[0].isLetter() && part[1].isLetter();
    if (part.size() == 3)
        return part[0].isDigit() && part[1].isDigit() && part[2].isDigit();
    return false;
}

bool isScriptSubtag(const QString& part) {
    if (part.size() != 4)
        return false;
    for (QChar c : part)
        if (!c.isLetter())
            return false;
    return true;
}

} // namespace

CCLanguageManager& CCLanguageManager::shareInstance() {
    // A function-local static is made exactly once, also when first asked from several threads.
    static CCLanguageManager manager(platform::Bundle::mainBundle());
    return manager;
}

CCLanguageManager::CCLanguageManager(const platform::Bundle& resources) : m_resources(resources) {}

std::string CCLanguageManager::localizedStringForKey(const std::string& key, const std::string& /*value*/) {
    // A missing folder leaves m_bundle null, so every later lookup tries to load it again.
    if (!m_bundle)
        initUserLanguage();
    if (key.empty() || !m_bundle)
        return "";
    // With an empty default the table answers the key itself for a key it lacks.
    return m_bundle->localizedString(key, "", kTable);
}

std::optional<std::string> CCLanguageManager::localizedStringForKey(const std::string& key,
                                                                    const std::string& /*value*/,
                                                                    const std::string& language) const {
    // The folder is local to this call, so the active language in m_bundle is not touched.
    std::unique_ptr<platform::Bundle> folder = loadFolder(language);
    if (key.empty() || !folder)
        return std::nullopt;
    std::string text = folder->localizedString(key, "", kTable);
    if (text.empty())
        return std::nullopt;
    return text;
}

void CCLanguageManager::setUserlanguage(const std::string& language) {
    // The comparison is with the stored code, not the loaded folder. If the code is stored but
    // nothing is loaded yet, the folder waits for the first lookup.
    if (currentLanguage() == language)
        return;
    // Saving and loading come before the completion, so a completion that reads texts or the
    // current code already gets the new language.
    saveLanguage(language);
    changeBundle(language);
    if (m_completion)
        m_completion(language);
}

std::optional<std::string> CCLanguageManager::currentLanguage() const {
    return platform::UserDefaults::standardUserDefaults().stringForKey(kUserLanguageKey);
}

int CCLanguageManager::currentLanguageType() const {
    std::optional<std::string> language = currentLanguage();
    // "zh-Hans-CN" gives 0 and "zh-Hant-TW" gives 1, while "en" and a bare "zh" fall through to 2.
    if (!language || language->empty() || contains(*language, "zh-Hans"))
        return 0;
    if (contains(*language, "zh-Hant"))
        return 1;
    return 2;
}

void CCLanguageManager::initUserLanguage() {
    std::optional<std::string> stored = currentLanguage();
    std::string language;
    if (stored && !stored->empty()) {
        language = *stored;
    } else {
        language = systemPreferredLanguage();
        // Once stored, the derived code is what the next call reads, so a later change of the
        // system's language has no effect here.
        saveLanguage(language);
    }
    changeBundle(language);
}

void CCLanguageManager::changeBundle(const std::string& language) {
    // The former folder is destroyed by this assignment, so a pointer taken earlier from bundle()
    // must not be used afterwards.
    m_bundle = loadFolder(language);
}

void CCLanguageManager::saveLanguage(const std::string& language) {
    // setString writes the defaults through at once.
    platform::UserDefaults::standardUserDefaults().setString(kUserLanguageKey, language);
}

// Chinese keeps its script, since cutting at the first dash would turn both scripts into "zh".
// "zh-Hant-TW" gives "zh-Hant", "en-GB" gives "en" and "de" stays "de".
std::string CCLanguageManager::languageFormat(const std::string& language) {
    if (contains(language, "zh-Hans"))
        return "zh-Hans";
    if (contains(language, "zh-Hant"))
        return "zh-Hant";
    std::string::size_type dash = language.find('-');
    if (dash == std::string::npos)
        return language;
    return language.substr(0, dash);
}

// The choice goes through setUserlanguage(), so repeating it with an unchanged result neither
// reloads the folder nor calls the completion.
void CCLanguageManager::autoSetSystemLanguage() {
    std::string system = systemPreferredLanguage();
    if (contains(system, "zh-Hans"))
        setUserlanguage("zh-Hans");
    else if (contains(system, "zh-Hant"))
        setUserlanguage("zh-Hant");
    else
        setUserlanguage("en");
}

std::unique_ptr<platform::Bundle> CCLanguageManager::loadFolder(const std::string& language) const {
    std::optional<std::string> path = m_resources.pathForResource(languageFormat(language), "lproj");
    if (!path)
        return nullptr;
    return std::make_unique<platform::Bundle>(*path);
}

std::string CCLanguageManager::systemPreferredLanguage() {
    {
        // The provider runs while the mutex is held, so it must not call systemPreferredLanguage()
        // or setSystemLanguageProvider() itself. The inner block releases the lock before Qt is
        // asked.
        std::lock_guard lock(providerMutex());
        if (provider())
            return provider()();
    }
    QStringList languages = QLocale::system().uiLanguages();
    // An empty list is treated as the "C" locale, which becomes "en".
    return appleLanguageCode(languages.isEmpty() ? std::string("C") : languages.first().toStdString());
}

void CCLanguageManager::setSystemLanguageProvider(LanguageProvider languageProvider) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(languageProvider);
}

// "de_DE.UTF-8@euro" gives "de-DE", "en-Latn-GB" gives "en-GB" and "zh_TW" gives "zh-Hant-TW".
std::string CCLanguageManager::appleLanguageCode(const std::string& tag) {
    QString text = QString::fromStdString(tag).trimmed();
    // POSIX locale names may carry an encoding and a modifier: "de_DE.UTF-8@euro".
    text = text.section('.', 0, 0).section('@', 0, 0).replace('_', '-');
    if (text.isEmpty() || text == "C" || text == "POSIX")
        return "en";

    QStringList parts = text.split('-', Qt::SkipEmptyParts);
    QString language = parts.value(0).toLower();
    QString script;
    QString region;
    // The first script and the first region win, and a script counts only before the region. Other
    // subtags, such as variants, are dropped.
    for (int i = 1; i < parts.size(); ++i) {
        if (script.isEmpty() && region.isEmpty() && isScriptSubtag(parts[i]))
            script = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
        else if (region.isEmpty() && isRegionSubtag(parts[i]))
            region = parts[i].toUpper();
    }

    QString code = language;
    if (language == "zh") {
        // Chinese always names its script, as the Apple form does ("zh-Hans-CN", "zh-Hant-TW");
        // without one the region decides (zh-TW, zh-HK and zh-MO are written in traditional Han).
        if (script != "Hans" && script != "Hant")
            script = QLocale(text).script() == QLocale::TraditionalHanScript ? "Hant" : "Hans";
        code += "-" + script;
    }
    // Outside Chinese the script found above is left out of the code; only the region is added.
    if (!region.isEmpty())
        code += "-" + region;
    return code.toStdString();
}
