/*
 * Writes JSON values as compact or indented text and parses text back into a value of a requested
 * kind. Library errors end here as "" or none, so callers need no try block.
 */
#include "Mapper/JsonText.h"

using nlohmann::ordered_json;

namespace JsonText {

std::string compact(const ordered_json& value) {
    try {
        return value.dump();
    } catch (const ordered_json::exception&) {
        return {};
    }
}

// Appends one value and calls itself for nested ones; depth counts the containers around it. For
// {"a":[1]} the key follows 2 spaces, the 1 follows 4 and the inner closing bracket 2. An
// exception from dump passes up to pretty, which drops the partial text.
static void writePretty(const ordered_json& value, int depth, std::string& out) {
    const bool object = value.is_object();
    if (!object && !value.is_array()) {
        out += value.dump();
        return;
    }
    out += object ? "{\n" : "[\n";
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first)
            out += ",\n";
        first = false;
        out += indent;
        // Only an object's iterator has a key; key() throws for an array. Dumping the key adds its
        // quotes and escapes.
        if (object) {
            out += ordered_json(it.key()).dump();
            out += " : ";
        }
        writePretty(it.value(), depth + 1, out);
    }
    // An empty container still spans two lines, as the platform writes it.
    out += "\n";
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
    out += object ? "}" : "]";
}

std::string pretty(const ordered_json& value) {
    try {
        std::string out;
        writePretty(value, 0, out);
        return out;
    } catch (const ordered_json::exception&) {
        return {};
    }
}

std::optional<ordered_json> parseAs(const std::string& text, ordered_json::value_t kind) {
    ordered_json value = ordered_json::parse(text, nullptr, false);
    // The kind must match exactly: "5" parses as number_unsigned, so a request for number_integer
    // gives none.
    if (value.is_discarded() || value.type() != kind)
        return std::nullopt;
    return value;
}

} // namespace JsonText
