/*
 * Writes scan results to a stream in one of four formats. The calls go begin, record for each
 * file, then end; in JSON they give the array's opening bracket, its elements and its closing
 * bracket, so the array is complete only after end. JSON and JSON lines share json_record and
 * differ in what separates the records.
 */
#include "report_writer.h"

#include <string>

namespace amplora_cli {

const char *status_name(ScanStatus status) {
    switch (status) {
    case ScanStatus::ok: return "ok";
    case ScanStatus::no_figure: return "no-figure";
    case ScanStatus::error: return "error";
    }
    return "error";
}

std::string json_record(const ScanItem &item, const ScanResult &result) {
    std::string out = "{\"file\": " + json_string(item.path) +
                      ", \"loudness\": " + std::to_string(result.figure) +
                      ", \"format\": " + json_string(item.format) +
                      ", \"status\": " + json_string(status_name(result.status));
    // The "error" member exists only when there is a reason, so readers must treat it as optional.
    if (!result.reason.empty()) out += ", \"error\": " + json_string(result.reason);
    return out + "}";
}

std::string csv_field(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // A name such as Say "Hi".mp3 becomes "Say ""Hi"".mp3"; commas and line breaks need no
        // change inside the quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The stream is borrowed: it is flushed here but not closed.
ReportWriter::ReportWriter(ReportFormat format, std::FILE *out) : format_(format), out_(out) {}

void ReportWriter::begin() {
    if (format_ == ReportFormat::json) std::fputs("[", out_);
    // These column names must keep the order of the five fields that record writes.
    if (format_ == ReportFormat::csv) std::fputs("file,loudness,format,status,error\n", out_);
    std::fflush(out_);
}

void ReportWriter::record(const ScanItem &item, const ScanResult &result) {
    switch (format_) {
    case ReportFormat::lines:
        std::fprintf(out_, "%d\t%s\n", result.figure, item.path.c_str());
        break;
    case ReportFormat::json:
        // The separator goes before each record except the first, because the writer cannot know
        // which record is the last; no comma is left before the closing bracket.
        std::fprintf(out_, "%s%s", first_ ? "" : ", ", json_record(item, result).c_str());
        break;
    case ReportFormat::jsonl: std::fprintf(out_, "%s\n", json_record(item, result).c_str()); break;
    case ReportFormat::csv:
        std::fprintf(out_, "%s,%s,%s,%s,%s\n", csv_field(item.path).c_str(),
                     csv_field(std::to_string(result.figure)).c_str(),
                     csv_field(item.format).c_str(), csv_field(status_name(result.status)).c_str(),
                     csv_field(result.reason).c_str());
        break;
    }
    first_ = false;
    std::fflush(out_);
}

void ReportWriter::end() {
    if (format_ == ReportFormat::json) std::fputs("]\n", out_);
    std::fflush(out_);
}

}  // namespace amplora_cli
