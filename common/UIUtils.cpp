#include "common/UIUtils.h"

#include "platform/DeviceIdentity.h"
#include "platform/Log.h"
#include "service/StringCrypto.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

namespace {

std::mutex g_seamMutex;
UIUtils::RandomSource g_randomSource;
std::function<std::string()> g_systemVersionSource;

// Decodes one UTF-8 character at `pos`, advancing it; malformed bytes count as one character each.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return value;
}

// White space and line breaks as the platform's character set names them.
bool isWhitespaceOrNewline(char32_t c) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680)
        return true;
    return (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool inSet(char c, std::string_view extra) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t start = pos;
        nextCodePoint(text, pos);
        characters.push_back(text.substr(start, pos - start));
    }
    return characters;
}

} // namespace

bool UIUtils::isBlankString(const std::string& text) {
    for (std::size_t pos = 0; pos < text.size();)
        if (!isWhitespaceOrNewline(nextCodePoint(text, pos)))
            return false;
    return true;
}

bool UIUtils::isBlankString(const std::optional<std::string>& text) { return !text || isBlankString(*text); }

bool UIUtils::isBlankString(const char* text) { return !text || isBlankString(std::string(text)); }

bool UIUtils::isBlankString(const nlohmann::json& value) {
    if (value.is_null())
        return true;
    return value.is_string() && isBlankString(value.get_ref<const std::string&>());
}

bool UIUtils::isBlankString(const nlohmann::ordered_json& value) {
    if (value.is_null())
        return true;
    return value.is_string() && isBlankString(value.get_ref<const std::string&>());
}

bool UIUtils::isBlankString(const std::any& object) {
    if (!object.has_value() || object.type() == typeid(std::nullptr_t))
        return true;
    if (const auto* text = std::any_cast<std::string>(&object))
        return isBlankString(*text);
    if (const auto* text = std::any_cast<const char*>(&object))
        return isBlankString(*text);
    if (const auto* text = std::any_cast<std::optional<std::string>>(&object))
        return isBlankString(*text);
    if (const auto* value = std::any_cast<nlohmann::json>(&object))
        return isBlankString(*value);
    if (const auto* value = std::any_cast<nlohmann::ordered_json>(&object))
        return isBlankString(*value);
    return false;
}

// A linear matcher of the whole-text pattern [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}: the
// domain set holds no letter-free separator but ".", so the final run of letters must be the whole
// top-level part and stand right after a dot. A backtracking regex engine could exhaust its stack on
// long input; this cannot.
bool UIUtils::isEmail(const std::string& text) {
    std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0)
        return false;
    for (std::size_t i = 0; i < at; ++i)
        if (!inSet(text[i], "._%+-"))
            return false;
    std::string_view domain = std::string_view(text).substr(at + 1);
    for (char c : domain)
        if (!inSet(c, ".-"))
            return false;
    std::size_t letters = 0;
    while (letters < domain.size() && isLetter(domain[domain.size() - 1 - letters]))
        ++letters;
    if (letters < 2 || letters > 4 || domain.size() < letters + 2)
        return false;
    return domain[domain.size() - letters - 1] == '.';
}

std::string UIUtils::getUUID() {
    std::string uuid;
    for (char c : platform::DeviceIdentity::platformUUID())
        if (c != '-')
            uuid += c;
    return uuid;
}

std::string UIUtils::getMac() {
    std::string kept;
    for (const auto& [name, mac] : platform::DeviceIdentity::ethernetInterfaces()) {
        platform::systemLog("网卡:" + name + "\nMac地址:" + mac + "\n");
        kept = mac;
    }
    return isBlankString(kept) ? std::string("020000000000") : kept;
}

std::string UIUtils::getSystemVersion() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(g_seamMutex);
        source = g_systemVersionSource;
    }
    return source ? source() : platform::DeviceIdentity::systemVersion();
}

std::string UIUtils::getMacModel() { return platform::DeviceIdentity::machineModel(); }

void UIUtils::setRandomSource(RandomSource source) {
    std::lock_guard lock(g_seamMutex);
    g_randomSource = std::move(source);
}

void UIUtils::setSystemVersionSource(std::function<std::string()> source) {
    std::lock_guard lock(g_seamMutex);
    g_systemVersionSource = std::move(source);
}

std::uint32_t UIUtils::randomBelow(std::uint32_t bound) {
    if (bound <= 1)
        return 0;
    RandomSource source;
    {
        std::lock_guard lock(g_seamMutex);
        source = g_randomSource;
    }
    if (source)
        return source(bound) % bound;
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(generator);
}

std::optional<std::string> UIUtils::getRandomString(const std::optional<std::string>& alphabet, int len) {
    if (!alphabet || alphabet->empty())
        return std::nullopt;
    std::vector<std::string> characters = utf8Characters(*alphabet);
    std::string result;
    for (int i = 0; i < len; ++i)
        result += characters[randomBelow(static_cast<std::uint32_t>(characters.size()))];
    return result;
}

// The verify value, as the service's check fixes it (bytes of the UTF-8 texts throughout):
//   joined = identity + time, n = its length; an empty joined text is the answer itself.
//   split  s drawn uniformly from [max(1, n/2 - 2), min(n - 1, n/2 + 2)]: front = joined[0, s),
//          back = joined[s, n). For n == 1 (below the caller's minimum of 2) s = 1 and back is empty.
//   picks  front[d1 % |front|], front[d2 % |front|], back[d3 % |back|], back[d4 % |back|], where
//          d1..d4 are the values of the time text's last four characters, read as digits (a missing
//          or non-digit character counts as 0); a pick from an empty part is left out.
//   digest base64String(md5Hash(joined + picks)): 44 characters.
//   p      randomPos clamped to [0, 44] (callers pass kVerifyInsertPosition).
//   answer digest[0, p) + kVerifyRandomCount random alphabet characters + the split character
//          + digest[p, 44).
// The split character is kBase64Alphabet[s - n/2 + 2], the offset of s from the middle ('A'..'E'
// for -2..+2), so it encodes every split point the draw can give whatever the length.
std::string UIUtils::makeVerifyCode(const std::string& identity, const std::string& time, int randomPos) {
    std::string joined = identity + time;
    if (joined.empty())
        return joined;
    const std::size_t n = joined.size();
    const std::size_t middle = n / 2;
    std::size_t low = middle >= 3 ? middle - 2 : 1;
    std::size_t high = std::max(low, std::min(n - 1, middle + 2));
    std::size_t split = low + randomBelow(static_cast<std::uint32_t>(high - low + 1));
    std::string_view front = std::string_view(joined).substr(0, split);
    std::string_view back = std::string_view(joined).substr(split);

    auto digit = [&](std::size_t fromEnd) -> std::size_t {
        if (time.size() < fromEnd)
            return 0;
        char c = time[time.size() - fromEnd];
        return c >= '0' && c <= '9' ? static_cast<std::size_t>(c - '0') : 0;
    };
    std::string picked = joined;
    auto pick = [&](std::string_view part, std::size_t value) {
        if (!part.empty())
            picked += part[value % part.size()];
    };
    pick(front, digit(4));
    pick(front, digit(3));
    pick(back, digit(2));
    pick(back, digit(1));

    std::string digest = StringCrypto::base64String(StringCrypto::md5Hash(picked));
    std::size_t insertAt = static_cast<std::size_t>(std::clamp(randomPos, 0, static_cast<int>(digest.size())));
    std::string inserted = getRandomString(std::string(kBase64Alphabet), kVerifyRandomCount).value_or("");
    inserted += kBase64Alphabet[split + 2 - middle];
    return digest.substr(0, insertAt) + inserted + digest.substr(insertAt);
}
