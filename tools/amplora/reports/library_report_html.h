// `amplora gain --html FILE`: the records of a scan as one self-contained web page (no network,
// no script or style from elsewhere): histograms of the loudness and of the gains, the songs
// whose gain would clip, the albums (folders) with their spread, the loudest and quietest
// songs, the estimated ones, the failures with their reasons, a sortable table of every song
// and, for the song clicked, a picture of its figures. The page is written when the scan ends,
// to a temporary file beside FILE that then replaces it, so a run that fails or is killed
// leaves an earlier report whole.
#ifndef AMPLORA_TOOLS_LIBRARY_REPORT_HTML_H
#define AMPLORA_TOOLS_LIBRARY_REPORT_HTML_H

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "gain_figures.h"
#include "report_writer.h"
#include "scan_session.h"

namespace amplora::cli {

class LibraryReportHtml final : public RecordSink {
public:
    // Creates the temporary file beside `path`; null, with the reason in `error`, when it
    // cannot be made (no such folder, no permission). The gains are those of `policy`, as in
    // the scan's other reports.
    static std::unique_ptr<LibraryReportHtml> create(const std::string &path,
                                                     const GainPolicy &policy, std::string *error);
    ~LibraryReportHtml() override;
    LibraryReportHtml(const LibraryReportHtml &) = delete;
    LibraryReportHtml &operator=(const LibraryReportHtml &) = delete;

    void begin() override {}
    void record(const ScanItem &item, const ScanResult &result) override;
    // Writes the page and puts it in place.
    void end() override;

    // After end(): whether the page is in place; if not, why.
    bool written() const { return written_; }
    const std::string &error() const { return error_; }

private:
    LibraryReportHtml(std::string path, std::string temporary, std::FILE *file,
                      const GainPolicy &policy);
    size_t folder_index(const std::string &folder);

    std::string path_;
    std::string temporary_;  // removed unless renamed over path_
    std::FILE *file_;
    GainPolicy policy_;
    // The page's data as it grows: JSON arrays of the songs and of their folders.
    std::string songs_;
    std::string folders_;
    std::unordered_map<std::string, size_t> folder_indices_;
    bool written_ = false;
    std::string error_;
};

// Hands every record to two sinks, the report on standard output and the page.
class RecordTee final : public RecordSink {
public:
    RecordTee(RecordSink &first, RecordSink &second) : first_(first), second_(second) {}
    void begin() override {
        first_.begin();
        second_.begin();
    }
    void record(const ScanItem &item, const ScanResult &result) override {
        first_.record(item, result);
        second_.record(item, result);
    }
    void end() override {
        first_.end();
        second_.end();
    }

private:
    RecordSink &first_;
    RecordSink &second_;
};

// The page around its data (a JSON object), in library_report_page.cpp.
std::string library_report_page(const std::string &data_json);

}  // namespace amplora::cli

#endif
