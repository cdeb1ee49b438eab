/*
 * Builds an EventInfo from a row of named columns that may each hold any type. Two helpers find a
 * column by name and convert what it holds to a 32-bit integer or a string. The token then passes
 * through the caller's decoder, and desc through DictJsonMapper, before they are set.
 */
#include "Mapper/EventInfoRowMapper.h"

#include "Mapper/DictJsonMapper.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The first column with exactly this name wins, case included. The pointer leads into the row, so
// it is valid only while the row is unchanged.
const EventInfoRowMapper::Value* column(const EventInfoRowMapper::Row& row, const std::string& name) {
    for (const auto& [columnName, value] : row)
        if (columnName == name)
            return &value;
    return nullptr;
}

// An integer as SQLite reads one from any column: a text's leading number, a real truncated,
// NULL 0; the low 32 bits kept.
std::int32_t integer(const EventInfoRowMapper::Row& row, const std::string& name) {
    const auto* value = column(row, name);
    std::int64_t number = 0;
    if (!value)
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(value)) {
        number = *i;
    } else if (const auto* d = std::get_if<double>(value)) {
        // Casting NaN, an infinity or a value beyond 64 bits is undefined, so these leave 0;
        // 9.2e18 lies just below 2^63.
        if (std::isfinite(*d) && std::fabs(*d) < 9.2e18)
            number = static_cast<std::int64_t>(*d);
    } else if (const auto* text = std::get_if<std::string>(value)) {
        std::size_t start = text->find_first_not_of(" \t\r\n");
        if (start != std::string::npos) {
            // std::from_chars accepts a minus sign but no white space or plus, so those are
            // skipped first: " +12ab" gives 12, and "ab" leaves 0.
            const char* first = text->data() + start + ((*text)[start] == '+' ? 1 : 0);
            std::from_chars(first, text->data() + text->size(), number);
        }
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::string text(const EventInfoRowMapper::Row& row, const std::string& name) {
    const auto* value = column(row, name);
    if (!value)
        return {};
    if (const auto* s = std::get_if<std::string>(value))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(value))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(value)) {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    return {};
}

} // namespace

EventInfo EventInfoRowMapper::rowToEventInfo(const Row& row, const TokenDecoder& decodeToken) {
    EventInfo info;
    info.setNId(integer(row, "id"));
    info.setUserId(integer(row, "userId"));
    info.setOs(integer(row, "os"));
    info.setAppVersion(text(row, "appVersion"));
    info.setPackageName(text(row, "packageName"));
    info.setSource(text(row, "source"));
    info.setSourceVersion(text(row, "sourceVersion"));
    info.setName(text(row, "name"));
    info.setTime(text(row, "time"));

    std::string token = text(row, "token");
    // Calling an empty std::function would throw, so without a decoder the token is kept as
    // stored.
    std::optional<std::string> decoded = decodeToken ? decodeToken(token) : std::nullopt;
    info.setToken(decoded ? *decoded : token);

    info.setDesc(DictJsonMapper::jsonStringToDict(text(row, "desc")));
    return info;
}
