// Songs that hold far more than their audio. Runs in which no frame can start (zeros, holes,
// text) inside a raw stream: the reader hands FFmpeg a bounded part of each and passes over the
// rest, and the song decodes to the same samples as without them, the audio after a run
// included. Metadata past what FFmpeg reads: a reason in words.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_source.h"
#include "gain_fixture.h"
#include "song_file_reader.h"
#include "song_meter.h"

namespace {

using amplora::gain::AudioSource;
using amplora::gain::kMostJunkBytes;
using amplora::gain::MeasureMode;
using amplora::gain::SongFileReader;
using amplora::gain::test::gain_fixture;
using Bytes = std::vector<char>;

Bytes file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JunkRuns : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/amplora_junk_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // `parts` one after another, then a hole of `hole` bytes (nothing written), then `tail`.
    std::string write(const std::string &name, const std::vector<Bytes> &parts, off_t hole = 0,
                      const Bytes &tail = {}) {
        const std::string path = dir_ + "/" + name;
        {
            std::ofstream out(path, std::ios::binary);
            for (const Bytes &part : parts) out.write(part.data(), static_cast<long>(part.size()));
        }
        if (hole > 0 || !tail.empty()) {
            const int fd = open(path.c_str(), O_WRONLY);
            EXPECT_GE(fd, 0);
            const off_t end = lseek(fd, 0, SEEK_END);
            EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), end + hole),
                      static_cast<ssize_t>(tail.size()));
            if (tail.empty()) {
                EXPECT_EQ(ftruncate(fd, end + hole), 0);
            }
            close(fd);
        }
        return path;
    }

    static std::vector<float> samples_of(const std::string &path) {
        AudioSource source;
        EXPECT_TRUE(source.open(path)) << source.error();
        std::vector<float> samples;
        const auto channels = static_cast<size_t>(source.format().channels);
        EXPECT_TRUE(source.decode([&](const float *frames, size_t count, double) {
            samples.insert(samples.end(), frames, frames + count * channels);
            return true;
        })) << source.error();
        return samples;
    }

    std::string dir_;
};

TEST_F(JunkRuns, ReaderHandsOutABoundedPartOfEachRunAndEveryByteAfterIt) {
    const Bytes head = {'\xFF', '\xFB', 'a', 'b'};
    const Bytes tail = {'\xFF', '\xF1', 'x', '\xFF', 'y', 'z'};
    const std::string path =
        write("junk", {head, Bytes(8 << 20, '\0'), Bytes(3 << 20, 'A')}, off_t{300} << 20, tail);
    const auto reader = SongFileReader::open(path);
    ASSERT_TRUE(reader);
    reader->pass_over_junk();
    Bytes seen;
    char chunk[4096];
    for (int n; (n = avio_read(reader->io(), reinterpret_cast<unsigned char *>(chunk),
                               sizeof chunk)) > 0;) {
        seen.insert(seen.end(), chunk, chunk + n);
    }
    // The head, at most the bound of the run (the head's frame start ended the last one), and
    // the tail whole, from its frame start on.
    ASSERT_LE(seen.size(), head.size() + kMostJunkBytes + tail.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), seen.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), seen.end() - static_cast<long>(tail.size())));
    // A seek back to a position FFmpeg was given reads what it read there.
    const int64_t tail_at = static_cast<int64_t>(seen.size() - tail.size());
    ASSERT_EQ(avio_seek(reader->io(), tail_at + 2, SEEK_SET), tail_at + 2);
    EXPECT_EQ(avio_r8(reader->io()), 'x');
    ASSERT_EQ(avio_seek(reader->io(), 1, SEEK_SET), 1);
    EXPECT_EQ(avio_r8(reader->io()), 0xFB);
    // Its size stays the file's, as FFmpeg's own reader gives it.
    EXPECT_EQ(avio_size(reader->io()), static_cast<int64_t>(head.size() + (11 << 20)) +
                                           (int64_t{300} << 20) +
                                           static_cast<int64_t>(tail.size()));
}

TEST_F(JunkRuns, SongDecodesToTheSameSamplesWithZerosHolesAndTextInIt) {
    for (const char *name : {"table.mp3", "table.flac", "table.aac"}) {
        const std::string song = gain_fixture(name);
        const Bytes bytes = file_bytes(song);
        ASSERT_FALSE(bytes.empty()) << name;
        const std::vector<float> alone = samples_of(song);
        const std::string ending = std::string(name).substr(std::string(name).rfind('.'));
        // A tail of zeros and a hole past 2 GiB.
        const std::string tailed =
            write(std::string("tailed") + ending, {bytes, Bytes(4 << 20, '\0')}, off_t{2} << 30);
        // An MP3 whose size no longer agrees with its LAME header keeps its end padding: a
        // frame more at most, as FFmpeg decodes it.
        const std::vector<float> with_tail = samples_of(tailed);
        ASSERT_GE(with_tail.size(), alone.size()) << name;
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), with_tail.begin())) << name;
        EXPECT_LE(with_tail.size() - alone.size(), 2 * 1152u) << name;
        // Text between two copies: the second copy's audio is measured after it.
        const std::string twice =
            write(std::string("twice") + ending, {bytes, Bytes(6 << 20, 'A'), bytes});
        const std::vector<float> both = samples_of(twice);
        ASSERT_GE(both.size(), alone.size()) << name;
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), both.begin())) << name;
        EXPECT_GT(both.size(), alone.size() * 3 / 2) << name;
    }
}

// A FLAC whose metadata blocks (padding here, left as holes) pass 2 GiB: FFmpeg's header
// reading gives back a position as its error; the reason says what it is.
TEST_F(JunkRuns, MetadataPastWhatFFmpegReadsIsNamed) {
    const Bytes song = file_bytes(gain_fixture("table.flac"));
    ASSERT_GT(song.size(), 42u);
    const std::string path = dir_ + "/metadata.flac";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // "fLaC" and STREAMINFO, no longer the last block; 130 paddings of 16 MiB; the rest.
    Bytes head(song.begin(), song.begin() + 42);
    head[4] = static_cast<char>(head[4] & 0x7F);
    off_t at = 0;
    const auto put = [&](const Bytes &bytes) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        at += static_cast<off_t>(bytes.size());
    };
    put(head);
    for (int i = 0; i < 130; ++i) {
        put({'\x01', '\xFF', '\xFF', '\xFF'});
        at += 0xFFFFFF;
    }
    put(Bytes(song.begin() + 42, song.end()));
    close(fd);
    for (const MeasureMode mode : {MeasureMode::kFull, MeasureMode::kSampled}) {
        const auto measured = amplora::gain::measure_song(path, mode);
        EXPECT_EQ(measured->result().error,
                  "cannot open: metadata larger than FFmpeg reads (2 GiB)");
    }
}

}  // namespace
