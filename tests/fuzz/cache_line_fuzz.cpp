// The cache's records as a scan reads them: the input is the text after a cache's first line,
// each line parsed and checked as a record, and every record that is kept written in every
// report form of both commands (the figure's and gain's), as a scan that takes it would.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "gain_figures.h"
#include "report_writer.h"
#include "scan_cache.h"

namespace {

using amplora::cli::ReportFormat;

void report_everywhere(std::FILE *out, const amplora::cli::ScanResult &result) {
    const amplora::cli::ScanItem item{"/m/song.flac", "flac", 1, 1, ""};
    for (const ReportFormat format :
         {ReportFormat::kLines, ReportFormat::kJson, ReportFormat::kJsonl, ReportFormat::kCsv}) {
        amplora::cli::ReportWriter writer(format, out);
        writer.begin();
        writer.record(item, result);
        writer.end();
    }
    std::fputs(amplora::cli::json_text(amplora::cli::gain_json_record(item, result, -18.0)).c_str(),
               out);
    std::fputs(amplora::cli::gain_csv_row(item, result, -18.0).c_str(), out);
    std::fputs(amplora::cli::gain_plain_line(item, result, -18.0).c_str(), out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::unique_ptr<std::FILE, int (*)(std::FILE *)> out(std::fopen("/dev/null", "w"),
                                                                      &std::fclose);
    std::string_view text(reinterpret_cast<const char *>(data), size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (const auto record = amplora::cli::parse_cache_line(text.substr(0, end)))
            report_everywhere(out.get(), record->result);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return 0;
}
