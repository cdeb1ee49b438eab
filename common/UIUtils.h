#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class QWidget;
class UIUtilsDelegate;

// Text tests, the device identity, the sign-in verify value and the navigation bar of the
// screens. Class operations only; no state beyond the test seams.
class UIUtils {
public:
    UIUtils() = delete;

    // YES for none, the null object, and text that is empty after trimming white space and line
    // breaks (Unicode's as well as ASCII's); NO for everything else, numbers included.
    static bool isBlankString(const std::optional<std::string>& text);
    static bool isBlankString(const std::string& text);
    static bool isBlankString(const char* text);
    static bool isBlankString(const nlohmann::json& value);
    static bool isBlankString(const nlohmann::ordered_json& value);
    static bool isBlankString(const std::any& object);

    // The whole text matches [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}.
    static bool isEmail(const std::string& text);

    // The platform UUID as 32 upper-case hex digits without dashes; "" when the machine has none.
    static std::string getUUID();
    // The MAC of the last Ethernet interface as 12 lower-case hex digits, "020000000000" without one.
    static std::string getMac();
    // The system's version followed by a line break.
    static std::string getSystemVersion();
    // The machine model, "" when the system reports none.
    static std::string getMacModel();

    // `len` characters drawn uniformly from the alphabet (UTF-8 characters); none for a missing
    // or empty alphabet, "" for a count below 1.
    static std::optional<std::string> getRandomString(const std::optional<std::string>& alphabet, int len);

    // The "verify" value of the sign-in request for the device identity and the request time; see
    // UIUtils.cpp for the construction the service checks. Its length is 44 + kVerifyRandomCount + 1.
    static std::string makeVerifyCode(const std::string& identity, const std::string& time, int randomPos);
    // The insert position the service's check expects, and the number of random characters.
    static constexpr int kVerifyInsertPosition = 8;
    static constexpr int kVerifyRandomCount = 4;
    // RFC 4648's standard Base64 alphabet in its standard order.
    static constexpr const char* kBase64Alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // The navigation bar of a screen: an arrow and the title (tag 100001) at the top left of
    // `controllerView`; a click on it calls `controller->back()`. The view owns the bar.
    static QWidget* setBackViewToView(QWidget* controllerView, UIUtilsDelegate* controller,
                                      const std::optional<std::string>& title);

    // Test seams. `RandomSource(bound)` answers a value in [0, bound); an empty function restores
    // the system's source. The version source replaces getSystemVersion.
    using RandomSource = std::function<std::uint32_t(std::uint32_t bound)>;
    static void setRandomSource(RandomSource source);
    static void setSystemVersionSource(std::function<std::string()> source);

    static std::uint32_t randomBelow(std::uint32_t bound);
};
