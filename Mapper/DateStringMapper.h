#pragma once

#include <chrono>
#include <optional>
#include <string>

// Dates as texts in the local time zone, for due times, event times and displays.
class DateStringMapper {
public:
    using Date = std::chrono::system_clock::time_point;

    // Formats with a date pattern ("yyyy-MM-dd HH:mm:ss", "yyyyMMddHHmmssSSS", "yyyy-MM-dd HH:mm");
    // none for an absent date or format. Pattern letters: y, M, d, H, h, m, s, S (fractions), a;
    // text in single quotes is literal ('' is a quote); other characters are copied.
    static std::optional<std::string> dateToString(const std::optional<Date>& date,
                                                   const std::optional<std::string>& format);
};
