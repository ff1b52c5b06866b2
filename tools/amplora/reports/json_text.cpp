/*
 * Turns JSON values and raw path bytes into text. A path first goes through put_path, which stores
 * readable UTF-8 and adds the hex_bytes form only when that text differs from the path;
 * bytes_of_hex undoes the hex. Finished values leave through json_text, which spaced_json_text
 * also calls for keys and for the values it does not lay out itself. The functions share no state.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "utf8_text.h"

namespace amplora::cli {

std::string hex_bytes(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        // The index must not be negative, and char may be signed: byte 0xE9 becomes 233, giving
        // digits 14 and 9, so "e9".
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Upper-case digits are refused, so each byte string has one accepted form; an empty text gives an
// empty string, not nothing.
std::optional<std::string> bytes_of_hex(std::string_view hex) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

void put_path(Json &record, const std::string &path) {
    std::string text = utf8_replaced(path);
    // Compared here because the move below gives the text away.
    const bool exact = text == path;
    record["file"] = std::move(text);
    if (!exact) record["file_hex"] = hex_bytes(path);
}

std::string json_text(const Json &value) {
    // A string that did not pass through utf8_replaced is made valid here, with the same
    // replacement (the tests hold the two to each other).
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string spaced_json_text(const Json &value) {
    switch (value.type()) {
    case Json::value_t::object: {
        std::string out = "{";
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (member != value.begin()) out += ", ";
            out += json_text(member.key()) + ": " + spaced_json_text(member.value());
        }
        return out + "}";
    }
    case Json::value_t::array: {
        std::string out = "[";
        for (size_t k = 0; k < value.size(); ++k) {
            if (k > 0) out += ", ";
            out += spaced_json_text(value[k]);
        }
        return out + "]";
    }
    // The stored type decides, not the value: 2.0 prints as 2.000000, the integer 2 as 2.
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // JSON has no infinity and no NaN: null, as json_text writes them.
        if (!std::isfinite(number)) return "null";
        // A sign, 309 digits, a point, six decimals and the closing NUL take 318 bytes.
        char text[352];  // %.6f of the largest double
        std::snprintf(text, sizeof text, "%.6f", number);
        return text;
    }
    default: return json_text(value);
    }
}

}  // namespace amplora::cli
