#include "utf8_text.h"

#include <cstdio>

namespace amplora::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool allowed_in_xml(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// `text` with each unit that `keep` refuses replaced by one U+FFFD.
template <typename Keep> std::string replaced(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Unit unit = utf8_unit_at(text, i);
        if (keep(unit)) {
            out.append(text, i, unit.length);
        } else {
            out += kReplacement;
        }
        i += unit.length;
    }
    return out;
}

bool xml_character(const Utf8Unit &unit) {
    return unit.character && allowed_in_xml(unit.code_point);
}

}  // namespace

Utf8Unit utf8_unit_at(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {1, true, lead};
    // The ranges of the second byte after E0, ED, F0 and F4 are what rule out overlong forms,
    // surrogates and values above U+10FFFF; C0, C1 and F5 on never start a character.
    size_t length = 0;
    unsigned char second_low = 0x80, second_high = 0xBF;
    uint32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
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
        return {1, false, 0};
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char low = k == 1 ? second_low : 0x80;
        const unsigned char high = k == 1 ? second_high : 0xBF;
        // Broken off here: the bytes so far are one run, and this byte starts the next unit.
        if (i + k >= text.size() || byte(k) < low || byte(k) > high) return {k, false, 0};
        c = c << 6 | (byte(k) & 0x3Fu);
    }
    return {length, true, c};
}

std::string utf8_replaced(std::string_view text) {
    return replaced(text, [](const Utf8Unit &unit) { return unit.character; });
}

std::string valid_text(std::string_view text) { return replaced(text, xml_character); }

bool is_valid_text(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Unit unit = utf8_unit_at(text, i);
        if (!xml_character(unit)) return false;
        i += unit.length;
    }
    return true;
}

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Unit unit = utf8_unit_at(text, i);
        const uint32_t c = unit.code_point;
        if (unit.character && c >= 0x20 && c != 0x7F && c != '\\') {
            out.append(text, i, unit.length);
            i += unit.length;
            continue;
        }
        // Each byte on its own, so that the line gives every byte back.
        for (size_t k = 0; k < unit.length; ++k) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          static_cast<unsigned char>(text[i + k]));
            out += escaped;
        }
        i += unit.length;
    }
    return out;
}

}  // namespace amplora::cli
