// What the AAC, FLAC and WMA pipeline tests share: a fixture that runs one analysis through
// vedur_autovolume_from_pcm against the scripted codec, and builders of the expected log.
#ifndef AMPLORA_TESTS_DEMUX_PIPELINE_FIXTURE_H
#define AMPLORA_TESTS_DEMUX_PIPELINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "log_recorder.h"
#include "scripted_codec.h"

namespace amplora_test {

using Log = std::vector<LogLine>;

inline LogLine I(const std::string &message) { return {4, "Amplora", P(message)}; }
inline LogLine E(const std::string &message) { return {6, "Amplora", P(message)}; }

// The three trace lines of each named release, in order ("saacd", "demux_wma", "trak",
// "framebuf", "fp", "mFrameGains", ...).
Log releases(std::initializer_list<const char *> names);
Log cat(std::initializer_list<Log> parts);

// Makes the next malloc of exactly `size` bytes made by the engine fail, once.
void fail_next_malloc_of(size_t size);

// A decode step whose buffer has the peak level `level` (0..255).
scripted::DecodeStep level_step(int level);
// `count` steps with the levels first, first + 1, ...
std::vector<scripted::DecodeStep> rising_levels(int count, int first = 1);

// The mean of the levels first .. first + count - 1 plus the format's offset.
inline double rising_average(int count, double offset, int first = 1) {
    return first + (count - 1) / 2.0 + offset;
}

struct PipelineNames {
    const char *suffix;       // ".aac"
    const char *frame_read;   // "saacfd_get_frm"
    const char *decode;       // "saacd_decode"
    const char *demux_delete; // "saacfd_delete"
};

class DemuxPipelineTest : public ::testing::Test {
protected:
    DemuxPipelineTest(scripted::DemuxScript &demux, scripted::DecoderScript &decoder,
                      PipelineNames names)
        : demux_(demux), decoder_(decoder), names_(names) {}

    void SetUp() override;
    void TearDown() override;
    // For tables of cases: a fresh script and log before each run, and the checks every run
    // must pass after it (all handles released, the holder freed after the demuxer).
    void reset_run();
    void check_run();
    // What a pipeline's script needs beyond the scripted defaults, set by reset_run().
    virtual void script_defaults() {}

    // The stream as the demuxer describes it; `extra_units` (< 1 s) shows the fraction dropped.
    void stream(int chans, int hz, int64_t seconds, int64_t extra_units = 0);
    // A stream whose sample budget is exactly `samples`.
    void budget(int64_t samples);

    // Runs the analysis on an empty file of the pipeline's extension, or on `path`. Decode
    // steps left at the scripted default rate report the stream's rate.
    int run();
    int run_at(const std::string &path);

    // The log after the driver's dispatch line, decode lines with "&ret" and the handle
    // replaced by "*".
    Log pipeline_log() const;
    // The log from the first line equal to `first` to its end (empty when it is missing), or
    // only its first `count` lines.
    Log log_from(const LogLine &first) const;
    Log log_from(const LogLine &first, size_t count) const;
    // The decode trace line, as pipeline_log() shows it, for `nth` decode call.
    std::string decode_line(const char *handle, int ret, int nth) const;
    // Log line counts the end of a run shows.
    static Log count_lines(int frame_countering, int fail_limiter, int max_frames);

    int frame_reads() const;
    int decode_calls() const;
    // The logged final slot count, or 1000 when the run ended before its count lines.
    int logged_max_frames() const;

    scripted::DemuxScript &demux_;
    scripted::DecoderScript &decoder_;
    PipelineNames names_;
    std::string path_;

private:
    std::vector<unsigned char> decoded_audio_ = std::vector<unsigned char>(100000);
    unsigned char *saved_audio_ = nullptr;
};

}  // namespace amplora_test

#endif
