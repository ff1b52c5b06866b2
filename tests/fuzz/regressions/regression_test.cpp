// Every fuzzing finding and every guarded fault, replayed through the public interfaces with the
// real codec libraries: the call gives 0 (or a refusal) and says why in the log, and what the
// file's header claims is held to what the file can hold.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "codec/sflacf.h"
#include "codec/swmf.h"
#include "demux_memory_table.h"
#include "file_path_source.h"
#include "guarded_analysis.h"
#include "log_recorder.h"
#include "regression_inputs.h"
#include "temp_file.h"

extern "C" int vedur_autovolume_from_pcm(char *filename, int intervalVal);

// FFmpeg allocates through posix_memalign: the largest request since the count was reset.
std::atomic<size_t> largest_aligned_request{0};

extern "C" __attribute__((visibility("default"))) int posix_memalign(void **out, size_t alignment,
                                                                     size_t size) {
    using Real = int (*)(void **, size_t, size_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "posix_memalign"));
    size_t seen = largest_aligned_request.load();
    while (size > seen && !largest_aligned_request.compare_exchange_weak(seen, size)) {}
    return real(out, alignment, size);
}

namespace {

using amplora::fuzz::Bytes;

const amplora::fuzz::RegressionInput &input_named(const std::string &harness,
                                                  const std::string &name) {
    static const std::vector<amplora::fuzz::RegressionInput> inputs =
        amplora::fuzz::regression_inputs(amplora::test::fixtures_dir());
    const auto found = std::find_if(inputs.begin(), inputs.end(), [&](const auto &input) {
        return input.harness == harness && input.name == name;
    });
    if (found == inputs.end()) throw std::runtime_error("no regression input " + name);
    return *found;
}

// The analysis harness's input: the extension byte, then the file.
int analyse(const std::string &name) {
    const Bytes &input = input_named("analysis", name).bytes;
    const std::string extension = name.substr(name.rfind('.'));
    amplora::test::TempFile file({input.begin() + 1, input.end()}, extension);
    amplora::fuzz::FilePathSource path(file.path());
    amplora::test::clear_log();
    return amplora::run_guarded_analysis(path, vedur_autovolume_from_pcm);
}

struct AnalysisCase {
    const char *input;
    const char *why;  // the line that says why the figure is 0
};

class AnalysisRegression : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalysisRegression, GivesZeroAndSaysWhy) {
    EXPECT_EQ(analyse(GetParam().input), 0);
    EXPECT_GE(amplora::test::count_log(amplora::test::P(GetParam().why)), 1)
        << ::testing::PrintToString(amplora::test::recorded_texts());
    EXPECT_EQ(amplora::test::count_log(amplora::test::P("complete to audb.a[0] = 0\n")), 1)
        << "the decoded-audio buffer is released";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AnalysisRegression,
    ::testing::Values(
        // No frame: the step seeks meet the end, and the decoder gets nothing to decode.
        AnalysisCase{"false_headers.flac", "@ reached at the end of the stream\n"},
        AnalysisCase{"metadata_past_the_end.flac", "@ reached at the end of the stream\n"},
        // Frames are found, but each is a 2-byte body that decodes to nothing.
        AnalysisCase{"unnumbered_frames.flac", "@ Not sufficient bitstream\n"},
        // The data packets are read with the claimed size, so none parses.
        AnalysisCase{"huge_packets.wma", "@ wrong format...contents isn't properly decoded\n"},
        AnalysisCase{"huge_stream_data.wma", "@ failed to parse header\n"}),
    [](const auto &info) {
        std::string name = info.param.input;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(AnalysisRegression, AnEndlessDurationStopsNearTheEndOfTheFile) {
    // 256 KiB of a 16000-byte-per-second stream: 16 seconds, about 350 frames. Its header claims
    // 14 600 years, for which the pipeline read (and logged) 2 million frames past the end.
    EXPECT_GT(analyse("endless.wma"), 0) << "the audio the file holds is measured";
    EXPECT_LT(amplora::test::count_log(amplora::test::P("@ end of file met\n")), 200);
}

// What the demuxers report for a file whose header claims more than the file holds.
struct DemuxedFacts {
    int64_t max_frm_size = 0;
    int64_t duration = 0;  // 100 ns units
};

DemuxedFacts flac_facts(const Bytes &bytes) {
    amplora::test::MemoryTable table(bytes);
    SFLACFD_INIT_DSC dsc{};
    SFLACFD_INFO info{};
    SFLACFD demux = sflacfd_create(table.table(), &dsc, &info, nullptr);
    EXPECT_NE(demux, nullptr);
    sflacfd_delete(demux);
    return {info.max_frm_size, info.duration};
}

DemuxedFacts asf_facts(const Bytes &bytes) {
    amplora::test::MemoryTable table(bytes);
    SWMFD_INIT_DSC dsc{};
    SWMFD_INFO info{};
    SWMFD demux = swmfd_create(table.table(), &dsc, &info, nullptr);
    EXPECT_NE(demux, nullptr);
    SWMFDS stream = swmfds_open(demux, 0, 0);
    SWMFDS_INFO_AUD audio{};
    EXPECT_EQ(swmfds_get_info_aud(stream, &audio), SWMFD_OK);
    swmfds_close(stream);
    swmfd_delete(demux);
    return {audio.max_frm_size, std::max(info.duration, audio.duration)};
}

// A file of at most 256 KiB holds less than an hour of any WMA stream (at least 1 kbit/s) and no
// frame larger than itself.
constexpr int64_t kHour = int64_t{3600} * 10000000;

TEST(HeaderClaims, AreHeldToTheFile) {
    struct Case {
        const char *input;
        const char *harness;
        std::function<DemuxedFacts(const Bytes &)> facts;
    } cases[] = {
        {"false_headers.flac", "flac_demuxer", flac_facts},
        {"huge_packets.wma", "asf_demuxer", asf_facts},
        {"endless.wma", "asf_demuxer", asf_facts},
    };
    for (const Case &c : cases) {
        const Bytes &bytes = input_named(c.harness, c.input).bytes;
        const DemuxedFacts facts = c.facts(bytes);
        EXPECT_GT(facts.max_frm_size, 0) << c.input;
        EXPECT_LE(facts.max_frm_size, static_cast<int64_t>(bytes.size())) << c.input;
        if (std::string(c.harness) == "asf_demuxer") {
            EXPECT_LT(facts.duration, kHour) << c.input;
        }
    }
}

TEST(HeaderClaims, StreamDataBeyondItsObjectIsRefusedBeforeFFmpegReadsIt) {
    for (const char *name : {"huge_stream_data.wma", "huge_stream_data_after_header.wma"}) {
        amplora::test::MemoryTable table(input_named("asf_demuxer", name).bytes);
        SWMFD_INIT_DSC dsc{};
        SWMFD_INFO info{};
        largest_aligned_request = 0;
        EXPECT_EQ(swmfd_create(table.table(), &dsc, &info, nullptr), nullptr) << name;
        EXPECT_EQ(table.open_handles(), 0) << name;
        // FFmpeg asked for the 778 MB the 64 KiB file claims (and left them untouched).
        EXPECT_LT(largest_aligned_request.load(), size_t{1} << 20) << name;
    }
}

class NoFlacFrame : public ::testing::TestWithParam<const char *> {};

TEST_P(NoFlacFrame, IsFoundInAboutOneReadingOfTheFile) {
    amplora::test::MemoryTable table(input_named("flac_demuxer", GetParam()).bytes);
    SFLACFD_INIT_DSC dsc{};
    SFLACFD_INFO info{};
    SFLACFD demux = sflacfd_create(table.table(), &dsc, &info, nullptr);
    ASSERT_NE(demux, nullptr);
    SFLACF_TIME time = 0;
    SFLACF_TIME keytime = 0;
    EXPECT_EQ(sflacfd_seek(demux, &time, &keytime), SFLACFD_END_OF_STREAM);
    unsigned char frame[64] = {};
    unsigned int parsed_bytes = 1;
    EXPECT_EQ(sflacfd_get_frm(demux, frame, sizeof frame, &parsed_bytes, nullptr, nullptr),
              SFLACFD_END_OF_STREAM);
    EXPECT_EQ(parsed_bytes, 0u);
    sflacfd_delete(demux);
    EXPECT_LT(table.counts().bytes_read, 2 * static_cast<int64_t>(table.bytes().size()))
        << "every header ruled out in about one reading of the file";
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoFlacFrame,
                         ::testing::Values("false_headers.flac", "metadata_past_the_end.flac"),
                         [](const auto &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
