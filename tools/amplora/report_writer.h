// The report of a scan on standard output, one record per file in the order of the scan.
#ifndef AMPLORA_TOOLS_REPORT_WRITER_H
#define AMPLORA_TOOLS_REPORT_WRITER_H

#include <cstdio>
#include <string>

#include "cli.h"
#include "library_walk.h"
#include "scan_result.h"

namespace amplora_cli {

// The JSON object of one record: file, loudness, format, status, and the error of a failure.
std::string json_record(const ScanItem &item, const ScanResult &result);

// A CSV field, always quoted, with inner quotes doubled.
std::string csv_field(const std::string &text);

class ReportWriter {
public:
    ReportWriter(ReportFormat format, std::FILE *out);
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    void begin();
    // Written and flushed at once, so that a run that is killed keeps every record it wrote.
    void record(const ScanItem &item, const ScanResult &result);
    void end();

private:
    ReportFormat format_;
    std::FILE *out_;
    bool first_ = true;
};

}  // namespace amplora_cli

#endif
