/*
 * Turns scan results into a report of plain lines, a JSON array, JSON lines or CSV. ReportWriter
 * does the framing and flushing, while a RecordLayout supplies the content: a plain line, or a
 * JSON object that the other three formats share. A CSV row is looked up in that object by column
 * name. Callers run begin(), then record() once per file, then end().
 */
#include "report_writer.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace amplora::cli {

// cache_line() stores these names too, so renaming one changes cache records as well as reports.
const char *status_name(ScanStatus status) {
    switch (status) {
    case ScanStatus::kOk: return "ok";
    case ScanStatus::kNoFigure: return "no-figure";
    case ScanStatus::kError: return "error";
    }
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
    if (result.unreadable) record["unreadable"] = true;
    return record;
}

std::string csv_field(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // a"b becomes "a""b"; commas and line breaks need no escape inside the quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// Each name must match a member of the JSON record, or its cells stay empty; "unreadable" has no
// column, so only the JSON formats show it.
const char *const kFigureColumns[] = {"file", "loudness", "format", "status", "error", "file_hex"};

std::string csv_value(const Json &record, const char *column) {
    const auto found = record.find(column);
    if (found == record.end() || found->is_null()) return "";
    // dump() would add JSON quotes and escapes to a string.
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

}  // namespace

std::span<const char *const> FigureRecordLayout::columns() const { return kFigureColumns; }

Json FigureRecordLayout::json_record(const ScanItem &item, const ScanResult &result) const {
    // Qualified, because the bare name would find this method and recurse without end.
    return amplora::cli::json_record(item, result);
}

std::string FigureRecordLayout::plain_line(const ScanItem &item, const ScanResult &result) const {
    const std::string figure =
        result.status == ScanStatus::kError ? "error" : std::to_string(result.figure);
    return figure + "\t" + terminal_text(item.path);
}

const FigureRecordLayout ReportWriter::kFigureLayout;

ReportWriter::ReportWriter(ReportFormat format, std::FILE *out)
    : ReportWriter(format, out, kFigureLayout) {}

ReportWriter::ReportWriter(ReportFormat format, std::FILE *out, const RecordLayout &layout)
    : format_(format), out_(out), layout_(layout) {}

void ReportWriter::begin() {
    if (format_ == ReportFormat::kJson) std::fputs("[", out_);
    if (format_ == ReportFormat::kCsv) {
        std::string header;
        for (const char *column : layout_.columns())
            header += (header.empty() ? "" : ",") + std::string(column);
        // Column names go out unquoted, so they must hold no comma or quote.
        std::fprintf(out_, "%s\n", header.c_str());
    }
    std::fflush(out_);
}

std::string csv_row(const RecordLayout &layout, const Json &record) {
    std::string row;
    for (const char *column : layout.columns()) {
        // Even an empty first cell leaves "" in the row, so this test misses no comma.
        if (!row.empty()) row += ',';
        row += csv_field(csv_value(record, column));
    }
    return row;
}

void ReportWriter::record(const ScanItem &item, const ScanResult &result) {
    switch (format_) {
    case ReportFormat::kLines:
        std::fprintf(out_, "%s\n", layout_.plain_line(item, result).c_str());
        break;
    case ReportFormat::kJson:
        // The separator precedes every record but the first, as nobody knows yet whether another
        // follows: [a, b].
        std::fprintf(out_, "%s%s", first_ ? "" : ", ",
                     json_text(layout_.json_record(item, result)).c_str());
        break;
    case ReportFormat::kJsonl:
        std::fprintf(out_, "%s\n", json_text(layout_.json_record(item, result)).c_str());
        break;
    case ReportFormat::kCsv:
        std::fprintf(out_, "%s\n", csv_row(layout_, layout_.json_record(item, result)).c_str());
        break;
    }
    first_ = false;
    std::fflush(out_);
}

void ReportWriter::end() {
    // Without any record the array is still complete: [].
    if (format_ == ReportFormat::kJson) std::fputs("]\n", out_);
    std::fflush(out_);
}

}  // namespace amplora::cli
