#pragma once

#include "model/EventInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Turns one result row of the event table into an EventInfo, reading the columns by name.
class EventInfoRowMapper {
public:
    // A column's value as the database holds it: NULL, integer, real or text (blobs as their bytes).
    using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
    using Row = std::vector<std::pair<std::string, Value>>;
    // The token's decryption; none when the stored token does not decrypt.
    using TokenDecoder = std::function<std::optional<std::string>(const std::string&)>;

    // id, userId and os as integers (NULL and missing 0); the texts as UTF-8 (NULL and missing "");
    // the token decrypted, or as stored when it does not decrypt (rows of earlier versions were
    // kept in the clear); desc parsed as a JSON object, absent when empty or not an object.
    static EventInfo rowToEventInfo(const Row& row, const TokenDecoder& decodeToken);
};
