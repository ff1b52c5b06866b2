// The header search reads its file in blocks; here it is held to the same walk over the stream
// through stdio itself, call for call: every window, pos, offset and file position, and the
// bytes of reads made in between as the MP3 pipeline makes them (back before a header, then
// forward), on files with an ID3v2 tag and its padding, junk, a cut, a header cut by the end of
// the file, and size values and starts past the end; in blocks of the usual size and in small
// ones, so that windows and reads meet block edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mp3_builder.h"
#include "mp3_header_analysis/frame_header_search.h"
#include "mp3_header_analysis/mpeg_header.h"
#include "temp_file.h"
#include "unique_file.h"

namespace {

using amplora::kHeaderWindow;
using amplora::test::Bytes;
using amplora::test::FrameShape;

// The walk with every read and move made on the stream by stdio.
class StdioWalk {
public:
    StdioWalk(std::FILE *fp, int size_value, int start)
        : fp_(fp), limit_(size_value - kHeaderWindow - start) {}

    bool find_next() {
        while (pos_ < limit_) {
            const size_t wanted = static_cast<size_t>(kHeaderWindow - offset_);
            if (std::fread(buffer_ + offset_, 1, wanted, fp_) < wanted && std::ferror(fp_))
                return false;
            int i = 0;
            while (i < kHeaderWindow && buffer_[i] != 0xFF) ++i;
            if (i == kHeaderWindow) {
                pos_ += kHeaderWindow;
                offset_ = 0;
                continue;
            }
            if (i > 0) {
                drop(i);
                continue;
            }
            const int version = amplora::mpeg_version_of(buffer_[1]);
            if (version == 0) {
                drop(1);
                continue;
            }
            const int bitRate = amplora::bit_rate_of(version, buffer_[2]);
            const int sampleRate = amplora::sample_rate_of(version, buffer_[2]);
            if (bitRate == 0 || sampleRate == 0) {
                drop(2);
                continue;
            }
            header_ = {version, bitRate, sampleRate, (buffer_[2] >> 1) & 1,
                       (buffer_[3] & 0xC0) == 0xC0};
            return true;
        }
        return false;
    }
    void skip_frame(int frameLen) { resume(frameLen - kHeaderWindow, frameLen); }
    void resume(long distance, int pos_delta) {
        std::fseek(fp_, distance, SEEK_CUR);
        pos_ += pos_delta;
        offset_ = 0;
    }
    const amplora::Mp3FrameHeader &header() const { return header_; }
    const unsigned char *window() const { return buffer_; }
    int pos() const { return pos_; }
    int offset() const { return offset_; }
    long tell() const { return std::ftell(fp_); }
    bool move_by(long distance) { return std::fseek(fp_, distance, SEEK_CUR) == 0; }
    size_t read(unsigned char *dst, size_t count) { return std::fread(dst, 1, count, fp_); }

private:
    void drop(int count) {
        std::memmove(buffer_, buffer_ + count, static_cast<size_t>(kHeaderWindow - count));
        offset_ = kHeaderWindow - count;
        pos_ += count;
    }
    std::FILE *fp_;
    unsigned char buffer_[kHeaderWindow] = {};
    int offset_ = 0, pos_ = 0, limit_;
    amplora::Mp3FrameHeader header_{};
};

// The block-reading search behind the same calls.
class BlockWalk {
public:
    BlockWalk(std::FILE *fp, int size_value, int start, size_t block_bytes)
        : search_(fp, size_value, start, block_bytes) {}
    bool find_next() { return search_.find_next(); }
    void skip_frame(int frameLen) { search_.skip_frame(frameLen); }
    void resume(long distance, int pos_delta) { search_.resume(distance, pos_delta); }
    const amplora::Mp3FrameHeader &header() const { return search_.header(); }
    const unsigned char *window() const { return search_.window(); }
    int pos() const { return search_.pos(); }
    int offset() const { return search_.offset(); }
    long tell() { return search_.reader().tell(); }
    bool move_by(long distance) { return search_.reader().move_by(distance); }
    size_t read(unsigned char *dst, size_t count) { return search_.reader().read(dst, count); }

private:
    amplora::FrameHeaderSearch search_;
};

struct WalkCase {
    const char *name;
    Bytes (*bytes)();
    int size_extra;  // added to the file size for the size value (negative: less)
    int start;       // where the stream is put and the walk counts from; -1: after the ID3v2 tag
};

void PrintTo(const WalkCase &c, std::ostream *out) { *out << c.name; }

// Everything the walk shows, in order.
std::vector<long> walk(const WalkCase &c, const std::string &path, int file_size, int tag_end,
                       auto make_walk) {
    amplora::UniqueFile fp = amplora::open_for_reading(path.c_str());
    const int start = c.start < 0 ? tag_end : c.start;
    std::fseek(fp.get(), start, SEEK_SET);
    auto w = make_walk(fp.get(), file_size + c.size_extra, start);
    std::vector<long> trace;
    std::vector<unsigned char> sampled(3 * 1441 + 3 * 1441 + 511);
    for (int found = 0; w.find_next(); ++found) {
        const amplora::Mp3FrameHeader &h = w.header();
        trace.insert(trace.end(), {w.pos(), w.offset(), w.tell(), h.mpgVersion, h.bitRate,
                                   h.sampleRate, h.padding, h.singleChannel});
        trace.insert(trace.end(), w.window(), w.window() + kHeaderWindow);
        const int frameLen = amplora::mp3_frame_length(w.header());
        if (found % 7 != 3) {
            w.skip_frame(frameLen);
            continue;
        }
        // The pipeline's sampled read: back to the header and the bytes before it, then three
        // frame lengths, then on from where the decoder's input ended.
        const long header_at = w.tell() - kHeaderWindow;
        const long before = std::clamp<long>(header_at - start, 0, 2L * frameLen + 511);
        trace.push_back(w.move_by(-(kHeaderWindow + before)));
        const size_t got = w.read(sampled.data(), static_cast<size_t>(before + 3 * frameLen));
        trace.push_back(static_cast<long>(got));
        trace.insert(trace.end(), sampled.begin(), sampled.begin() + static_cast<long>(got));
        const long consumed =
            found % 2 == 0 ? frameLen : 1;  // a decoder that gives no audio reads little
        w.resume(consumed - static_cast<long>(got) + before, static_cast<int>(consumed));
    }
    trace.insert(trace.end(), {w.pos(), w.offset(), w.tell()});
    return trace;
}

Bytes frames_after_a_padded_tag() {
    Bytes b = amplora::test::id3v2_tag(3000);  // a tag whose payload is all padding
    amplora::test::append(b, amplora::test::mp3_frames(FrameShape{}, 400));
    return b;
}

Bytes frames_with_junk() {
    FrameShape shape;
    Bytes b;
    const Bytes junk[] = {{0xFF, 0xFF, 0xFB, 0x90},
                          {0xFF, 0xE3, 0x10},
                          {0xFF, 0xFB, 0x00, 0x44},
                          {0xFF, 0xFB, 0xF0},
                          {0xFF, 0xFB, 0x9C},
                          {0x12, 0x34, 0xFF},
                          {}};
    for (int i = 0; i < 350; ++i) {
        shape.padding = i % 5 < 3;
        shape.bitrate_kbps = i % 50 < 25 ? 128 : 320;
        shape.mono = i % 40 >= 30;
        amplora::test::append(b, amplora::test::mp3_frame(shape));
        if (i % 11 == 0)
            amplora::test::append(b, junk[static_cast<size_t>(i / 11) % std::size(junk)]);
    }
    return b;
}

Bytes frames_cut_inside_a_frame() {
    Bytes b = amplora::test::mp3_frames(FrameShape{}, 300);
    b.resize(b.size() - 200);
    return b;
}

Bytes frames_and_a_header_cut_by_the_end() {
    Bytes b = amplora::test::mp3_frames(FrameShape{}, 300);
    amplora::test::append(b, Bytes{0xFF, 0xFB, 0x90});
    return b;
}

Bytes mpeg2_mono_frames() {
    return amplora::test::mp3_frames(
        FrameShape{.version = 2, .bitrate_kbps = 64, .sample_rate = 22050, .mono = true}, 500);
}

const WalkCase kWalkCases[] = {
    {"after_an_id3v2_tag_with_padding", frames_after_a_padded_tag, 0, -1},
    {"through_an_id3v2_tag_with_padding", frames_after_a_padded_tag, 0, 0},
    {"junk_between_frames", frames_with_junk, 0, 0},
    {"a_file_cut_inside_a_frame", frames_cut_inside_a_frame, 0, 0},
    {"a_file_that_ends_inside_a_header", frames_and_a_header_cut_by_the_end, 0, 0},
    {"the_first_half_as_the_pipeline_scans_it", frames_with_junk, -70000, 0},
    {"a_size_value_past_the_end", frames_and_a_header_cut_by_the_end, 700, 0},
    {"a_start_past_the_end", frames_cut_inside_a_frame, 3000, 125000},
    {"mpeg2_mono_frames_from_inside_a_frame", mpeg2_mono_frames, 0, 5},
};

class FrameHeaderSearchPositions : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FrameHeaderSearchPositions, MatchTheWalkThroughStdio) {
    const WalkCase &c = GetParam();
    const Bytes bytes = c.bytes();
    amplora::test::TempFile file(bytes, ".mp3");
    const int tag_end = MelvariInit(file.c_path());
    const int size = static_cast<int>(bytes.size());
    const std::vector<long> expected =
        walk(c, file.path(), size, tag_end,
             [](std::FILE *fp, int s, int start) { return StdioWalk(fp, s, start); });
    for (const size_t block_bytes :
         {amplora::BlockFileReader::kDefaultBlockBytes, size_t{20000}, size_t{1500}}) {
        const std::vector<long> actual =
            walk(c, file.path(), size, tag_end, [block_bytes](std::FILE *fp, int s, int start) {
                return BlockWalk(fp, s, start, block_bytes);
            });
        ASSERT_EQ(actual.size(), expected.size()) << block_bytes << "-byte blocks";
        const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
        EXPECT_TRUE(mismatch.first == actual.end())
            << block_bytes << "-byte blocks: first difference at entry "
            << (mismatch.first - actual.begin());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FrameHeaderSearchPositions, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
