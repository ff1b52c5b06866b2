// A stream that cannot be read ends the header search at once, whatever size it claims.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "mp3_header_analysis/frame_header_search.h"
#include "unique_file.h"

namespace {

TEST(FrameHeaderSearchReadError, AStreamThatCannotBeReadEndsTheSearch) {
    // stdio opens a directory for reading; every read of it fails. Its end position, as a
    // 32-bit process is told it on ext4, is 2^31 - 1.
    std::string folder = ::testing::TempDir() + "amplora_folder_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    amplora::UniqueFile fp = amplora::open_for_reading(folder.c_str());
    ASSERT_TRUE(fp);

    amplora::FrameHeaderSearch search(fp.get(), 0x7FFFFFFF, 0);
    EXPECT_FALSE(search.find_next());
    EXPECT_EQ(search.pos(), 0) << "no pass walks on past the failed read";
    fp.reset();
    rmdir(folder.c_str());
}

}  // namespace
