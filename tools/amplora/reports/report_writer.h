// The report of a scan on standard output, one record per file in the order of the scan.
//
// Every report is valid UTF-8. A path that is not UTF-8 is written with U+FFFD in place of each
// run of bytes that is no part of a character (utf8_text.h), and beside it, in "file_hex", its
// exact bytes in lower-case hexadecimal (the CSV report always has that column, empty for a
// UTF-8 path). The plain lines write a path with each control byte, each byte that is not part
// of a UTF-8 character and each backslash as \xHH (a backslash: \x5c), so that a line stays one
// line, holds no terminal escape and can be read back.
#ifndef AMPLORA_TOOLS_REPORT_WRITER_H
#define AMPLORA_TOOLS_REPORT_WRITER_H

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "cli.h"
#include "json_text.h"
#include "library_walk.h"
#include "scan_result.h"
#include "utf8_text.h"

namespace amplora::cli {

// The JSON object of one record: file (and file_hex), loudness, format, status, and the error
// of a failure.
Json json_record(const ScanItem &item, const ScanResult &result);

// A CSV field, always quoted, with inner quotes doubled.
std::string csv_field(const std::string &text);

// What one command's records hold: the CSV columns (the JSON record's member names, in order),
// the JSON record of a file and its plain line. ReportWriter frames them for every format.
class RecordLayout {
public:
    virtual ~RecordLayout() = default;
    virtual std::span<const char *const> columns() const = 0;
    virtual Json json_record(const ScanItem &item, const ScanResult &result) const = 0;
    virtual std::string plain_line(const ScanItem &item, const ScanResult &result) const = 0;
};

// The loudness figure's records: json_record() above, and a plain line of the figure, a tab and
// the path; a file that failed has "error" in place of its figure, so that it never reads as a
// song without a figure (0).
class FigureRecordLayout final : public RecordLayout {
public:
    std::span<const char *const> columns() const override;
    Json json_record(const ScanItem &item, const ScanResult &result) const override;
    std::string plain_line(const ScanItem &item, const ScanResult &result) const override;
};

// `record`'s CSV row under `layout`'s columns: texts as they are, numbers and booleans as JSON
// writes them, a missing member or a null an empty cell.
std::string csv_row(const RecordLayout &layout, const Json &record);

class ReportWriter {
public:
    // The loudness figure's report.
    ReportWriter(ReportFormat format, std::FILE *out);
    // A report of `layout`'s records, which must outlive the writer.
    ReportWriter(ReportFormat format, std::FILE *out, const RecordLayout &layout);
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    void begin();
    // Written and flushed at once, so that a run that is killed keeps every record it wrote.
    void record(const ScanItem &item, const ScanResult &result);
    void end();

private:
    static const FigureRecordLayout kFigureLayout;
    ReportFormat format_;
    std::FILE *out_;
    const RecordLayout &layout_;
    bool first_ = true;
};

}  // namespace amplora::cli

#endif
