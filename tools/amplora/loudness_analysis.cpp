/*
 * Runs the guarded analysis on a path held in a C++ string, through an adapter that offers it as a
 * path source, and starts and stops the decoder libraries with an object's life.
 */
#include "loudness_analysis.h"

#include <cstring>

#include "amplora/amplora.h"
#include "guarded_analysis.h"

namespace amplora_cli {
namespace {

class GivenPath final : public amplora::PathSource {
public:
    explicit GivenPath(const std::string &path) : path_(path) {}
    bool present() const override { return true; }
    char *copy() override { return strdup(path_.c_str()); }

private:
    // Held by reference, so the string must outlive this object.
    const std::string &path_;
};

}  // namespace

int loudness_figure(const std::string &path) {
    GivenPath source(path);
    return amplora::run_guarded_analysis(source, vedur_autovolume_from_pcm);
}

DecoderLibraries::DecoderLibraries() { amplora::start_decoder_libraries(); }

DecoderLibraries::~DecoderLibraries() { amplora::stop_decoder_libraries(); }

}  // namespace amplora_cli
