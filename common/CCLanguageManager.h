#pragma once

#include "platform/Bundle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The user's interface language and the lookup of localisation keys in the "Localizable" table of
// that language's folder ("en.lproj", "zh-Hans.lproj", "zh-Hant.lproj").
//
// The chosen code lives in the user defaults under "userLanguage". Lookups and choices are made on
// the main thread; the manager takes no lock. currentLanguage() and currentLanguageType() only read
// the (thread-safe) user defaults, so they may be asked from any thread.
class CCLanguageManager {
public:
    using Completion = std::function<void(const std::string& language)>;
    using LanguageProvider = std::function<std::string()>;

    // The one manager of the process, over the main bundle; made on the first call.
    static CCLanguageManager& shareInstance();

    // A manager over another resource folder (tests use scratch bundles). `resources` must outlive it.
    explicit CCLanguageManager(const platform::Bundle& resources);
    CCLanguageManager(const CCLanguageManager&) = delete;
    CCLanguageManager& operator=(const CCLanguageManager&) = delete;

    // The text of `key` in the active language; "" for an empty key or while no language folder is
    // loaded; the key itself when the table lacks it. `value` is not used.
    std::string localizedStringForKey(const std::string& key, const std::string& value);

    // The same lookup in the folder of `language`, loaded for this call only; none where the
    // other answers "".
    std::optional<std::string> localizedStringForKey(const std::string& key, const std::string& value,
                                                     const std::string& language) const;

    // Stores and activates `language`, then calls completion(); nothing when it is already stored.
    void setUserlanguage(const std::string& language);

    // The stored code, or none.
    std::optional<std::string> currentLanguage() const;

    // 0 simplified Chinese (also while no code is stored), 1 traditional Chinese, 2 any other.
    int currentLanguageType() const;

    // Reads the stored code (storing the system's first preferred language when there is none) and
    // loads its folder.
    void initUserLanguage();

    // Loads the folder of `language` into bundle(); a missing folder leaves no bundle.
    void changeBundle(const std::string& language);

    // Stores `language` under "userLanguage", written through at once.
    void saveLanguage(const std::string& language);

    // The folder name of a code: "zh-Hans", "zh-Hant", the code itself without "-", else the part
    // before the first "-".
    static std::string languageFormat(const std::string& language);

    // Chooses "zh-Hans", "zh-Hant" or "en" from the system's first preferred language.
    void autoSetSystemLanguage();

    // The active language folder, or null.
    platform::Bundle* bundle() const { return m_bundle.get(); }
    void setBundle(std::unique_ptr<platform::Bundle> bundle) { m_bundle = std::move(bundle); }

    const Completion& completion() const { return m_completion; }
    void setCompletion(Completion completion) { m_completion = std::move(completion); }

    // The system's first preferred language in the Apple-like form ("en-GB", "zh-Hans-CN",
    // "zh-Hant-TW"), taken from the Qt system locale unless a provider is installed.
    static std::string systemPreferredLanguage();
    // Replaces the system's answer (tests); an empty provider restores the system's.
    static void setSystemLanguageProvider(LanguageProvider provider);
    // Turns a BCP 47 tag as Qt gives it ("zh-TW", "en-Latn-GB", "de_DE") into the Apple-like form.
    static std::string appleLanguageCode(const std::string& tag);

private:
    std::unique_ptr<platform::Bundle> loadFolder(const std::string& language) const;

    const platform::Bundle& m_resources;
    std::unique_ptr<platform::Bundle> m_bundle;
    Completion m_completion;
};
