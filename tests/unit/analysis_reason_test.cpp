// The reason the guarded analysis hands the tool beside each figure: one case per way an
// analysis ends, through the same guard, driver and pipelines as the app, with the scripted
// codec. The logs of these runs are held line by line by the pipeline and guard tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "analysis_result.h"
#include "demux_pipeline_fixture.h"
#include "guarded_analysis.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "mp3_builder.h"
#include "scripted_codec.h"
#include "temp_file.h"

using amplora::Reason;

namespace {

// Hands the guard a path, or none when built from null. It keeps only the pointer, so the string
// must outlive it. copy() gives a fresh strdup allocation for the receiver to free, and present()
// has to be asked first because strdup does not accept null.
class GivenPath final : public amplora::PathSource {
public:
    explicit GivenPath(const char *path) : path_(path) {}
    bool present() const override { return path_ != nullptr; }
    char *copy() override { return strdup(path_); }

private:
    const char *path_;
};

// 128 kbit/s at 44100 Hz; 410 frames give one sample, 820 three.
const amplora::test::FrameShape kCbr{};
// MPEG-2 8 kbit/s at 24000 Hz, 48-byte frames: room for thousands of retries.
const amplora::test::FrameShape kTiny{.version = 2, .bitrate_kbps = 8, .sample_rate = 24000};

constexpr int64_t kSecond = 10000000;  // 100 ns units

// One way for an analysis to end, with the result it must give. A null path together with a null
// suffix means no path at all; a null path with a suffix means a temporary file holding the
// content.
struct Case {
    const char *what;
    // May be null when the scripted defaults already lead to the expected end.
    std::function<void()> arrange;
    // The file analysed: written with `content` under `suffix`, or `path` as given (null: no
    // path; "missing": a path where no file is).
    amplora::test::Bytes content;
    const char *suffix;
    const char *path;
    int figure;
    Reason reason;
    // The errno of a failed open, and 0 for every other end. A path refused for its length also
    // gives kCannotOpen, yet with 0 here, unlike the missing files with ENOENT.
    int open_error;
};

// Works on its own copy of the step, so a level step can be given another rate inside an
// initialiser.
amplora::scripted::DecodeStep at_rate(amplora::scripted::DecodeStep step, int hz) {
    step.hz = hz;
    return step;
}

class AnalysisReason : public ::testing::Test {
protected:
    void SetUp() override { repeatVariable = 0; }
    // The decoded-audio buffer is a global that survives the runs. Setting it to null after the
    // free keeps a later test from using or freeing it again, and the flag is put back to idle,
    // since 0 means busy.
    void TearDown() override {
        std::free(audb.a[0]);
        audb.a[0] = nullptr;
        checkCompleteLib = 1;
    }

    // Runs one case from a fresh state. The order matters: the reset and the defaults come first,
    // so that what the case arranges overrides them. The idle flag is set on each call to keep the
    // 0 of the busy case out of the next one.
    static amplora::AnalysisResult analyse(const Case &c) {
        amplora::scripted::reset();
        amplora::test::clear_log();
        checkCompleteLib = 1;
        // A WMA 2 stream's codec data: 0 samples per block, encoder flags 1.
        amplora::scripted::wmf.codec_data = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        // Calling an empty std::function throws, hence the test for cases that arrange nothing.
        if (c.arrange) c.arrange();
        if (c.path == nullptr && c.suffix == nullptr) {
            GivenPath none(nullptr);
            return amplora::run_guarded_file_analysis(none);
        }
        if (c.path != nullptr) {
            // The word "missing" is a marker and not a path; the suffix then picks the format for
            // a path where no file is. The string is a named local because GivenPath points into
            // it during the whole analysis.
            const std::string path = std::strcmp(c.path, "missing") == 0
                                         ? amplora::test::missing_path(c.suffix)
                                         : std::string(c.path);
            GivenPath given(path.c_str());
            return amplora::run_guarded_file_analysis(given);
        }
        amplora::test::TempFile file(c.content, c.suffix);
        GivenPath given(file.path().c_str());
        return amplora::run_guarded_file_analysis(given);
    }
};

TEST_F(AnalysisReason, EveryWayAnAnalysisEndsHasItsReason) {
    using amplora::test::failing;
    using amplora::test::level_step;
    using amplora::test::mp3_frames;
    using amplora::test::without_audio;
    const amplora::test::Bytes one_sample = mp3_frames(kCbr, 410);
    const amplora::test::Bytes empty;
    // A minute of stream is long enough for the run to reach a sampled frame, without which the
    // decoder cases would never get to a decode.
    const auto long_stream = [](amplora::scripted::DemuxScript &demux) {
        demux.duration = 60 * kSecond;
    };
    // Where the figure is 0, the reason is what tells the ends apart: a decoded level of 0 gives
    // kSilent, while a failure gives its own reason. The first row shows that MP3 adds nothing to
    // its average, as level 30 gives 30, whereas the AAC pipeline adds 7.
    const Case cases[] = {
        {"a figure", [] { amplora::scripted::mp3.steps = {level_step(30)}; }, one_sample, ".mp3",
         nullptr, 30, Reason::kNone, 0},
        {"levels that average below 1", [] { amplora::scripted::mp3.steps = {level_step(0)}; },
         one_sample, ".mp3", nullptr, 0, Reason::kSilent, 0},
        {"no path", nullptr, empty, nullptr, nullptr, 0, Reason::kBadPath, 0},
        {"a path of three bytes", nullptr, empty, ".mp3", "abc", 0, Reason::kBadPath, 0},
        {"an ending of no format", nullptr, empty, ".ogg", nullptr, 0, Reason::kUnsupportedEnding,
         0},
        {"the guard is busy", [] { checkCompleteLib = 0; }, one_sample, ".mp3", nullptr, 0,
         Reason::kBusy, 0},
        {"a missing MP3", nullptr, empty, ".mp3", "missing", 0, Reason::kCannotOpen, ENOENT},
        {"a missing AAC", nullptr, empty, ".aac", "missing", 0, Reason::kCannotOpen, ENOENT},
        {"a missing FLAC", nullptr, empty, ".flac", "missing", 0, Reason::kCannotOpen, ENOENT},
        {"a path too long for the callback table", nullptr, empty, ".aac",
         "/tmp/"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.aac",
         0, Reason::kCannotOpen, 0},
        {"a file the demuxer refuses", [] { amplora::scripted::aacf.fail_create = true; }, empty,
         ".aac", nullptr, 0, Reason::kUnreadableStream, 0},
        {"an ASF file without streams", [] { amplora::scripted::wmf.strm_cnt = 0; }, empty, ".wma",
         nullptr, 0, Reason::kUnreadableStream, 0},
        {"a WMA 10 Pro stream", [] { amplora::scripted::wmf.fourcc = 0x162; }, empty, ".wma",
         nullptr, 0, Reason::kUnsupportedCodec, 0},
        {"WMA 2 codec data too short",
         [] {
             // Five bytes in place of the ten that analyse() sets by default, which is too few for
             // WMA 2.
             amplora::scripted::wmf.codec_data = {0, 8, 0, 0, 31};
         },
         empty, ".wma", nullptr, 0, Reason::kUnsupportedCodec, 0},
        {"no MP3 decoder", [] { amplora::scripted::mp3.fail_create = true; }, one_sample, ".mp3",
         nullptr, 0, Reason::kNoDecoder, 0},
        {"no FLAC decoder", [] { amplora::scripted::flac.fail_create = true; }, empty, ".flac",
         nullptr, 0, Reason::kNoDecoder, 0},
        {"no gains array", [] { amplora::test::fail_next_malloc_of(800); }, one_sample, ".mp3",
         nullptr, 0, Reason::kNoMemory, 0},
        {"no decoded-audio buffer", [] { amplora::test::fail_next_malloc_of(SCMN_AUDB_CAPACITY); },
         one_sample, ".mp3", nullptr, 0, Reason::kNoMemory, 0},
        {"no frame buffer",
         [long_stream] {
             long_stream(amplora::scripted::aacf);
             amplora::scripted::aacf.max_frm_size = 1000;
             // The frame buffer is four times the largest frame, so 4 * 1000 = 4000 is the request
             // to refuse. Both numbers have to change together.
             amplora::test::fail_next_malloc_of(4000);
         },
         empty, ".aac", nullptr, 0, Reason::kNoMemory, 0},
        {"an MP3 without frames", nullptr, empty, ".mp3", nullptr, 0, Reason::kNoFrame, 0},
        {"a WMA stream too short for its stride",
         [] { amplora::scripted::wmf.duration = 10 * kSecond; }, empty, ".wma", nullptr, 0,
         Reason::kNoFrame, 0},
        {"an MP3 decoder failure", [] { amplora::scripted::mp3.steps = {failing(-5)}; }, one_sample,
         ".mp3", nullptr, 0, Reason::kDecoderFailure, 0},
        {"an AAC decoder failure",
         [long_stream] {
             long_stream(amplora::scripted::aacf);
             // One failing step is enough here, because the AAC pipeline stops at the first decode
             // that fails and no slot is left to average.
             amplora::scripted::aac.steps = {failing(-5)};
         },
         empty, ".aac", nullptr, 0, Reason::kDecoderFailure, 0},
        {"WMA decoder failures on every frame",
         [long_stream] {
             long_stream(amplora::scripted::wmf);
             // The failure goes into after_steps so that it answers every decode and not just the
             // first, as this row is about a stream in which no frame decodes.
             amplora::scripted::wma.after_steps = failing(-5);
         },
         empty, ".wma", nullptr, 0, Reason::kDecoderFailure, 0},
        {"a FLAC frame at another rate",
         [long_stream] {
             long_stream(amplora::scripted::flacf);
             amplora::scripted::flac.steps = {at_rate(level_step(40), 48000)};
         },
         empty, ".flac", nullptr, 0, Reason::kSampleRateChange, 0},
        {"5001 MP3 decodes without audio",
         [] {
             // The first decode succeeds at the rate of kTiny, so no rate change ends the run;
             // each later one gives no audio. The 11000 frames leave enough data for 5001 such
             // decodes, and the figure is still 0 despite the first level of 30.
             amplora::scripted::mp3.steps = {at_rate(level_step(30), 24000)};
             amplora::scripted::mp3.after_steps = without_audio(48);
         },
         mp3_frames(kTiny, 11000), ".mp3", nullptr, 0, Reason::kDecodesWithoutAudio, 0},
    };
    for (const Case &c : cases) {
        const amplora::AnalysisResult result = analyse(c);
        EXPECT_EQ(result.figure, c.figure) << c.what;
        EXPECT_EQ(result.reason, c.reason) << c.what << ": " << amplora::reason_text(result.reason);
        EXPECT_EQ(result.open_error, c.open_error) << c.what;
        // However the analysis ended, early failures included, each codec handle it opened must be
        // closed again.
        EXPECT_EQ(amplora::scripted::live_handles(), 0) << c.what;
    }
}

}  // namespace
