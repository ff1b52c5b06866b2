/*
 * Calls the public entry point with a path and checks which format pipeline the driver picks, what
 * it logs and what figure it returns. The byte-order line is logged first and the dispatch or
 * refusal second, so most checks rest on these two lines. The interval test instead runs a whole
 * MP3 analysis with a scripted decoder and compares the runs. Log, codec script and audio buffer
 * are global, so they are reset before use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "mp3_builder.h"
#include "scripted_codec.h"
#include "temp_file.h"

using amplora::test::LogLine;
using amplora::test::P;

namespace {

// Compared as a whole, so the text has to match the driver's string letter for letter.
const LogLine kByteOrderLine{6, "Amplora", "jni_amplora_20130429_ver1.9 : Littile Endian\n"};

class AnalysisDriver : public ::testing::Test {
protected:
    void SetUp() override {
        amplora::scripted::reset();
        amplora::test::clear_log();
    }

    // The second line the driver logs: where it sent the path, or why it refused it.
    static LogLine dispatch_of(std::string path) {
        // The entry point takes a writable char pointer, so it gets a private copy with its own
        // terminator, which also shows whether the driver changed the string while matching its
        // ending.
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        amplora::test::clear_log();
        EXPECT_EQ(vedur_autovolume_from_pcm(buffer.data(), 200), 0) << path;
        EXPECT_EQ(std::string(buffer.data()), path) << "the caller's string stays intact";
        const std::vector<LogLine> log = amplora::test::recorded_log();
        EXPECT_GE(log.size(), 2u) << path;
        // EXPECT_GE does not stop the function, and ASSERT cannot be used where a value is
        // returned, so this guards the two accesses below.
        if (log.size() < 2) return {};
        EXPECT_EQ(log[0], kByteOrderLine) << "the byte-order line comes first: " << path;
        return log[1];
    }
};

TEST_F(AnalysisDriver, DispatchesOnTheLastThreeCharacters) {
    const LogLine mp3{4, "Amplora", P("Amplora process : mp3 format\n")};
    const LogLine aac{4, "Amplora", P("Amplora process : aac format\n")};
    const LogLine flac{4, "Amplora", P("Amplora process : flac format\n")};
    const LogLine wma{4, "Amplora", P("Amplora process : wma format\n")};
    const LogLine too_short{6, "Amplora", P("@ incorrect file path.\n")};
    const LogLine unsupported{6, "Amplora", P("@ not supported format\n")};
    // Nothing exists under this directory, so a dispatched run returns 0 without a real file.
    const std::string missing = "/nonexistent-amplora-dir/";
    struct Case {
        std::string path;
        // Paths need at least four characters: "lac" is refused though it is the ending that
        // selects FLAC, while ".mp3" passes. Case is ignored and no dot is needed, as "xmp3"
        // shows. The last three bytes count, so a trailing space or a non-ASCII byte makes the
        // ending unsupported.
        LogLine reached;
    } cases[] = {
        {"abc", too_short},
        {"lac", too_short},
        {"", too_short},
        {".mp3", mp3},
        {missing + "x.MP3", mp3},
        {missing + "x.Mp3", mp3},
        {missing + "xmp3", mp3},
        {missing + "a.aac", aac},
        {missing + "a.FLAC", flac},
        {missing + "flac", flac},
        {missing + "a.WmA", wma},
        {missing + "song.m4a", unsupported},
        {missing + "song.ogg", unsupported},
        {missing + "song.wav", unsupported},
        {missing + "song.wmv", unsupported},
        {"a.ac", unsupported},
        {missing + "a.mp3 ", unsupported},
        {missing + "a.mp\xC3\xA9", unsupported},
        {missing + "a.MP\xB3", unsupported},
    };
    for (const Case &c : cases) EXPECT_EQ(dispatch_of(c.path), c.reached) << c.path;
}

TEST_F(AnalysisDriver, NullPathIsRefusedLikeAShortOne) {
    EXPECT_EQ(vedur_autovolume_from_pcm(nullptr, 200), 0);
    EXPECT_EQ(
        amplora::test::recorded_log(),
        (std::vector<LogLine>{kByteOrderLine, {6, "Amplora", P("@ incorrect file path.\n")}}));
}

TEST_F(AnalysisDriver, IntervalValueHasNoEffect) {
    // A song the MP3 pipeline samples three times (820 frames of 128 kbit/s at 44100 Hz), with
    // levels 10, 30 and 50 from the scripted decoder: a figure that an interval could change.
    amplora::test::TempFile song(amplora::test::mp3_frames(amplora::test::FrameShape{}, 820),
                                 ".mp3");
    std::vector<unsigned char> decoded(SCMN_AUDB_CAPACITY);
    // The global borrows the vector's memory, so it is set back to null before the vector is
    // destroyed.
    audb.a[0] = decoded.data();
    struct Run {
        int figure;
        std::vector<std::vector<uint8_t>> decoded_frames;
        size_t log_lines;
    };
    std::vector<Run> runs;
    for (int interval : {200, 0, -5, 1}) {
        // Steps are appended and calls accumulate, so without the reset a later run would start
        // with stale ones.
        amplora::scripted::reset();
        for (int level : {10, 30, 50}) {
            amplora::scripted::DecodeStep step;
            // A single sample of level * 128 yields that level, so 1280, 3840 and 6400 average to
            // 30.
            step.samples = {static_cast<int16_t>(level * 128)};
            amplora::scripted::mp3.steps.push_back(step);
        }
        amplora::test::clear_log();
        Run run{vedur_autovolume_from_pcm(song.c_path(), interval), {}, 0};
        for (const amplora::scripted::Call &call :
             amplora::scripted::calls_named("smp123d_decode")) {
            run.decoded_frames.push_back(call.input);
        }
        run.log_lines = amplora::test::recorded_log().size();
        runs.push_back(run);
    }
    audb.a[0] = nullptr;
    // Fixing the first run's values keeps the comparison below from passing on runs that all did
    // nothing.
    EXPECT_EQ(runs[0].figure, 30);
    EXPECT_EQ(runs[0].decoded_frames.size(), 3u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].figure, runs[0].figure) << "run " << i;
        EXPECT_EQ(runs[i].decoded_frames, runs[0].decoded_frames) << "run " << i;
        EXPECT_EQ(runs[i].log_lines, runs[0].log_lines) << "run " << i;
    }
}

}  // namespace
