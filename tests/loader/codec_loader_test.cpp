// The forwarding layer over the real codec library placed beside this test: the library is
// opened by the first call that needs it, and then every call reaches it, the optional ones
// of codec/decoder_history.h included.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "codec/smp123.h"
#include "codec/swma.h"

namespace {

int find_codec_library(dl_phdr_info *info, size_t, void *) {
    return std::strstr(info->dlpi_name, "libamplora_codec_ffmpeg") != nullptr ? 1 : 0;
}

bool codec_library_is_open() { return dl_iterate_phdr(&find_codec_library, nullptr) != 0; }

TEST(CodecLoader, OpensTheLibraryOnTheFirstCreateAndForwardsEveryCallToIt) {
    ASSERT_FALSE(codec_library_is_open());
    // Calls that need a handle, or have nothing to do without the library, never open it.
    EXPECT_EQ(smp123d_set_history(nullptr, nullptr, 5), 0);
    smp123d_delete(nullptr);
    smp123_deinit();
    EXPECT_FALSE(codec_library_is_open());

    SMP123D_INIT_DSC dsc{};
    dsc.use_pack = 1;
    SMP123D decoder = smp123d_create(&dsc, nullptr);
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(codec_library_is_open());

    // The library's own answers: the optional calls refuse a null pointer with a size.
    EXPECT_EQ(smp123d_set_history(nullptr, nullptr, 5), SMP123D_ERR_INVALID_ARG);
    EXPECT_EQ(saacd_set_history(nullptr, nullptr, 5), SAACD_ERR_INVALID_ARG);
    EXPECT_EQ(swmad_set_history(nullptr, nullptr, 5), SWMAD_ERR_INVALID_ARG);
    EXPECT_EQ(smp123d_set_history(decoder, nullptr, 0), 0);
    EXPECT_EQ(smp123_init(), 0);
    EXPECT_EQ(saac_init(), 0);
    smp123d_delete(decoder);
}

// Run by refusal_test.sh from a folder whose codec library the loader must refuse: every call
// fails as without a library, and the refused library is closed again.
TEST(CodecLoaderRefusal, ARefusedLibraryFailsEveryCallAndIsNotKeptOpen) {
    if (std::getenv("AMPLORA_EXPECT_REFUSAL") == nullptr) GTEST_SKIP() << "run by refusal_test.sh";
    EXPECT_EQ(smp123_init(), -1);
    SMP123D_INIT_DSC dsc{};
    EXPECT_EQ(smp123d_create(&dsc, nullptr), nullptr);
    EXPECT_FALSE(codec_library_is_open());
}

}  // namespace
