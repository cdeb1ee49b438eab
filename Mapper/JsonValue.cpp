/*
 * Reads members of a JSON object leniently, accepting numbers and flags that arrive as text. A
 * lookup yields a pointer to the member, or null when it is missing, and the typed readers turn
 * that pointer into a value or none. Integers out of range stick at the 64-bit limits instead of
 * wrapping.
 */
#include "Mapper/JsonValue.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace JsonValue {

// The pointer leads into dict and must not outlive it; adding a member may also move the values
// and leave it dangling.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& dict, const std::string& key) {
    if (!dict.is_object())
        return nullptr;
    auto found = dict.find(key);
    if (found == dict.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// UTF-8 bytes can be where char is signed.
static std::size_t skipSpaces(const std::string& text, std::size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The integer at the start of a text, saturating at the 64-bit limits; none without a digit.
static std::optional<std::int64_t> leadingInteger(const std::string& text) {
    std::size_t i = skipSpaces(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    // The negative range reaches one further than the positive, so the limit is 2^63 after a minus
    // sign and 2^63 - 1 otherwise.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::numeric_limits<std::int64_t>::max();
    std::uint64_t magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests for overflow before multiplying. At 922337203685477580 a next digit 7 still fits
        // the positive limit, but 8 lowers the bound to 922337203685477579 and gives the limit,
        // which further digits leave unchanged.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // A magnitude of 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

static std::int64_t truncatedDouble(double value) {
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // A double cannot hold 2^63 - 1 exactly, so the upper test is against 2^63 itself with >=;
    // -2^63 is exact and passes on to the cast.
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

std::optional<std::int64_t> integer(const nlohmann::ordered_json* value) {
    if (!value)
        return std::nullopt;
    // is_number_integer is also true for unsigned numbers, which must go to the saturating branch
    // below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(number);
    }
    if (value->is_number_float())
        return truncatedDouble(value->get<double>());
    if (value->is_string())
        return leadingInteger(value->get_ref<const std::string&>());
    return std::nullopt;
}

// After white space, one sign and leading zeros, the next character decides: "-007" is true, while
// "000", "0.5" and "no" are false.
static bool textMeansTrue(const std::string& text) {
    std::size_t i = skipSpaces(text, 0);
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<bool> boolean(const nlohmann::ordered_json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Floats must be tested before is_number, which covers them too: read as an integer, 0.5 would
    // become 0 and count as false.
    if (value->is_number_float())
        return value->get<double>() != 0.0;
    if (value->is_number())
        return value->get<std::int64_t>() != 0;
    if (value->is_string())
        return textMeansTrue(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<std::string> text(const nlohmann::ordered_json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

} // namespace JsonValue
