/*
 * Runs the library's guarded analysis on one path and hands back either the bare figure or a
 * ScanResult with status and reason. Both routes wrap the path in a GivenPath, and a
 * DecoderLibraries object must be alive around them.
 */
#include "loudness_analysis.h"

#include <cstring>

#include "amplora/amplora.h"
#include "guarded_analysis.h"

namespace amplora::cli {
namespace {

class GivenPath final : public amplora::PathSource {
public:
    explicit GivenPath(const std::string &path) : path_(path) {}
    bool present() const override { return true; }
    char *copy() override { return strdup(path_.c_str()); }

private:
    // Not a copy, so the string must outlive this object; both callers use it only within their
    // own call.
    const std::string &path_;
};

}  // namespace

int loudness_figure(const std::string &path) {
    GivenPath source(path);
    return amplora::run_guarded_analysis(source, vedur_autovolume_from_pcm);
}

ScanResult scan_one_file(const std::string &path) {
    GivenPath source(path);
    const amplora::AnalysisResult analysed = amplora::run_guarded_file_analysis(source);
    ScanResult result;
    result.figure = analysed.figure;
    result.status = status_of_figure(analysed.figure);
    if (result.status == ScanStatus::kOk) return result;
    if (analysed.reason == amplora::Reason::kCannotOpen) {
        result.status = ScanStatus::kError;
        // With an errno of ENOENT the reason is the system's text for it; with 0 the status stays
        // kError but the words come from reason_text below.
        if (analysed.open_error != 0) {
            result.reason = std::strerror(analysed.open_error);
            return result;
        }
    }
    result.reason = amplora::reason_text(analysed.reason);
    return result;
}

DecoderLibraries::DecoderLibraries() { amplora::start_decoder_libraries(); }

DecoderLibraries::~DecoderLibraries() { amplora::stop_decoder_libraries(); }

}  // namespace amplora::cli
