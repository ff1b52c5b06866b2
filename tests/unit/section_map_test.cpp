/*
 * Checks how a song is split into quiet, body and highlight sections, written as pairs of a level
 * (0, 1 or 2) and the frame where the section ends. Thresholds are set between the lowest and
 * highest chunk averages, each chunk of 300 frames gets a level from them, and neighbouring chunks
 * of one level merge into a section. The first tests call these steps directly; the later ones run
 * MelvariEXE on a file, whose pair count is read separately through GetMelvariFrameNum and belongs
 * to the latest call.
 */
#include "mp3_header_analysis/section_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "amplora/amplora.h"
#include "header_analysis_fixture.h"
#include "log_recorder.h"

using amplora::test::even_body;
using amplora::test::LogLine;
using amplora::test::song_with_gains;
using amplora::test::TempFile;
using amplora::test::worked_example_gains;
using Entries = std::vector<std::pair<int, int>>;

namespace {

Entries built_from_levels(const std::vector<int> &levels, int lowIndex, int upperIndex,
                          int mNumFrames) {
    // Room for one pair per chunk and two more, the most a map can need. The fill of -7 is neither
    // a level nor a frame, so a pair that was counted but not written stands out.
    std::vector<int> out(2 * (levels.size() + 2), -7);
    const int count =
        amplora::write_section_map(levels, lowIndex, upperIndex, mNumFrames, out.data());
    Entries entries;
    for (size_t k = 0; k < static_cast<size_t>(count); ++k)
        entries.emplace_back(out[2 * k], out[2 * k + 1]);
    return entries;
}

// MelvariEXE hands its map to the caller, who has to release it with free, not delete.
struct FreeDeleter {
    void operator()(int *p) const { std::free(p); }
};

// MelvariEXE's map as pairs, checked against its count.
Entries section_map_of(TempFile &file) {
    std::unique_ptr<int, FreeDeleter> map(MelvariEXE(file.c_path()));
    Entries entries;
    if (map == nullptr) {
        EXPECT_EQ(GetMelvariFrameNum(), 0) << "an empty result leaves no count";
        return entries;
    }
    // The count is in pairs, so the array holds twice as many ints. It has to be read before the
    // next MelvariEXE call replaces it.
    for (int k = 0; k < GetMelvariFrameNum(); ++k)
        entries.emplace_back(map.get()[2 * k], map.get()[2 * k + 1]);
    return entries;
}

TEST(SectionMap, LevelsFromTheThresholdsBetweenTheChunkAverages) {
    const amplora::SectionThresholds t = amplora::section_thresholds(0.2, 0.7);
    EXPECT_DOUBLE_EQ(t.highlight, 0.2 + 0.78 * 0.5);
    EXPECT_DOUBLE_EQ(t.intro, 0.2 + 0.35 * 0.5);
    struct Case {
        double average;
        int level;
    } cases[] = {{0.2, 0},         {t.intro - 1e-12, 0},
                 {t.intro, 1},     {t.highlight - 1e-12, 1},
                 {t.highlight, 2}, {0.7, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(amplora::section_level(c.average, t), c.level) << c.average;

    const amplora::SectionThresholds equal = amplora::section_thresholds(0.4, 0.4);
    EXPECT_EQ(amplora::section_level(0.4, equal), 2) << "equal averages are all highlights";
}

// Chunk k starts at lowIndex + 300 * k. In the first case the highlight covers chunks 2 and 3 and
// ends where chunk 4 starts, at 1300. Frames before lowIndex and after upperIndex are quiet and
// merge with a quiet chunk next to them, so a quiet first chunk leaves no pair ending at 100.
TEST(SectionMap, SectionsEndAtChunkStartsAndTheSongEndsQuiet) {
    struct Case {
        const char *what;
        std::vector<int> levels;
        Entries entries;
    } cases[] = {
        {"quiet, body, highlight, body, quiet",
         {0, 1, 2, 2, 1, 0, 0},
         {{0, 400}, {1, 700}, {2, 100 + 4 * 300}, {1, 1600}, {0, 2600}}},
        {"a loud last section is closed at upperIndex",
         {1, 1, 1, 2, 2, 2, 2},
         {{0, 100}, {1, 1000}, {2, 2199}, {0, 2600}}},
        {"all quiet", {0, 0, 0, 0, 0, 0, 0}, {{0, 2600}}},
        {"alternating levels write a pair per chunk and two more",
         {1, 2, 1, 2, 1, 2, 1},
         {{0, 100},
          {1, 400},
          {2, 700},
          {1, 1000},
          {2, 1300},
          {1, 1600},
          {2, 1900},
          {1, 2199},
          {0, 2600}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(built_from_levels(c.levels, 100, 2199, 2600), c.entries) << c.what;
}

class SectionMapOfFile : public ::testing::Test {
protected:
    void SetUp() override { amplora::test::clear_log(); }
};

// 402 frames fall outside the chunks: here 101 before them and 301 after, leaving frames 101 to
// 1900 for six chunks. With 1500 frames left there are five chunks and no map.
TEST_F(SectionMapOfFile, SixChunksAreTheLeast) {
    TempFile six_chunks = song_with_gains(even_body(1800 + 402));
    EXPECT_EQ(section_map_of(six_chunks), (Entries{{0, 101}, {2, 1900}, {0, 2202}}))
        << "alike chunks are all highlights";
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<LogLine>{{6, "jni", "highlight_threshold: 0.250000\n"},
                                    {6, "jni", "intro_threshold: 0.250000\n"}}));

    amplora::test::clear_log();
    TempFile five_chunks = song_with_gains(even_body(1500 + 402));
    // This has to follow the six-chunk song: its count of 3 would still be there if the call
    // didn't reset it.
    EXPECT_EQ(section_map_of(five_chunks), Entries{}) << "a shorter second file resets the count";
    EXPECT_TRUE(amplora::test::recorded_log().empty());
}

TEST_F(SectionMapOfFile, MapsTheWorkedExampleAndLogsItsThresholds) {
    TempFile file = song_with_gains(worked_example_gains());
    EXPECT_EQ(section_map_of(file), (Entries{{0, 400}, {1, 700}, {2, 1300}, {1, 1600}, {0, 2600}}));
    // Averages 0 and 1: the thresholds are the fractions themselves, highlight first.
    EXPECT_EQ(amplora::test::recorded_log(),
              (std::vector<LogLine>{{6, "jni", "highlight_threshold: 0.780000\n"},
                                    {6, "jni", "intro_threshold: 0.350000\n"}}));
}

// 0x20 bytes contain no 0xFF, so no frame is found. The empty log shows that both calls end before
// any thresholds are worked out.
TEST_F(SectionMapOfFile, NoMapWithoutFramesOrFile) {
    TempFile no_frames(amplora::test::Bytes(3000, 0x20), ".mp3");
    EXPECT_EQ(section_map_of(no_frames), Entries{});
    std::string missing = amplora::test::missing_path(".mp3");
    EXPECT_EQ(MelvariEXE(missing.data()), nullptr);
    EXPECT_EQ(GetMelvariFrameNum(), 0);
    EXPECT_TRUE(amplora::test::recorded_log().empty());
}

}  // namespace
