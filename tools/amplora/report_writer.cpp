#include "report_writer.h"

#include <cstdio>
#include <optional>
#include <string>

namespace amplora_cli {
namespace {

// The length of the well-formed UTF-8 character at `i`, or 0 when none starts there (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, a value above U+10FFFF).
size_t utf8_sequence_length(const std::string &text, size_t i) {
    const auto at = [&](size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned lead = at(0);
    const auto continuation = [](unsigned b, unsigned low = 0x80, unsigned high = 0xBF) {
        return b >= low && b <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(at(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace

const char *status_name(ScanStatus status) {
    switch (status) {
    case ScanStatus::ok: return "ok";
    case ScanStatus::no_figure: return "no-figure";
    case ScanStatus::error: return "error";
    }
    return "error";
}

std::string utf8_replaced(const std::string &text) {
    // nlohmann's decoder is strict (no overlong forms, surrogates or values above U+10FFFF);
    // its replacing dump of the string, read back, is the text with U+FFFD for the rest.
    const std::string quoted =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
}

std::string hex_bytes(const std::string &text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<std::string> bytes_of_hex(const std::string &hex) {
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
    const bool exact = text == path;
    record["file"] = std::move(text);
    if (!exact) record["file_hex"] = hex_bytes(path);
}

std::string json_text(const Json &record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string terminal_text(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = utf8_sequence_length(text, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

Json json_record(const ScanItem &item, const ScanResult &result) {
    Json record = Json::object();
    put_path(record, item.path);
    record["loudness"] = result.figure;
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    // A failure's reason, and the library's reason for a 0.
    if (!result.reason.empty()) record["error"] = utf8_replaced(result.reason);
    if (result.unreadable) record["unreadable"] = true;
    return record;
}

std::string csv_field(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

ReportWriter::ReportWriter(ReportFormat format, std::FILE *out) : format_(format), out_(out) {}

void ReportWriter::begin() {
    if (format_ == ReportFormat::json) std::fputs("[", out_);
    if (format_ == ReportFormat::csv)
        std::fputs("file,loudness,format,status,error,file_hex\n", out_);
    std::fflush(out_);
}

void ReportWriter::record(const ScanItem &item, const ScanResult &result) {
    switch (format_) {
    case ReportFormat::lines: {
        const std::string figure =
            result.status == ScanStatus::error ? "error" : std::to_string(result.figure);
        std::fprintf(out_, "%s\t%s\n", figure.c_str(), terminal_text(item.path).c_str());
        break;
    }
    case ReportFormat::json:
        std::fprintf(out_, "%s%s", first_ ? "" : ", ",
                     json_text(json_record(item, result)).c_str());
        break;
    case ReportFormat::jsonl:
        std::fprintf(out_, "%s\n", json_text(json_record(item, result)).c_str());
        break;
    case ReportFormat::csv: {
        const std::string text = utf8_replaced(item.path);
        std::fprintf(out_, "%s,%s,%s,%s,%s,%s\n", csv_field(text).c_str(),
                     csv_field(std::to_string(result.figure)).c_str(),
                     csv_field(item.format).c_str(), csv_field(status_name(result.status)).c_str(),
                     csv_field(utf8_replaced(result.reason)).c_str(),
                     csv_field(text == item.path ? "" : hex_bytes(item.path)).c_str());
        break;
    }
    }
    first_ = false;
    std::fflush(out_);
}

void ReportWriter::end() {
    if (format_ == ReportFormat::json) std::fputs("]\n", out_);
    std::fflush(out_);
}

}  // namespace amplora_cli
