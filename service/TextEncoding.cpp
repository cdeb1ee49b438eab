/*
 * Checks UTF-8 sequence by sequence: the lead byte selects a rule, which gives the length and
 * bounds the second byte. An empty text is valid.
 */
#include "service/TextEncoding.h"

#include <cstdint>

// Length of the sequence a lead byte opens, and the allowed range of the byte after it
// (which rules out overlong forms, surrogates and code points past U+10FFFF).
struct LeadRule {
    int length;
    std::uint8_t secondMin;
    std::uint8_t secondMax;
};

static LeadRule ruleForLead(std::uint8_t lead) {
    if (lead < 0x80)
        return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    // Must come before the general E1 to EF case, which would accept ED A0 80, the surrogate
    // U+D800.
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    // Length 0 marks bytes that cannot open a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    return {0, 0, 0};
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const LeadRule rule = ruleForLead(static_cast<std::uint8_t>(text[i]));
        // Tested before the later bytes are read: a lone E2 at the end needs 3 bytes, has 1, and
        // is refused.
        if (rule.length == 0 || i + rule.length > text.size())
            return false;
        if (rule.length > 1) {
            const auto second = static_cast<std::uint8_t>(text[i + 1]);
            if (second < rule.secondMin || second > rule.secondMax)
                return false;
            for (int k = 2; k < rule.length; ++k) {
                const auto next = static_cast<std::uint8_t>(text[i + k]);
                if (next < 0x80 || next > 0xBF)
                    return false;
            }
        }
        i += rule.length;
    }
    return true;
}
