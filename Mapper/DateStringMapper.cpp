/*
 * Formats a date as local time from a pattern of repeated letters. The date is split once into
 * calendar fields and milliseconds, then the pattern is read from left to right, each run of one
 * letter becoming one field and quoted text being copied.
 */
#include "Mapper/DateStringMapper.h"

#include <ctime>

namespace {

// The broken-down local time of one date, with its milliseconds.
struct LocalTime {
    std::tm fields{};
    int milliseconds = 0;
};

LocalTime localTimeOf(DateStringMapper::Date date) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(date.time_since_epoch()).count();
    auto seconds = sinceEpoch / 1000;
    auto millis = sinceEpoch % 1000;
    // Division rounds toward zero, so dates before 1970 need a borrow: -1 ms gives 0 s and -1 ms,
    // corrected to -1 s and 999 ms.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    LocalTime local;
    const std::time_t time = static_cast<std::time_t>(seconds);
    // The zone is read afresh so a change of the system's zone shows at once.
    tzset();
    localtime_r(&time, &local.fields);
    local.milliseconds = static_cast<int>(millis);
    return local;
}

// The width is a minimum and longer numbers are not cut. The sign goes before the zeros: -5 at
// width 2 gives "-05".
std::string padded(long long value, std::size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// One run of the same pattern letter, e.g. "yyyy" or "SSS".
std::string field(char letter, std::size_t count, const LocalTime& t) {
    const std::tm& f = t.fields;
    switch (letter) {
    case 'y': {
        const long long year = f.tm_year + 1900LL;
        // Only "yy" shortens the year: 2024 gives "24", but "2024" for both "y" and "yyyy".
        return count == 2 ? padded(year % 100, 2) : padded(year, count);
    }
    case 'M':
        return padded(f.tm_mon + 1, count);
    case 'd':
        return padded(f.tm_mday, count);
    case 'H':
        return padded(f.tm_hour, count);
    case 'h':
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        return padded(f.tm_hour % 12 == 0 ? 12 : f.tm_hour % 12, count);
    case 'm':
        return padded(f.tm_min, count);
    case 's':
        return padded(f.tm_sec, count);
    case 'S': {
        // Fractional seconds: the leading `count` digits of the milliseconds.
        std::string fraction = padded(t.milliseconds, 3);
        // Cut or filled on the right, as for decimals: 45 ms is "045", so "S" gives "0" and "SSSS"
        // gives "0450".
        fraction.resize(count, '0');
        return fraction;
    }
    case 'a':
        return f.tm_hour < 12 ? "AM" : "PM";
    default:
        return std::string(count, letter);
    }
}

} // namespace

std::optional<std::string> DateStringMapper::dateToString(const std::optional<Date>& date,
                                                          const std::optional<std::string>& format) {
    if (!date || !format)
        return std::nullopt;
    const LocalTime local = localTimeOf(*date);
    const std::string& pattern = *format;
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Two quotes in a row stand for one literal quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            // Text up to the closing quote is copied without the quotes; with no closing quote,
            // the rest of the pattern is literal.
            const std::size_t end = pattern.find('\'', i + 1);
            out += pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? pattern.size() : end + 1;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        out += letter ? field(c, run, local) : std::string(run, c);
        i += run;
    }
    return out;
}
