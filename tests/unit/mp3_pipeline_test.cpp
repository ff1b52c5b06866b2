/*
 * Runs vedur_autovolume_from_pcm on synthetic MP3 files with a scripted decoder, and checks the
 * returned level, the bytes handed to the decoder and the log. A test first sets the decode steps,
 * then calls analyse(), which writes the song to a temporary file and runs the analysis; the
 * recorded calls and log are read afterwards. The script, the log and the globals audb, bitb and
 * mMaxFrames outlive a single run, so loops clear what they compare per case, and a reset has to
 * come before the new script.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "demux_pipeline_fixture.h"
#include "log_recorder.h"
#include "media_buffers.h"
#include "mp3_builder.h"
#include "scripted_codec.h"

using amplora::test::Bytes;
using amplora::test::cat;
using amplora::test::E;
using amplora::test::FrameShape;
using amplora::test::I;
using amplora::test::LogLine;
using amplora::test::P;
using amplora::test::releases;

namespace {

// 128 kbit/s at 44100 Hz: 417-byte frames.
const FrameShape kCbr{};
// 144 * 128000 / 44100 is 417.96, and the fraction is dropped; a padded frame is one byte longer.
// Expected offsets are multiples of this, so it has to match what mp3_frames builds for kCbr.
constexpr int kCbrLen = 417;
// MPEG-2 8 kbit/s at 24000 Hz: 48-byte frames, for the cases that walk thousands of frames.
const FrameShape kTiny{.version = 2, .bitrate_kbps = 8, .sample_rate = 24000};
constexpr int kTinyLen = 48;

// A decode that yields the given peak level, reporting `hz` and consuming `read` bytes (-1: all
// it was given), as the MP3 decoder reports them.
amplora::scripted::DecodeStep level(int value, int hz = 44100, int read = -1) {
    amplora::scripted::DecodeStep step = amplora::test::level_step(value);
    step.hz = hz;
    step.read = read;
    return step;
}

amplora::scripted::DecodeStep no_audio(int read) { return amplora::test::without_audio(read); }
// A non-zero ret ends the scan, and so does ret 0 with read 0, which is why status(0, 0) is a
// failure case too.
amplora::scripted::DecodeStep status(int ret, int read = -1) {
    return amplora::test::failing(ret, read);
}

// The log of the end of a run that stored `levels` levels (none: the failure line).
std::vector<LogLine> end_lines(int frame_countering, int fail_limiter, int final_count,
                               const std::string &average_line = "") {
    char counts[96];
    std::snprintf(counts, sizeof counts, "frame_countering = %d, fail_limiter = %d\n",
                  frame_countering, fail_limiter);
    const LogLine result = average_line.empty()
                               ? E("@ wrong format...contents isn't properly decoded\n")
                               : I(average_line);
    // The order is part of the check: the file is released before the counters are logged, the
    // decoder before the result line, and mFrameGains last.
    return cat({releases({"fp"}),
                {I(counts), I("1st mMaxFrames: " + std::to_string(final_count) + "\n")},
                releases({"smp123d"}),
                {result},
                releases({"mFrameGains"})});
}

// from + count must not exceed the song size, or the iterators run past its end. For example,
// slice(song, 41700, 1251) is frames 100 to 102 of a kCbr song.
Bytes slice(const Bytes &song, int from, int count) {
    return Bytes(song.begin() + from, song.begin() + from + count);
}

// Spelled exactly as logged, without a final newline, since log lines are compared whole. The
// length comes from frame_length(), so a change of shape needs no change here.
std::string seeking_line(int pos, int offset, const FrameShape &frame) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "***seeking frame*** check pos = %d, offset = %d, bitrate = %d, samplerate = %d, "
                  "padding = %d, frameLen = %d",
                  pos, offset, frame.bitrate_kbps, frame.sample_rate, frame.padding ? 1 : 0,
                  amplora::test::frame_length(frame));
    return text;
}

class Mp3Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        amplora::scripted::reset();
        amplora::test::clear_log();
        // The vector is sized before its pointer is taken. Resizing decoded_ later could move the
        // memory and leave audb.a[0] dangling.
        decoded_.assign(SCMN_AUDB_CAPACITY, 0);
        audb.a[0] = decoded_.data();
    }
    // audb is global and outlives the fixture, so the pointer is cleared before decoded_ is
    // destroyed.
    void TearDown() override { audb.a[0] = nullptr; }

    // Runs the analysis on a file with this content, as the app would.
    int analyse(const Bytes &song) {
        // The temporary file is a local, so it lasts for the whole run. The handle check sits here
        // so that tests of failing runs get it as well.
        amplora::test::TempFile file(song, ".mp3");
        const int result = vedur_autovolume_from_pcm(file.c_path(), 200);
        EXPECT_EQ(amplora::scripted::live_handles(), 0) << "the decoder is deleted on every exit";
        return result;
    }

    // Returns the log from the first line equal to `first` up to the end, so comparing the result
    // also proves that nothing extra was logged afterwards. If the line is missing, the test is
    // marked as failed and an empty list comes back, so check the size before indexing.
    static std::vector<LogLine> log_from(const LogLine &first) {
        const std::vector<LogLine> log = amplora::test::recorded_log();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == first) return {log.begin() + static_cast<long>(i), log.end()};
        }
        ADD_FAILURE() << "not logged: " << first;
        return {};
    }

    // Inputs come in call order, so index 1 is the second sample. The list is empty if nothing was
    // decoded since the last scripted reset.
    static std::vector<std::vector<uint8_t>> decode_inputs() {
        std::vector<std::vector<uint8_t>> inputs;
        for (const amplora::scripted::Call &call :
             amplora::scripted::calls_named("smp123d_decode")) {
            inputs.push_back(call.input);
        }
        return inputs;
    }

    std::vector<unsigned char> decoded_;
};

// Traced: 400 * 417 = 166800 bytes, halved to 83400 as mFileSize, less the 12-byte window gives
// 83388. Frame 100 is met at pos 199 * 417 = 82983, below the limit; one more frame would be at
// 83400, past it.
TEST_F(Mp3Pipeline, OneShortRunLogsEveryStepAndRelease) {
    // 400 frames: the scan limit (83388) lets the 100th frame after the start frame be sampled
    // and ends the scan right after it.
    amplora::scripted::mp3.steps = {level(42)};
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kCbr, 400)), 42);

    std::vector<LogLine> log = amplora::test::recorded_log();
    // The decode line shows two addresses of this process: the status variable and the handle.
    const std::regex decode_line(P("Complete to call smp123d_decode, &ret = (\\S+), ret = 0, "
                                   "smp123d = (-?[0-9]+), [\\s\\S]*"));
    std::smatch found;
    std::string ret_address, handle;
    // The two addresses change from run to run, so they are read back from the log and put into
    // the expected text. The rest of that line, such as the size of 3 * 417 = 1251, is still
    // compared exactly.
    for (const LogLine &line : log) {
        if (std::regex_match(line.text, found, decode_line)) {
            ret_address = found[1];
            handle = found[2];
        }
    }
    ASSERT_FALSE(ret_address.empty()) << "no decode line";
    char decode_text[256];
    std::snprintf(decode_text, sizeof decode_text,
                  "Complete to call smp123d_decode, &ret = %s, ret = 0, smp123d = %s, "
                  "bitb.addr = %p, bitb.size = %d,  %d th\n",
                  ret_address.c_str(), handle.c_str(), static_cast<void *>(bs_buf), 3 * kCbrLen, 1);

    std::vector<LogLine> expected = {
        {6, "Amplora", "jni_amplora_20130429_ver1.9 : Littile Endian\n"},
        I("Amplora process : mp3 format\n"),
        I("complete to fseek(fp, 0, SEEK_END)\n"),
        I("complete to ftell process, mFileSize = 83400\n"),
        I("complete MelvariInit process..., ID3EndPoint = 0\n"),
        I("complete to fseek(fp, ID3EndPoint, SEEK_SET)\n"),
        I("mp3 decoder is successfully created.\n"),
        I("complete malloc process...\n"),
        I("pos = 0 ?? mFileSize - BUFSIZE - ID3EndPoint = 83388\n"),
        I(seeking_line(0, 0, kCbr)),
        I("** point of start frame: 41700, numberingCounting = 1\n"),
        I("** POS_OF_FRAME length = 10, unMatchingCount = 10\n"),
        E("@ wrong pos\n"),
    };
    // pos runs 99 frame lengths ahead of the file from the start frame on.
    for (int frame = 1; frame <= 100; ++frame) {
        expected.push_back(I(seeking_line((99 + frame) * kCbrLen, 0, kCbr)));
    }
    const std::vector<LogLine> sampling = {
        I("start to sampling\n"),
        I("Complete to do for decoding audio files\n"),
        I("Complete to set bitb structure\n"),
        I(decode_text),
    };
    expected.insert(expected.end(), sampling.begin(), sampling.end());
    // One sample taken, no retry and one level stored.
    const std::vector<LogLine> end = end_lines(1, 0, 1, "avg gain of mp3 = 42.000000\n");
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(log, expected);
}

TEST_F(Mp3Pipeline, SamplesThe100thHeaderAfterTheStartFrameWithThreeFrameLengths) {
    // Both fields start with wrong values, so the checks for null and 0 further down show that the
    // run itself sets them.
    bitb.pddr = &bitb;
    bitb.err = 7;
    // The third step fails, which ends the scan at a known sample; the two levels stored before it
    // are still averaged.
    amplora::scripted::mp3.steps = {level(10), level(13), status(-9)};
    // 820 frames leave room for a third sample.
    const Bytes song = amplora::test::mp3_frames(kCbr, 820);
    EXPECT_EQ(analyse(song), 11) << "(10 + 13) / 2, truncated";

    const auto inputs = decode_inputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0][12], 100) << "marker of frame 100; frame 0 is the start frame";
    EXPECT_EQ(inputs[0], slice(song, 100 * kCbrLen, 3 * kCbrLen));
    // The count starts again after the three frames the decoder consumed.
    EXPECT_EQ(inputs[1], slice(song, 202 * kCbrLen, 3 * kCbrLen));
    // The same step again: frame 202 plus three consumed frames plus 99 more headers is 304.
    EXPECT_EQ(inputs[2], slice(song, 304 * kCbrLen, 3 * kCbrLen));

    const SMP123D_INIT_DSC &init = amplora::scripted::last_mp3_init();
    EXPECT_EQ(init.use_pack, 1);
    EXPECT_EQ(init.use_normnch, 0);
    EXPECT_EQ(init.use_normbits, 0);
    EXPECT_EQ(init.use_accel, 0);
    EXPECT_EQ(amplora::scripted::calls_named("smp123d_decode")[0].args[2], 305) << "bitb.mt";
    EXPECT_EQ(bitb.pddr, nullptr);
    EXPECT_EQ(bitb.err, 0);
    EXPECT_EQ(bs_buf_len, 3 * kCbrLen);

    // frame_countering is 3 but the final count is 2: the failed decode counts as a sample and
    // stores no level.
    EXPECT_EQ(log_from(E("@ ret != 0 || (int)stat.read == 0,  ret = -9\n")),
              cat({{E("@ ret != 0 || (int)stat.read == 0,  ret = -9\n"),
                    E("@ Not sufficient bitstream\n")},
                   end_lines(3, 0, 2, "avg gain of mp3 = 11.500000\n")}));
}

TEST_F(Mp3Pipeline, TheNextSampleCountsFromTheByteAfterTheConsumedInput) {
    // The second sample is the 100th header found from the resume point. Three frames consumed
    // resume at frame 103, giving 202; one frame resumes at 101, giving 200; 517 bytes end inside
    // frame 101, so the first header found is frame 102, giving 201.
    struct Case {
        int read;
        int second_frame;
    } cases[] = {{3 * kCbrLen, 202}, {kCbrLen, 200}, {kCbrLen + 100, 201}};
    const Bytes song = amplora::test::mp3_frames(kCbr, 820);
    for (const Case &c : cases) {
        // Drops the calls of the previous case, which would otherwise be counted among the inputs
        // below.
        amplora::scripted::reset();
        amplora::scripted::mp3.steps = {level(10, 44100, c.read), status(-9)};
        EXPECT_EQ(analyse(song), 10);
        const auto inputs = decode_inputs();
        ASSERT_EQ(inputs.size(), 2u) << c.read;
        EXPECT_EQ(inputs[1], slice(song, c.second_frame * kCbrLen, 3 * kCbrLen)) << c.read;
    }
}

TEST_F(Mp3Pipeline, ScanStartsAfterTheId3TagAndCountsFromThere) {
    Bytes song = amplora::test::id3v2_tag(1000);
    amplora::test::append(song, {1, 2, 3, 4, 5});  // stray bytes before the first frame
    amplora::test::append(song, amplora::test::mp3_frames(kCbr, 420));
    // The file has 1010 + 5 + 420 * 417 = 176155 bytes, so this is 88077 and the limit is 87055.
    // Frame 100 is met at pos 5 + 199 * 417 = 82988, below it. With 400 frames the limit would be
    // 82885, and no frame would be sampled.
    const int mFileSize = static_cast<int>(song.size()) / 2;
    amplora::scripted::mp3.steps = {level(77)};
    EXPECT_EQ(analyse(song), 77);

    EXPECT_GE(amplora::test::find_log(P("complete MelvariInit process..., ID3EndPoint = 1010\n")),
              0);
    const std::string limit = std::to_string(mFileSize - 12 - 1010);
    const std::vector<LogLine> scan_start = {
        I("pos = 0 ?? mFileSize - BUFSIZE - ID3EndPoint = " + limit + "\n"),
        // The first window held the 5 stray bytes: pos 5, and 7 bytes kept for the next read.
        I(seeking_line(5, 7, kCbr)),
        I("** point of start frame: " + std::to_string(5 + 100 * kCbrLen) +
          ", numberingCounting = 1\n"),
    };
    const std::vector<LogLine> from_limit = log_from(scan_start[0]);
    // Guards the iterators below: with a shorter log, begin() + 3 would run past the end.
    ASSERT_GE(from_limit.size(), 3u);
    EXPECT_EQ(std::vector<LogLine>(from_limit.begin(), from_limit.begin() + 3), scan_start);
    const auto inputs = decode_inputs();
    ASSERT_EQ(inputs.size(), 1u);
    // pos leaves the tag out, so the file offset adds it back: 1010 + 5 + 41700 = 42715.
    EXPECT_EQ(inputs[0], slice(song, 1010 + 5 + 100 * kCbrLen, 3 * kCbrLen));
}

TEST_F(Mp3Pipeline, StartFramePositionIsCheckedAgainstKnownValuesOnly) {
    // 150 frames: the scan ends at the start frame's leap, before any frame is sampled.
    struct Case {
        bool padding;
        int pos, unmatched;
        bool wrong_pos;
    } cases[] = {{true, 41800, 9, false}, {false, 41700, 10, true}};
    // Padding makes the frames 418 bytes, so the leap of 100 frames lands on 41800, which matches
    // one of the ten known values and leaves 9 unmatched. 41700 matches none and adds the error
    // line. The limits are 31338 and 31263, so both leaps already pass the end.
    for (const Case &c : cases) {
        amplora::test::clear_log();
        FrameShape frame = kCbr;
        frame.padding = c.padding;
        EXPECT_EQ(analyse(amplora::test::mp3_frames(frame, 150)), 0);
        std::vector<LogLine> expected = {
            I("** point of start frame: " + std::to_string(c.pos) + ", numberingCounting = 1\n"),
            I("** POS_OF_FRAME length = 10, unMatchingCount = " + std::to_string(c.unmatched) +
              "\n")};
        if (c.wrong_pos) expected.push_back(E("@ wrong pos\n"));
        const std::vector<LogLine> end = end_lines(0, 0, 0);
        expected.insert(expected.end(), end.begin(), end.end());
        EXPECT_EQ(log_from(expected[0]), expected) << c.pos;
    }
    // The scripted calls are not reset inside the loop, so this one check covers both cases.
    EXPECT_TRUE(amplora::scripted::calls_named("smp123d_decode").empty());
}

TEST_F(Mp3Pipeline, FileTooShortForTheScanReadsNothing) {
    // The 110-byte tag and one frame are cut to 245 bytes: 245 / 2 = 122, and 122 - 12 - 110 = 0.
    // The empty file gives 0 - 12 = -12.
    Bytes cut_song = amplora::test::id3v2_tag(100);
    amplora::test::append(cut_song, amplora::test::mp3_frame(kCbr));
    cut_song.resize(2 * (12 + 110) + 1);  // half of it, fraction dropped, is 12 + ID3EndPoint
    struct Case {
        const char *what;
        Bytes song;
        int limit;
    } cases[] = {{"limit 0", cut_song, 0}, {"empty file", {}, -12}};
    for (const Case &c : cases) {
        amplora::test::clear_log();
        EXPECT_EQ(analyse(c.song), 0) << c.what;
        const LogLine limit_line =
            I("pos = 0 ?? mFileSize - BUFSIZE - ID3EndPoint = " + std::to_string(c.limit) + "\n");
        // The end lines follow the limit line directly, so no header was looked at. The count of
        // -1 sets this apart from a run that finds a start frame but stores no level, which ends
        // with 0.
        EXPECT_EQ(log_from(limit_line), cat({{limit_line}, end_lines(0, 0, -1)})) << c.what;
        EXPECT_EQ(mMaxFrames, -1) << c.what;
    }
    EXPECT_TRUE(amplora::scripted::calls_named("smp123d_decode").empty());
}

// Each case fails on the first decode. Statuses without a line of their own, here -1 and -6, get
// the fallback line, and so does ret 0 with no bytes read.
TEST_F(Mp3Pipeline, DecoderStatusEndsTheScanWithItsLine) {
    struct Case {
        amplora::scripted::DecodeStep step;
        std::string message;
    } cases[] = {
        {status(-2), "@ Not sufficient memory\n"},
        {status(-3), "@ Not supported function\n"},
        {status(-4), "@ Invalid argument error\n"},
        {status(-5), "@ Invalid bitstream\n"},
        {status(-8), "@ Not expected execution point\n"},
        {status(-9), "@ Not sufficient bitstream\n"},
        {status(-10), "@ Bad CRC \n"},
        {status(-11), "@ No syncword\n"},
        {status(-255), "@ Unknown error\n"},
        {status(-1), "@ UnKnown return case\n"},
        {status(-6), "@ UnKnown return case\n"},
        {status(0, 0), "@ UnKnown return case\n"},
    };
    // 410 frames put the limit at 85473, so frame 100 at pos 82983 is reached and the scripted
    // step is used.
    const Bytes song = amplora::test::mp3_frames(kCbr, 410);
    for (const Case &c : cases) {
        amplora::scripted::reset();
        amplora::test::clear_log();
        amplora::scripted::mp3.steps = {c.step};
        EXPECT_EQ(analyse(song), 0) << c.message;
        const LogLine first =
            E("@ ret != 0 || (int)stat.read == 0,  ret = " + std::to_string(c.step.ret) + "\n");
        EXPECT_EQ(log_from(first), cat({{first, E(c.message)}, end_lines(1, 0, 0)})) << c.message;
    }
}

TEST_F(Mp3Pipeline, SampleRateMismatchStopsTheScan) {
    // The second decode succeeds but reports 48000 Hz against 44100 in the frame headers. Its
    // level is dropped: two samples are counted, one is stored, and the result is 20 rather than
    // the mean of 25.
    amplora::scripted::mp3.steps = {level(20), level(30, 48000)};
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kCbr, 820)), 20);
    EXPECT_EQ(amplora::scripted::calls_named("smp123d_decode").size(), 2u);
    EXPECT_EQ(log_from(E("@ samplingrate != sampleRate\n")),
              cat({{E("@ samplingrate != sampleRate\n")},
                   end_lines(2, 0, 1, "avg gain of mp3 = 20.000000\n")}));
}

TEST_F(Mp3Pipeline, LongFileStopsAtOneHundredLevelsAndAveragesThemAll) {
    // Room for more than 100 samples of one frame each; the cap ends the scan.
    std::vector<int> levels;
    double sum = 0;
    for (int i = 0; i < 100; ++i) {
        // 37 and 250 share no factor, so the 100 levels are all different, and a level skipped or
        // stored twice would shift the average.
        levels.push_back((i * 37) % 250);
        sum += levels.back();
        // Consuming one frame keeps samples 100 frames apart, so the 100th is frame 10000. With
        // the default of three frames it would be frame 10198, at pos 10297 * 48 = 494256, past
        // the limit of 491988, and the cap would not be reached.
        amplora::scripted::mp3.steps.push_back(level(levels.back(), 24000, kTinyLen));
    }
    // A 101st decode would return this peak, and both the call count and the average would give it
    // away.
    amplora::scripted::mp3.after_steps = level(255, 24000, kTinyLen);
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kTiny, 20500)), static_cast<int>(sum / 100));
    EXPECT_EQ(amplora::scripted::calls_named("smp123d_decode").size(), 100u);
    char average[64];
    std::snprintf(average, sizeof average, "avg gain of mp3 = %lf\n", sum / 100);
    EXPECT_EQ(log_from(E("@ mNumFrames == TOTAL_FRAMES\n")),
              cat({{E("@ mNumFrames == TOTAL_FRAMES\n")}, end_lines(100, 0, 100, average)}));
}

TEST_F(Mp3Pipeline, FiveThousandDecodesWithoutAudioAreRetried) {
    // Each retry resumes right after the consumed frame, so every next frame is sampled.
    amplora::scripted::mp3.steps = {level(30, 24000)};
    // The first sample is frame 100 and consumes three frames, so the second is frame 202. The
    // decodes without audio then take frames 202 to 5201 one by one, and the level of 50 comes
    // from frame 5202.
    for (int i = 0; i < 5000; ++i) amplora::scripted::mp3.steps.push_back(no_audio(kTinyLen));
    amplora::scripted::mp3.steps.push_back(level(50, 24000, kTinyLen));
    amplora::scripted::mp3.after_steps = status(-9);
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kTiny, 11000)), 40);
    EXPECT_EQ(
        amplora::test::count_log(P("@ complete to fseek and plus pos incase of stat.fa == 0\n")),
        5000);
    // Retries count as samples too: 1 level, 5000 retries, 1 level and the final failure make
    // 5003.
    EXPECT_GE(amplora::test::find_log(P("frame_countering = 5003, fail_limiter = 5000\n")), 0);
}

TEST_F(Mp3Pipeline, The5001stDecodeWithoutAudioGivesZeroWhateverWasStored) {
    amplora::scripted::mp3.steps = {level(30, 24000)};
    // One level and 5001 decodes without audio make the 5002 calls. The last of them takes the
    // error exit instead of logging another retry, and the stored level of 30 is discarded.
    amplora::scripted::mp3.after_steps = no_audio(kTinyLen);
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kTiny, 11000)), 0);
    EXPECT_EQ(amplora::scripted::calls_named("smp123d_decode").size(), 5002u);
    EXPECT_EQ(
        amplora::test::count_log(P("@ complete to fseek and plus pos incase of stat.fa == 0\n")),
        5000);
    // This exit has its own sequence: no counter or average lines, and the file is released last
    // instead of first.
    EXPECT_EQ(log_from(E("@ exception of length in mp3\n")),
              cat({{E("@ exception of length in mp3\n")},
                   releases({"smp123d"}),
                   releases({"mFrameGains"}),
                   releases({"fp"})}));
}

TEST_F(Mp3Pipeline, MissingDecodedAudioBufferStopsBeforeTheFirstDecode) {
    // Undoes what SetUp prepared. The next test gets a new buffer from its own SetUp.
    audb.a[0] = nullptr;
    EXPECT_EQ(analyse(amplora::test::mp3_frames(kCbr, 410)), 0);
    EXPECT_TRUE(amplora::scripted::calls_named("smp123d_decode").empty());
    // The check comes after bitb is filled but before the sample is counted, hence
    // frame_countering 0. The normal end of run still follows, with all its releases.
    EXPECT_EQ(log_from(I("Complete to set bitb structure\n")),
              cat({{I("Complete to set bitb structure\n"), E("@ audb.a[0] is null.\n")},
                   end_lines(0, 0, 0)}));
}

TEST_F(Mp3Pipeline, EarlyExitsReleaseExactlyWhatTheyAcquired) {
    const Bytes song = amplora::test::mp3_frames(kCbr, 10);
    struct Case {
        const char *what;
        bool missing_file;
        std::vector<LogLine> after_dispatch;
        int max_frames;
        std::vector<std::string> codec_calls;
    } cases[] = {
        {"open failure", true, {I("@ fail to open file\n")}, 0, {}},
        {"decoder creation failure",
         false,
         cat({{I("complete to fseek(fp, 0, SEEK_END)\n"),
               I("complete to ftell process, mFileSize = " + std::to_string(10 * kCbrLen / 2) +
                 "\n"),
               I("complete MelvariInit process..., ID3EndPoint = 0\n"),
               I("complete to fseek(fp, ID3EndPoint, SEEK_SET)\n"),
               E("@ fail to create mp3 decoder.\n")},
              releases({"fp"})}),
         100,
         {"smp123d_create"}},
    };
    for (const Case &c : cases) {
        amplora::scripted::reset();
        amplora::test::clear_log();
        // Creation is made to fail just for the case whose file exists; with a missing file the
        // decoder is not reached at all.
        amplora::scripted::mp3.fail_create = !c.missing_file;
        // 55 is neither of the expected values, 0 and 100, so the check below proves that the run
        // wrote mMaxFrames.
        mMaxFrames = 55;
        if (c.missing_file) {
            // analyse() would create the file, so this case calls the function directly, and the
            // handle check is repeated at the end of the loop.
            std::string path = amplora::test::missing_path(".mp3");
            EXPECT_EQ(vedur_autovolume_from_pcm(path.data(), 200), 0) << c.what;
        } else {
            EXPECT_EQ(analyse(song), 0) << c.what;
        }
        const LogLine dispatch = I("Amplora process : mp3 format\n");
        // The log is compared to its end, so a release line for something not acquired would fail
        // the case: none after the failed open, just fp after the failed creation.
        EXPECT_EQ(log_from(dispatch), cat({{dispatch}, c.after_dispatch})) << c.what;
        EXPECT_EQ(mMaxFrames, c.max_frames) << c.what;
        // A failed creation must not be followed by a delete call, so the create call stands
        // alone.
        EXPECT_EQ(amplora::scripted::call_names(), c.codec_calls) << c.what;
        EXPECT_EQ(amplora::scripted::live_handles(), 0) << c.what;
    }
}

}  // namespace
