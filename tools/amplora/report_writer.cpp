/*
 * Writes scan results to a stdio stream as tab-separated lines, one JSON array, one JSON object
 * per line, or CSV. The calls go begin(), record() for each file, then end(): begin() writes the
 * array's bracket or the CSV header, and end() closes the array. Both JSON formats build their
 * objects through json_record().
 */
#include "report_writer.h"

#include <cstdio>
#include <optional>
#include <string>

namespace amplora_cli {

const char *status_name(ScanStatus status) {
    switch (status) {
    case ScanStatus::ok: return "ok";
    case ScanStatus::no_figure: return "no-figure";
    case ScanStatus::error: return "error";
    }
    // Reached only by a value outside the named cases.
    return "error";
}

Json json_record(const ScanItem &item, const ScanResult &result) {
    Json record = Json::object();
    put_path(record, item.path);
    record["loudness"] = result.figure;
    record["format"] = item.format;
    record["status"] = status_name(result.status);
    // A failure's reason, and the library's reason for a 0.
    if (!result.reason.empty()) record["error"] = utf8_replaced(result.reason);
    // Present only when true, so a reader must take a missing key as false.
    if (result.unreadable) record["unreadable"] = true;
    return record;
}

// Commas and line breaks need no escape inside the quotes; a"b becomes "a""b".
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
        // Only an error replaces the number; a file with status no_figure still prints its figure.
        const std::string figure =
            result.status == ScanStatus::error ? "error" : std::to_string(result.figure);
        std::fprintf(out_, "%s\t%s\n", figure.c_str(), terminal_text(item.path).c_str());
        break;
    }
    case ReportFormat::json:
        // The separator goes before each record but the first, so the array never ends in a comma.
        std::fprintf(out_, "%s%s", first_ ? "" : ", ",
                     json_text(json_record(item, result)).c_str());
        break;
    case ReportFormat::jsonl:
        std::fprintf(out_, "%s\n", json_text(json_record(item, result)).c_str());
        break;
    case ReportFormat::csv: {
        const std::string text = utf8_replaced(item.path);
        // The fields follow the order of the header in begin(). The last one is empty unless
        // replacing invalid UTF-8 changed the path, when it keeps the exact bytes as hex.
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
