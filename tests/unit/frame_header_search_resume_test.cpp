// Moving on from a frame lands where a relative seek would, whether the search reads through
// the stream or seeks.
#include <gtest/gtest.h>

#include <cstdio>

#include "mp3_header_analysis/frame_header_search.h"
#include "temp_file.h"
#include "unique_file.h"

namespace {

TEST(FrameHeaderSearchResume, EndsWhereARelativeSeekWould) {
    amplora::test::TempFile file(amplora::test::Bytes(10000, 0x11));
    struct Case {
        long start;
        long distance;
    } cases[] = {
        {0, 405},      // one frame, read through
        {100, 4096},   // the longest move read through
        {100, 4097},   // a longer one seeks
        {9000, 2000},  // past the end of the file
        {5000, -12},   // back to a frame's first byte
        {9990, 10},    // exactly to the end
    };
    for (const Case &c : cases) {
        amplora::UniqueFile fp = amplora::open_for_reading(file.path().c_str());
        ASSERT_TRUE(fp);
        std::fseek(fp.get(), c.start, SEEK_SET);
        amplora::FrameHeaderSearch search(fp.get(), 10000, 0);
        search.resume(c.distance, 7);
        EXPECT_EQ(std::ftell(fp.get()), c.start + c.distance) << c.start << " + " << c.distance;
        EXPECT_EQ(std::feof(fp.get()), 0) << "a later read is not cut short by a stale end mark";
        EXPECT_EQ(search.pos(), 7);
        EXPECT_EQ(search.offset(), 0);
    }
}

}  // namespace
