#include "utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace amplora_cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool allowed_in_xml(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the allowed character that starts at `i`, or 0. The ranges of the second byte
// after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and values above
// U+10FFFF; C0, C1 and F5 on never start a character.
size_t character_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    uint32_t c = 0;
    if (lead < 0x80) {
        return allowed_in_xml(lead) ? 1 : 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char low = k == 1 ? second_low : 0x80;
        const unsigned char high = k == 1 ? second_high : 0xBF;
        if (byte(k) < low || byte(k) > high) return 0;
        c = c << 6 | (byte(k) & 0x3Fu);
    }
    return allowed_in_xml(c) ? length : 0;
}

}  // namespace

bool is_valid_text(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = character_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string valid_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = character_length(bytes, i);
        if (length == 0) {
            // Byte by byte: a forbidden character's bytes are each no part of an allowed
            // one, as a broken sequence's are, so a reader sees one U+FFFD for each.
            out += kReplacement;
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

}  // namespace amplora_cli
