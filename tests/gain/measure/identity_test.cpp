// A measurement says which file it measured, so that a tag is written only to that file.
#include <gtest/gtest.h>

#include "file_identity.h"
#include "gain_fixture.h"
#include "song_meter.h"

namespace {

using amplora::gain::MeasureMode;
using amplora::gain::test::gain_fixture;

TEST(MeasuredIdentity, IsTheFileAsOpenedAndUnsetWhenNothingWasOpened) {
    for (const MeasureMode mode : {MeasureMode::kFull, MeasureMode::kSampled}) {
        const std::string path = gain_fixture("damaged_middle.mp3");
        const auto song = amplora::gain::measure_song(path, mode);
        ASSERT_TRUE(song->result().ok) << song->result().error;
        EXPECT_EQ(song->result().identity, amplora::gain::identity_of_path(path));

        const auto missing = amplora::gain::measure_song(gain_fixture("missing.flac"), mode);
        EXPECT_FALSE(missing->result().identity.has_value());
    }
}

}  // namespace
