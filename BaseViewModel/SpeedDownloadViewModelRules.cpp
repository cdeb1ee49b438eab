// The rule-file half of SpeedDownloadViewModel: rule files named by their address, fetched at most
// once a day, the user's own rules and the rule text handed to the engine.

#include "BaseViewModel/SpeedDownloadViewModel.h"

#include "BaseViewModel/StatusViewModel.h"
#include "common/CCCustomTipBox.h"
#include "common/CCLanguageManager.h"
#include "common/UIUtils.h"
#include "dao/Preference.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "service/QBNetworkClient.h"
#include "service/QBNetworkRequest.h"
#include "service/StringCrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A missing path and a path that names a directory both give false.
bool fileExists(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).isFile();
}

// The file's bytes as UTF-8 text; "" when it cannot be read or is not UTF-8.
std::string readUtf8File(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // A body that is not UTF-8 gives no text, like a file that cannot be read.
    QString text = QString::fromUtf8(bytes);
    // Decoding replaces each malformed sequence with U+FFFD, so encoding back gives other bytes. A
    // lone byte FF, for example, comes back as EF BF BD and the file is refused.
    if (text.toUtf8() != bytes)
        return {};
    return bytes.toStdString();
}

// The line separator of a rule text: "\r\n" when it holds one anywhere, else "\r" when it holds
// one, else "\n".
std::string lineSeparatorOf(const std::string& text) {
    // The pair has to be tested first: "a\r\nb" also holds a '\r', and the single-character test
    // would answer "\r" for it.
    if (text.find("\r\n") != std::string::npos)
        return "\r\n";
    if (text.find('\r') != std::string::npos)
        return "\r";
    return "\n";
}

} // namespace

// Entries that are not strings are skipped, so get<std::string>() cannot throw on a stored list of
// mixed types. The order of the others is kept.
std::vector<std::string> SpeedDownloadViewModel::loadMyRuleArray() {
    std::vector<std::string> rules;
    for (const auto& rule : Preference::sharedPreference().getMyRuleArray()) {
        if (rule.is_string())
            rules.push_back(rule.get<std::string>());
    }
    return rules;
}

// Returns the path whether or not the directory could be made.
std::string SpeedDownloadViewModel::makeRuleFileDirectory() {
    std::string directory = platform::productDirectory() + "/ruleFile";
    QDir().mkpath(QString::fromStdString(directory)); // errors are ignored
    return directory;
}

// Returns a copy taken under the lock, so the caller can go through it while the main list
// changes.
std::vector<std::string> SpeedDownloadViewModel::myRuleArray() const {
    std::lock_guard guard(m_ruleLock);
    return m_myRuleArray;
}

std::string SpeedDownloadViewModel::lastRuleFileDataStr() const {
    std::lock_guard guard(m_ruleLock);
    return m_ruleFileDataStr;
}

// ---- Rule-file names ----

std::string SpeedDownloadViewModel::BASE64(const std::string& text) {
    // "_" is outside the Base64 alphabet, so names stay distinct and one path component.
    std::string name = StringCrypto::base64String(text);
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return name;
}

// The path depends on the address alone, which is how ruleFileDataStr() finds the file that an
// earlier download left.
std::string SpeedDownloadViewModel::ruleFilePathForUrl(const std::string& ruleUrl) const {
    return m_ruleFileDirectory + "/" + BASE64(ruleUrl);
}

// ---- Downloads ----

void SpeedDownloadViewModel::downLoadRule() {
    // A line may name two rule files, one for smart mode and one for the default mode. Both are
    // fetched, so that either is at hand when the mode changes.
    for (const ServerLineInfo& line : Preference::sharedPreference().getLineInfoArray()) {
        if (!UIUtils::isBlankString(line.ruleUrl()))
            downRuleFileWithRuleUrl(*line.ruleUrl(), nullptr);
        if (!UIUtils::isBlankString(line.defaultRuleUrl()))
            downRuleFileWithRuleUrl(*line.defaultRuleUrl(), nullptr);
    }
}

// Fetches one rule file into the path derived from its address, unless the copy on disk is still
// fresh. In the fresh case nothing is started and the completion is not called.
void SpeedDownloadViewModel::downRuleFileWithRuleUrl(const std::string& ruleUrl, RuleDownloadCompletion completion) {
    const std::string filePath = ruleFilePathForUrl(ruleUrl);
    Preference& preference = Preference::sharedPreference();
    std::optional<std::string> due = preference.getLastUpdateRuleDateWithRuleUrl(ruleUrl);
    // All three conditions must hold to skip the fetch. The file is checked as well as the date,
    // because a date can outlive its file and would otherwise block the download until the next
    // day.
    if (due && fileExists(filePath) && !preference.isDue(due))
        return; // fresh: fetched within the last day

    auto success = [this, ruleUrl, filePath, completion](bool moved, std::int64_t, QBNetworkRequest::Date,
                                                         QBNetworkRequest::Date, double) {
        if (moved) {
            if (completion)
                completion(true, filePath);
            // The next due time is stored only once the file is in place. After a failed move or a
            // failed request the old entry stays, so the next call tries again.
            Preference& store = Preference::sharedPreference();
            store.setLastUpdateRuleDate(store.nextDueTimeText(), ruleUrl);
        } else if (completion) {
            completion(false, std::nullopt);
        }
        m_task.reset();
    };
    auto failure = [this, completion](const NetworkError&) {
        if (completion)
            completion(false, std::nullopt);
        m_task.reset();
    };
    m_task = client().downloadFileUrl(ruleUrl, kRuleDownloadTimeoutInterval, filePath,
                                      QBNetworkRequest::DownloadProgress(), QBNetworkRequest::DownloadSuccess(success),
                                      QBNetworkRequest::DownloadFailure(failure));
}

// Forgets the due times together with the files, then makes the folder again, empty, because later
// downloads are placed directly in it.
void SpeedDownloadViewModel::clearAllRules() {
    Preference::sharedPreference().removeALlUpdateRuleDate();
    QDir folder(QString::fromStdString(m_ruleFileDirectory));
    if (folder.exists())
        folder.removeRecursively(); // errors are ignored
    QDir().mkpath(QString::fromStdString(m_ruleFileDirectory));
}

// ---- Rule text ----

std::string SpeedDownloadViewModel::insertMyRules(const std::string& text, const std::vector<std::string>& rules) {
    // Without this return a text with no user rules would still gain a stray separator.
    if (rules.empty())
        return text;
    const std::string separator = lineSeparatorOf(text);
    // The block starts with a separator to end the marker's line. With "\n" and the rule "a.com"
    // it is "\nDOMAIN-SUFFIX,a.com,PROXY\n".
    std::string block = separator;
    for (const std::string& rule : rules)
        block += "DOMAIN-SUFFIX," + rule + ",PROXY" + separator;

    std::string result = text;
    // The first "#ip" wins and the block goes right behind its three characters. Otherwise the
    // block goes in front of "FINAL,DIRECT". A text with neither marker comes back unchanged.
    if (size_t ip = result.find("#ip"); ip != std::string::npos)
        result.insert(ip + 3, block);
    else if (size_t final = result.find("FINAL,DIRECT"); final != std::string::npos)
        result.insert(final, block);
    return result;
}

// Picks the current line's address by mode, reads its file, adds the user's rules in smart mode
// and keeps the result for lastRuleFileDataStr(). With no line or a blank address it returns
// early, leaving the kept text and smart mode as they were.
std::string SpeedDownloadViewModel::ruleFileDataStr() {
    const bool smart = StatusViewModel::sharedBaseViewModel().isOpenSmart();
    std::optional<ServerLineInfo> line = Preference::sharedPreference().getCurrentServerLine();
    std::optional<std::string> url;
    if (line)
        url = smart ? line->ruleUrl() : line->defaultRuleUrl();
    if (UIUtils::isBlankString(url))
        return {};

    std::string text;
    const std::string path = ruleFilePathForUrl(*url);
    if (fileExists(path)) {
        text = readUtf8File(path);
    } else {
        // Downloads belong to the main thread; this call answers the empty text meanwhile.
        std::string missing = *url;
        platform::dispatchMain([this, missing] { downRuleFileWithRuleUrl(missing, nullptr); });
    }
    // An empty text stays empty even when the user has rules, so that the check at the end still
    // recognises the failure.
    if (!text.empty() && smart)
        text = insertMyRules(text, myRuleArray());

    {
        // The lock is taken only now because myRuleArray() above takes the same one for itself.
        std::lock_guard guard(m_ruleLock);
        m_ruleFileDataStr = text;
    }
    smartFileFailChangeTheSmartModel(text);
    return text;
}

void SpeedDownloadViewModel::smartFileFailChangeTheSmartModel(const std::string& ruleText) {
    platform::dispatchMain([this, ruleText] {
        StatusViewModel& status = StatusViewModel::sharedBaseViewModel();
        // Smart mode is looked at again on the main thread. If two empty results are queued, the
        // first turns the mode off and the second stops here, without another box.
        if (!status.isOpenSmart() || !UIUtils::isBlankString(ruleText))
            return;
        CCLanguageManager& language = CCLanguageManager::shareInstance();
        m_tipBox = std::make_shared<CCCustomTipBox>();
        m_tipBox->setTitle(language.localizedStringForKey("GetSmartFileFail", ""));
        m_tipBox->setBtnType(0);
        m_tipBox->setOneBtnName(language.localizedStringForKey("Yes", ""));
        // The box holds this handler, so a shared pointer inside it would make the box own itself
        // and never be freed.
        std::weak_ptr<CCCustomTipBox> weakBox = m_tipBox;
        m_tipBox->setBtnClick([this, weakBox](int) {
            auto box = weakBox.lock();
            if (!box)
                return;
            box->window()->close();
            // A newer box may have taken the member's place, and closing the old one must not drop
            // it.
            if (m_tipBox == box)
                m_tipBox.reset();
        });
        m_tipBox->show();

        // The mode changes before the notifications go out, so observers that read it get the new
        // value.
        status.setIsOpenSmart(false);
        platform::NotificationCenter::defaultCenter().postNotification("SwitchSmartModel");
        platform::NotificationCenter::defaultCenter().postNotification("MenuNotification");
    });
}

// ---- User rules ----

void SpeedDownloadViewModel::addMyRule(const std::string& rule) {
    if (rule.empty())
        return;
    std::lock_guard guard(m_ruleLock);
    m_myRuleArray.push_back(rule);
    updateCeurrentRuleDataLocked();
}

void SpeedDownloadViewModel::deleteRuleAtRuleIndex(int64_t index) {
    // The lock covers both the range check and the erase, so the size cannot change between them.
    // With three rules the valid indexes are 0 to 2, and later rules move down by one.
    std::lock_guard guard(m_ruleLock);
    if (index < 0 || index >= static_cast<int64_t>(m_myRuleArray.size()))
        return;
    m_myRuleArray.erase(m_myRuleArray.begin() + index);
    updateCeurrentRuleDataLocked();
}

// An empty rule or an index out of range changes nothing; an empty text does not delete the entry.
void SpeedDownloadViewModel::changeRuleAtRuleIndex(int64_t index, const std::string& rule) {
    std::lock_guard guard(m_ruleLock);
    if (rule.empty() || index < 0 || index >= static_cast<int64_t>(m_myRuleArray.size()))
        return;
    m_myRuleArray[static_cast<size_t>(index)] = rule;
    updateCeurrentRuleDataLocked();
}

// For callers that do not hold m_ruleLock. Code that already holds it must call the Locked form,
// or it would take the lock twice.
void SpeedDownloadViewModel::updateCeurrentRuleData() {
    std::lock_guard guard(m_ruleLock);
    updateCeurrentRuleDataLocked();
}

// The caller must hold m_ruleLock. The whole list is written each time, so the store follows the
// order in memory.
void SpeedDownloadViewModel::updateCeurrentRuleDataLocked() {
    Preference::sharedPreference().setMyRuleArray(Preference::Json(m_myRuleArray));
}
