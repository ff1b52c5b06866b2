// The block reader against stdio itself: the same operations on two streams of the same file
// give the same counts, bytes and positions, at block edges, at the end of the file and past it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "demux_pipeline_fixture.h"
#include "mp3_header_analysis/block_file_reader.h"
#include "temp_file.h"
#include "unique_file.h"

namespace {

using amplora::BlockFileReader;
using amplora::test::Bytes;

struct ReaderCase {
    size_t file_size;
    size_t block_bytes;
    long start;
    bool without_memory;  // the block cannot be allocated: stdio does the work
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case.
void PrintTo(const ReaderCase &c, std::ostream *out) {
    *out << c.file_size << " bytes, blocks of " << c.block_bytes << ", from " << c.start
         << (c.without_memory ? ", no block" : "");
}

class BlockFileReaderAgainstStdio : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BlockFileReaderAgainstStdio, GivesTheBytesAndPositionsOfStdio) {
    const ReaderCase &c = GetParam();
    Bytes content(c.file_size);
    // Since i * 37 alone repeats every 256 bytes, i / 251 shifts the pattern: byte 0 is 0 but byte
    // 256 is 1, so a read from the wrong block shows up.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 37 + i / 251);
    amplora::test::TempFile file(content);
    amplora::UniqueFile ours = amplora::open_for_reading(file.path().c_str());
    amplora::UniqueFile theirs = amplora::open_for_reading(file.path().c_str());
    ASSERT_TRUE(ours && theirs);
    std::fseek(ours.get(), c.start, SEEK_SET);
    std::fseek(theirs.get(), c.start, SEEK_SET);
    // Armed just before the constructor, where the block is allocated. The call with 0 afterwards
    // keeps the refusal from hitting a later vector or string.
    if (c.without_memory) amplora::test::fail_next_malloc_of(c.block_bytes);
    BlockFileReader reader(ours.get(), c.block_bytes);
    amplora::test::fail_next_malloc_of(0);

    // The seed depends only on the case, so a failing step comes back on every run.
    std::mt19937 random(static_cast<unsigned>(c.file_size * 31 + c.block_bytes));
    const long reach = static_cast<long>(c.file_size) + 40;
    for (int step = 0; step < 400; ++step) {
        const std::string at = "step " + std::to_string(step);
        switch (random() % 4) {
        case 0:
        case 1: {  // a read, as small as a header window or as large as three frames
            const size_t count = random() % 3 == 0 ? random() % 2000 : random() % 13;
            // The spare byte keeps data() valid for a count of 0 and reveals a write past the
            // count; the 0xA5 fill shows that a short read leaves the rest alone.
            std::vector<unsigned char> a(count + 1, 0xA5), b(count + 1, 0xA5);  // never empty
            const size_t got = reader.read(a.data(), count);
            ASSERT_EQ(got, std::fread(b.data(), 1, count, theirs.get())) << at;
            ASSERT_EQ(a, b) << at;
            break;
        }
        case 2: {  // a move, forward or back, past either end
            // Distances run from -reach to reach - 1, for a 5-byte file -45 to 44. The cast to
            // long comes before the subtraction, which would otherwise wrap. A move to before the
            // start must fail in both and leave the position unchanged.
            const long distance =
                static_cast<long>(random() % static_cast<unsigned>(2 * reach)) - reach;
            ASSERT_EQ(reader.move_by(distance), std::fseek(theirs.get(), distance, SEEK_CUR) == 0)
                << at;
            break;
        }
        case 3:
            // Syncing in only about one step in 32 lets the reader run far ahead of its stream in
            // between.
            if (random() % 8 == 0) {
                reader.sync_stream();
                ASSERT_EQ(std::ftell(ours.get()), std::ftell(theirs.get())) << at;
                ASSERT_EQ(std::feof(ours.get()), 0) << at;
            }
            break;
        }
        ASSERT_EQ(reader.tell(), std::ftell(theirs.get())) << at;
    }
}

// The sizes cover an empty file, blocks larger than, equal to and smaller than the file, and
// starts on the last byte and past the end.
INSTANTIATE_TEST_SUITE_P(
    Files, BlockFileReaderAgainstStdio,
    ::testing::Values(ReaderCase{0, 16, 0, false}, ReaderCase{5, 16, 0, false},
                      ReaderCase{1000, 1, 0, false}, ReaderCase{1000, 7, 3, false},
                      ReaderCase{1000, 64, 999, false}, ReaderCase{1000, 64, 1100, false},
                      ReaderCase{1000, 1000, 0, false}, ReaderCase{5000, 65536, 10, false},
                      ReaderCase{5000, 64, 1200, true}),
    [](const ::testing::TestParamInfo<ReaderCase> &info) {
        // Test names must be unique and hold only letters, digits and underscores, so a new case
        // has to differ in one of these four fields.
        const ReaderCase &c = info.param;
        return std::to_string(c.file_size) + "_bytes_blocks_of_" + std::to_string(c.block_bytes) +
               "_from_" + std::to_string(c.start) + (c.without_memory ? "_no_block" : "");
    });

}  // namespace
