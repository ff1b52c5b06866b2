// The comment block of native FLAC files, rewritten in place: in the padding after it when it
// fits (the audio does not move), by moving the audio when it does not, and made anew where a
// file has none; every other block keeps its place, and the flac decoder checks the audio
// against the MD5 sum in STREAMINFO.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <sstream>

#include "gain_tags.h"
#include "media_tools.h"

namespace amplora::gain::tags_test {
namespace {

using amplora::gain::GainValues;
using amplora::gain::TagOptions;
using amplora::gain::TagOutcome;
using amplora::gain::write_gain_tags;

// The metadata blocks as metaflac lists them: "type" for each, "type*" for the last one.
std::vector<std::string> block_types(const std::string &path) {
    const CommandResult listed = run({"metaflac", "--list", path});
    std::vector<std::string> types;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const auto type = line.find("type: ");
        if (type != std::string::npos) types.push_back(line.substr(type + 6, 1));
        if (line.find("is last: true") != std::string::npos && !types.empty()) types.back() += "*";
    }
    return types;
}

std::string comments_of(const std::string &path) {
    return run({"metaflac", "--export-tags-to=-", path}).out;
}

off_t size_of(const std::string &path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

struct BlockCase {
    const char *label;
    std::vector<std::vector<std::string>> prepare;  // metaflac commands; "{}" is the song
    std::vector<std::string> blocks_before, blocks_after;
    bool same_size;  // the padding took up the difference, and the audio did not move
};

void PrintTo(const BlockCase &block, std::ostream *out) { *out << block.label; }

// 0: STREAMINFO, 1: PADDING, 4: VORBIS_COMMENT.
const BlockCase kBlockCases[] = {
    {"grows_into_padding", {}, {"0", "4", "1*"}, {"0", "4", "1*"}, true},
    {"grows_without_padding",
     {{"metaflac", "--remove", "--block-type=PADDING", "--dont-use-padding", "{}"}},
     {"0", "4*"},
     {"0", "4*"},
     false},
    {"shrinks_without_padding",
     {{"metaflac", "--set-tag=REPLAYGAIN_REFERENCE_LOUDNESS=89.0 dB",
       "--set-tag=replaygain_album_gain=+1.000000 dB", "--set-tag=replaygain_album_peak=0.500000",
       "{}"},
      {"metaflac", "--remove", "--block-type=PADDING", "--dont-use-padding", "{}"}},
     {"0", "4*"},
     {"0", "4*"},
     false},
    {"new_in_padding",
     {{"metaflac", "--remove", "--block-type=VORBIS_COMMENT", "{}"}},
     {"0", "1*"},
     {"0", "4", "1*"},
     true},
    {"new_after_a_last_streaminfo",
     {{"metaflac", "--remove", "--block-type=VORBIS_COMMENT", "{}"},
      {"metaflac", "--remove", "--block-type=PADDING", "--dont-use-padding", "{}"}},
     {"0*"},
     {"0", "4*"},
     false},
};

class GainTagFlacCommentBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(GainTagFlacCommentBlocks, OnlyTheCommentBlockChanges) {
    const BlockCase &block = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file("song.flac");
    make_song(song, {"-c:a", "flac", "-metadata", "title=Kept"});
    for (std::vector<std::string> command : block.prepare) {
        std::replace(command.begin(), command.end(), std::string("{}"), song);
        ASSERT_EQ(run(command).status, 0) << command.back();
    }
    ASSERT_EQ(block_types(song), block.blocks_before);
    const off_t size = size_of(song);
    // The comments that are not gains stay as they were, in their order; ours follow them.
    std::string comments;
    std::istringstream lines(comments_of(song));
    for (std::string line; std::getline(lines, line);)
        if (strncasecmp(line.c_str(), "REPLAYGAIN_", 11) != 0) comments += line + "\n";
    comments += "REPLAYGAIN_TRACK_GAIN=-8.50 dB\nREPLAYGAIN_TRACK_PEAK=0.900000\n";
    const std::string audio = decoded_md5(song);

    GainValues values;
    values.track_lufs = -9.5;
    values.track_peak = 0.9;
    const auto report = write_gain_tags(song, "flac", values, TagOptions{});
    ASSERT_EQ(report.outcome, TagOutcome::kWritten) << report.reason;
    EXPECT_EQ(block_types(song), block.blocks_after);
    EXPECT_EQ(comments_of(song), comments);
    EXPECT_EQ(size_of(song) == size, block.same_size);
    EXPECT_EQ(run({"flac", "-t", "-s", song}).status, 0);
    EXPECT_EQ(decoded_md5(song), audio);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GainTagFlacCommentBlocks, testing::ValuesIn(kBlockCases),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace amplora::gain::tags_test
