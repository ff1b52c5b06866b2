// What the pipeline tests share: builders of scripted decode steps and of the expected log,
// which the MP3 pipeline's tests use too, and a fixture that runs one analysis of the AAC, FLAC
// or WMA pipeline through vedur_autovolume_from_pcm against the scripted codec.
#ifndef AMPLORA_TESTS_DEMUX_PIPELINE_FIXTURE_H
#define AMPLORA_TESTS_DEMUX_PIPELINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "log_recorder.h"
#include "scripted_codec.h"

namespace amplora::test {

using Log = std::vector<LogLine>;

inline LogLine I(const std::string &message) { return {4, "Amplora", P(message)}; }
inline LogLine E(const std::string &message) { return {6, "Amplora", P(message)}; }

// The three trace lines of each named release, in order ("smp123d", "saacd", "demux_wma",
// "trak", "framebuf", "fp", "mFrameGains", ...).
Log releases(std::initializer_list<const char *> names);
Log cat(std::initializer_list<Log> parts);

// Makes the next malloc of exactly `size` bytes made by the engine fail, once.
void fail_next_malloc_of(size_t size);

// A decode step whose buffer has the peak level `level` (0..255).
amplora::scripted::DecodeStep level_step(int level);
// `count` steps with the levels first, first + 1, ...
std::vector<amplora::scripted::DecodeStep> rising_levels(int count, int first = 1);
// A decode step that returns `ret` (by default an invalid bitstream); with `read` 0 it
// consumes nothing.
amplora::scripted::DecodeStep failing(int ret = -5, int read = -1);
// A decode step that gives no audio, consuming its input (or `read` bytes of it).
amplora::scripted::DecodeStep without_audio(int read = -1);
// The two error lines of a decode call that failed with `ret`: the status and its message.
Log decode_failure(int ret, const char *message);

// The mean of the levels first .. first + count - 1 plus the format's offset.
inline double rising_average(int count, double offset, int first = 1) {
    return first + (count - 1) / 2.0 + offset;
}

struct PipelineNames {
    const char *format;        // "aac", as the average line names it
    const char *suffix;        // ".aac"
    const char *frame_read;    // "saacfd_get_frm"
    const char *decode;        // "saacd_decode"
    const char *demux_delete;  // "saacfd_delete"
};

// A row of a sample-budget table: a stream, or (chans -1) a stream with exactly `budget`.
struct BudgetCase {
    const char *what;
    int chans, hz;
    int64_t seconds;
    int64_t budget;
    int reads, decodes, max_frames;
    std::optional<double> average;  // none: nothing averaged
};

// A sampled frame's decode that ends sampling, and the lines it logs.
struct StoppingDecode {
    amplora::scripted::DecodeStep step;
    Log lines;
};
// A decode that returns `ret` (with `read` 0: consumes nothing) and the decoder's `message`.
inline StoppingDecode failed_decode(int ret, const char *message, int read = -1) {
    return {failing(ret, read), decode_failure(ret, message)};
}

// A set-up step made to fail, and the log from its message on.
struct SetUpFailure {
    const char *what;
    std::function<void()> arrange;
    std::string path;  // empty: an existing file
    Log tail;
};

class DemuxPipelineTest : public ::testing::Test {
protected:
    DemuxPipelineTest(amplora::scripted::DemuxScript &demux,
                      amplora::scripted::DecoderScript &decoder, PipelineNames names)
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

    // The average line and the result of a run that averaged `average`, or the line of a run
    // that averaged nothing and its result 0.
    void expect_average(int result, std::optional<double> average) const;

    // Runs each case on the levels 1, 2, 3 ... by decode call.
    void check_budget_cases(std::span<const BudgetCase> cases);
    // Runs each case on a 60 s stereo 44100 Hz stream whose second sampled decode is the
    // case's step, after a first at level 30: the run gives `result` after `reads` frame reads,
    // with the case's lines, the second handle's release and the count lines in a row.
    void check_second_decode_stops(std::span<const StoppingDecode> cases, int result, int reads);
    // Runs each case on a 60 s stereo 44100 Hz stream: the run gives 0, reads no frame, and
    // its log from the case's first line on is the case's tail.
    void check_set_up_failures(std::span<const SetUpFailure> cases);
    // A 60 s stereo 44100 Hz run without a decoded-audio buffer: it stops after `reads` frame
    // reads without decoding, and ends releasing the codec resources as `codec_releases` says.
    void check_stops_without_audio_buffer(int reads, const Log &codec_releases);

    int frame_reads() const;
    int decode_calls() const;
    // The logged final slot count, or 1000 when the run ended before its count lines.
    int logged_max_frames() const;

    amplora::scripted::DemuxScript &demux_;
    amplora::scripted::DecoderScript &decoder_;
    PipelineNames names_;
    std::string path_;

private:
    std::vector<unsigned char> decoded_audio_ = std::vector<unsigned char>(100000);
    unsigned char *saved_audio_ = nullptr;
};

}  // namespace amplora::test

#endif
