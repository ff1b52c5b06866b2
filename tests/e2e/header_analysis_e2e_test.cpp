// The MP3 header analyses of the shipped library, through its C interface, on real encoder
// output, held to an independent list of the files' frames: ffprobe's packets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "temp_file.h"

namespace {

std::string shell_quoted(const std::string &s) {
    std::string quoted = "'";
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string run(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, pipe.get())) > 0;) out.append(block, n);
    return out;
}

// Value of `key=` in a line of ffprobe's compact output ("key=value|key=value"), or -1.
double field(const std::string &line, const std::string &key) {
    std::istringstream entries(line);
    for (std::string entry; std::getline(entries, entry, '|');) {
        if (entry.rfind(key + "=", 0) == 0) return std::atof(entry.c_str() + key.size() + 1);
    }
    return -1.0;
}

// What ffprobe reports of the audio stream: every coded frame (packet) with its offset and
// length, the sample rate, the nominal bit rate and the duration.
struct Probe {
    std::vector<long> pos;
    std::vector<int> size;
    int sample_rate = 0;
    int bit_rate = 0;  // bit/s
    double duration = 0.0;
};

Probe probe(const std::string &path) {
    Probe p;
    std::istringstream lines(
        run("ffprobe -v error -select_streams a:0 -of compact=p=0 -show_packets "
            "-show_entries packet=pos,size:stream=sample_rate,bit_rate:format=duration " +
            shell_quoted(path)));
    for (std::string line; std::getline(lines, line);) {
        if (field(line, "pos") >= 0) {
            p.pos.push_back(static_cast<long>(field(line, "pos")));
            p.size.push_back(static_cast<int>(field(line, "size")));
        }
        if (field(line, "sample_rate") > 0)
            p.sample_rate = static_cast<int>(field(line, "sample_rate"));
        if (field(line, "bit_rate") > 0) p.bit_rate = static_cast<int>(field(line, "bit_rate"));
        if (field(line, "duration") > 0) p.duration = field(line, "duration");
    }
    return p;
}

long file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Whether the bytes at `offset` begin like a Layer III header: 0xFF, then an MPEG-1 or MPEG-2
// Layer III version byte.
bool holds_sync_pattern(const std::string &path, long offset) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    unsigned char b[2] = {};
    if (!file || std::fseek(file.get(), offset, SEEK_SET) != 0 ||
        std::fread(b, 1, 2, file.get()) != 2) {
        return false;
    }
    return b[0] == 0xFF && (b[1] == 0xFA || b[1] == 0xFB || b[1] == 0xF2 || b[1] == 0xF3);
}

bool is_mpeg1(const Probe &p) { return p.sample_rate >= 32000; }

// Bit rate (kbit/s) of an MPEG-2 coded frame from its length, bitRate × 72000 / sampleRate +
// padding. The encoder may write the info frame at another rate than the audio.
int mpeg2_kbps_of_length(int length, int sample_rate) {
    for (int kbps : {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}) {
        const int unpadded = kbps * 72000 / sample_rate;
        if (length == unpadded || length == unpadded + 1) return kbps;
    }
    return 0;
}

// The coded frames the library steps on, from ffprobe's list, and their number.
//
// The encoder's first frame is an info frame: a valid frame header that carries the stream's
// summary instead of audio. ffprobe reads it as stream information and lists no packet for it;
// the library counts it as a frame. It starts where the audio starts and ends where the first
// packet begins.
//
// The library's frame is a span of 1152 samples and its length bitRate × 144000 / sampleRate +
// padding. An MPEG-1 frame holds 1152 samples, so every step lands on the next coded frame. An
// MPEG-2 frame holds 576 samples and is bitRate × 72000 / sampleRate + padding long, so one
// step covers two coded frames: from a frame p, followed by q and r, it lands on r's header or
// just past it (at 64 kbit/s and 22050 Hz the long length is one byte more than two short ones,
// so a q without padding byte leaves the landing one byte inside r), and the header search then
// moves on to the frame after r. Either way the library counts the first coded frame that
// starts at or after its landing point, provided the frame data it searches holds no false
// header. (The 24 kHz file holds one at 405, just past the first landing point 384: the library
// counts it in place of the frame at 480, and its step leads to the same next frame, 768, so
// the count stays.)
struct Walk {
    std::vector<long> starts;  // offsets of the coded frames the library counts
    long first_step = 0;       // the library's length of the first (info) frame
};

Walk library_walk(const Probe &p, long audio_start, long size_of_file) {
    std::vector<long> starts = {audio_start};
    std::vector<int> sizes = {static_cast<int>(p.pos.front() - audio_start)};
    starts.insert(starts.end(), p.pos.begin(), p.pos.end());
    sizes.insert(sizes.end(), p.size.begin(), p.size.end());
    const auto step = [&](size_t i) {
        if (is_mpeg1(p)) return static_cast<long>(sizes[i]);
        const int kbps = mpeg2_kbps_of_length(sizes[i], p.sample_rate);
        const int padding = sizes[i] - kbps * 72000 / p.sample_rate;
        return static_cast<long>(kbps * 144000 / p.sample_rate + padding);
    };
    Walk walk;
    walk.first_step = step(0);
    // The header search never starts a window within the last 12 bytes of the file.
    for (size_t i = 0; i < starts.size() && starts[i] < size_of_file - 12;) {
        walk.starts.push_back(starts[i]);
        const long landing = starts[i] + step(i);
        i = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), landing) -
                                starts.begin());
    }
    return walk;
}

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

struct Fixture {
    const char *name;
    bool section_map;  // long enough for six 300-frame chunks
    bool gains;        // the frames carry gain bytes the library reads (not MPEG-2 stereo)
};

// GoogleTest would print the fixture as its raw bytes, pointer included, into the listed names.
void PrintTo(const Fixture &f, std::ostream *out) { *out << f.name; }

const Fixture kMp3Fixtures[] = {
    {"song90_cbr128.mp3", true, true},         {"song90_cbr128_id3.mp3", true, true},
    {"song90_mpeg2_22k.mp3", true, false},     {"sine30_cbr128_stereo.mp3", false, true},
    {"sine30_cbr128_id3.mp3", false, true},    {"sine30_cbr128_mono.mp3", false, true},
    {"sine30_cbr128_32k.mp3", false, true},    {"sine30_cbr128_48k.mp3", false, true},
    {"sine30_cbr320_stereo.mp3", false, true}, {"sine30_vbr_stereo.mp3", false, true},
    {"sine30_mpeg2_22k.mp3", false, false},    {"sine30_mpeg2_mono_24k.mp3", false, true},
};

class HeaderAnalysesAgreeWithFfprobe : public ::testing::TestWithParam<Fixture> {};

TEST_P(HeaderAnalysesAgreeWithFfprobe, OnFrameCountStreamFactsAndQuarterPoints) {
    const Fixture &f = GetParam();
    std::string path = amplora::test::fixture(f.name);
    const Probe p = probe(path);
    ASSERT_FALSE(p.pos.empty()) << "ffprobe lists no packets of " << path;
    const int audio_start = MelvariInit(path.data());
    const Walk walk = library_walk(p, audio_start, file_size(path));
    const int frames = static_cast<int>(walk.starts.size());
    if (is_mpeg1(p)) {
        EXPECT_EQ(frames, static_cast<int>(p.pos.size()) + 1) << "the info frame";
    }

    if (f.section_map) {
        std::unique_ptr<int, FreeDeleter> map(MelvariEXE(path.data()));
        ASSERT_NE(map, nullptr);
        const int n = GetMelvariFrameNum();
        ASSERT_GE(n, 2);
        EXPECT_EQ(map.get()[2 * (n - 1)], 0);
        EXPECT_EQ(map.get()[2 * (n - 1) + 1], frames) << "the final entry's frame count";
    }
    if (f.gains) {
        // The mean gain of `frames` frames is 0.0 exactly when fewer follow the tag.
        EXPECT_GT(AutoVolumeRegionEXE(path.data(), audio_start, frames), 0.0);
        EXPECT_EQ(AutoVolumeRegionEXE(path.data(), audio_start, frames + 1), 0.0);
    }

    int hz = 0, aFrameLen = 0;
    const int song = MelvariDataRetrieve(path.data(), &hz, &aFrameLen, audio_start);
    EXPECT_EQ(hz, p.sample_rate);
    EXPECT_EQ(aFrameLen, walk.first_step) << "the info frame's length";
    // The estimate takes every frame to be as long as the first, the info frame, which the
    // encoder may write at another bit rate than the audio (64 kbit/s in the 48 kbit/s MPEG-2
    // file, the lowest rate its summary fits in for the VBR file).
    const double bytes_per_1152_samples = static_cast<double>(file_size(path) - p.pos.front()) /
                                          static_cast<double>(p.pos.size()) * (is_mpeg1(p) ? 1 : 2);
    EXPECT_NEAR(song, p.duration * bytes_per_1152_samples / static_cast<double>(walk.first_step),
                1.0);

    for (int quarter = 0; quarter < 4; ++quarter) {
        const int seconds = quarter * song / 4;  // whole seconds, as SMP3GetExactPt takes them
        const long point =
            audio_start + static_cast<long>(SSeconds2Frames(seconds, hz)) * aFrameLen;
        const auto next = std::lower_bound(p.pos.begin(), p.pos.end(), point);
        ASSERT_NE(next, p.pos.end()) << "quarter " << quarter << " lies past the last frame";
        const long next_frame = *next;
        const int at = SMP3GetExactPt(path.data(), quarter, song, hz, aFrameLen, audio_start);
        // The search tests only the four header bytes, so it may stop at a false header in the
        // frame data before the next frame (the 24 kHz file has one at 405, just past 384).
        if (at != next_frame) {
            EXPECT_TRUE(at >= point && at < next_frame && holds_sync_pattern(path, at))
                << "quarter " << quarter << " at " << at << ", next frame at " << next_frame;
        }
        if (f.gains) {
            EXPECT_GT(AutoVolumeRegionEXE(path.data(), at, 10), 0.0) << "quarter " << quarter;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mp3Fixtures, HeaderAnalysesAgreeWithFfprobe,
                         ::testing::ValuesIn(kMp3Fixtures),
                         [](const ::testing::TestParamInfo<Fixture> &info) {
                             std::string name = info.param.name;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

TEST(HeaderAnalysesOnEncoderOutput, EveryAnalysisGivesAResultInItsRange) {
    std::vector<std::string> names;
    for (const Fixture &f : kMp3Fixtures) names.push_back(f.name);
    for (const char *damaged :
         {"truncated_sine30_cbr128_stereo.mp3", "corrupted_sine30_cbr128_stereo.mp3",
          "silence30_cbr128.mp3", "empty.mp3"}) {
        names.push_back(damaged);
    }
    for (std::string &name : names) {
        std::string path = amplora::test::fixture(name);
        const double loudness = AmploraEXE(path.data());
        EXPECT_GE(loudness, 0.0) << name;
        EXPECT_LE(loudness, 255.0) << name;

        std::unique_ptr<int, FreeDeleter> map(MelvariEXE(path.data()));
        const int entries = GetMelvariFrameNum();
        EXPECT_EQ(map == nullptr, entries == 0) << name;
        for (int k = 0; k < entries; ++k) {
            EXPECT_GE(map.get()[2 * k], 0) << name;
            EXPECT_LE(map.get()[2 * k], 2) << name;
            if (k > 0) {
                EXPECT_NE(map.get()[2 * k], map.get()[2 * k - 2]) << name << ": neighbours differ";
                EXPECT_GE(map.get()[2 * k + 1], map.get()[2 * k - 1])
                    << name << ": sections follow";
            }
        }

        std::unique_ptr<char, FreeDeleter> outline(MelvariWaveFormEXE(path.data(), 100));
        const int bytes = GetMelvariWaveFormNum();
        EXPECT_EQ(outline == nullptr, bytes == 0) << name;
        const auto *b = reinterpret_cast<const unsigned char *>(outline.get());
        if (bytes > 1) {
            EXPECT_EQ(*std::min_element(b, b + bytes), 0) << name;
            EXPECT_LE(*std::max_element(b, b + bytes), 100) << name;
        }
    }
}

// The song followed by a hole up to `size` bytes: a file past 2 GiB that costs no disk.
class SparseCopy {
public:
    SparseCopy(const std::string &song, int64_t size)
        : file_(amplora::test::read_file(song), ".mp3"),
          made_(truncate64(file_.path().c_str(), size) == 0) {}
    bool made() const { return made_; }
    char *path() { return file_.c_path(); }

private:
    amplora::test::TempFile file_;
    bool made_;
};

// What the shipped library logs while `call` runs: liblog writes to stderr.
std::string log_of(const std::function<void()> &call) {
    std::unique_ptr<FILE, int (*)(FILE *)> capture(std::tmpfile(), std::fclose);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fileno(capture.get()), 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::rewind(capture.get());
    std::string text;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, capture.get())) > 0;)
        text.append(block, n);
    return text;
}

// Lines of a liblog capture ("TAG P date time pid tid message") with this tag and priority
// whose message contains `part`.
int count_of(const std::string &log, const std::string &tag_and_priority, const std::string &part) {
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(tag_and_priority + " ", 0) == 0 && line.find(part) != std::string::npos;
    return count;
}

constexpr const char *kTooLarge = "@ file too large for the header analyses: over 2147483647 bytes";

TEST(HeaderAnalysesOnLargeFiles, PastTwoGibibytesEveryAnalysisRefusesWithALogLine) {
    std::string song = amplora::test::fixture("song90_cbr128_id3.mp3");
    const int tag_end = MelvariInit(song.data());
    int hz = 0, aFrameLen = 0;
    const int seconds = MelvariDataRetrieve(song.data(), &hz, &aFrameLen, tag_end);
    ASSERT_GT(seconds, 0);

    for (const int64_t size : {(int64_t{1} << 31) + 1000, (int64_t{1} << 32) + 1000}) {
        SparseCopy big(song, size);
        ASSERT_TRUE(big.made()) << "the file system holds no sparse file of " << size;
        SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
        // A count left by the song, so that the refusal shows in the globals too.
        std::free(MelvariEXE(song.data()));
        std::free(MelvariWaveFormEXE(song.data(), 50));
        ASSERT_GT(GetMelvariFrameNum(), 0);

        const std::vector<std::pair<const char *, std::function<bool()>>> refusals = {
            {"AmploraEXE", [&] { return AmploraEXE(big.path()) == 0.0; }},
            {"AutoVolumeRegionEXE",
             [&] { return AutoVolumeRegionEXE(big.path(), tag_end, 100) == 0.0; }},
            {"MelvariEXE",
             [&] {
                 int *map = MelvariEXE(big.path());
                 std::free(map);
                 return map == nullptr && GetMelvariFrameNum() == 0;
             }},
            {"MelvariWaveFormEXE",
             [&] {
                 char *outline = MelvariWaveFormEXE(big.path(), 50);
                 std::free(outline);
                 return outline == nullptr && GetMelvariWaveFormNum() == 0;
             }},
            {"MelvariDataRetrieve",
             [&] {
                 int big_hz = -7, big_len = -7;
                 return MelvariDataRetrieve(big.path(), &big_hz, &big_len, tag_end) == 0 &&
                        big_hz == -7 && big_len == -7;
             }},
            {"SMP3GetExactPt",
             [&] { return SMP3GetExactPt(big.path(), 2, seconds, hz, aFrameLen, tag_end) == -1; }},
        };
        for (const auto &[name, analysis] : refusals) {
            // A lambda may not capture a structured binding before C++20's later compilers.
            const auto &refuses = analysis;
            bool refused = false;
            const std::string log = log_of([&] { refused = refuses(); });
            EXPECT_TRUE(refused) << name << " gave a result";
            EXPECT_EQ(count_of(log, "jni E", kTooLarge), 1) << name << " logged:\n" << log;
        }
        // The tag end needs no size; a process with 32-bit offsets may not open the file at all
        // (a kernel refuses it such a file; an emulator may let it open).
        const int found = MelvariInit(big.path());
        EXPECT_TRUE(found == tag_end || (sizeof(off_t) < 8 && found == 0)) << found;
    }
}

TEST(HeaderAnalysesOnLargeFiles, AFileOfTheLargestIntSizeIsStillMeasured) {
    std::string song = amplora::test::fixture("song90_cbr128_id3.mp3");
    SparseCopy big(song, INT_MAX);
    ASSERT_TRUE(big.made());
    const int tag_end = MelvariInit(song.data());
    int hz = 0, aFrameLen = 0;
    const int seconds = MelvariDataRetrieve(song.data(), &hz, &aFrameLen, tag_end);

    int big_hz = 0, big_len = 0;
    std::string log;
    int big_seconds = 0;
    log =
        log_of([&] { big_seconds = MelvariDataRetrieve(big.path(), &big_hz, &big_len, tag_end); });
    EXPECT_EQ(big_hz, hz);
    EXPECT_EQ(big_len, aFrameLen);
    EXPECT_EQ(big_seconds,
              static_cast<int>(SFrames2Seconds((INT_MAX - tag_end - 128) / aFrameLen, hz)));
    EXPECT_EQ(count_of(log, "jni I", "FileSizeMS  : 2147483647"), 1) << log;
    EXPECT_EQ(count_of(log, "jni E", kTooLarge), 0) << log;

    // Points within the song land where they do in the song alone, and so do the regions.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int at = SMP3GetExactPt(song.data(), quarter, seconds, hz, aFrameLen, tag_end);
        EXPECT_EQ(SMP3GetExactPt(big.path(), quarter, seconds, hz, aFrameLen, tag_end), at);
        EXPECT_EQ(AutoVolumeRegionEXE(big.path(), at, 100),
                  AutoVolumeRegionEXE(song.data(), at, 100));
    }
    // The end of the long song lies in the hole, which holds no header: the search stops at
    // the last window that starts before the final 12 bytes.
    const int end = SMP3GetExactPt(big.path(), 4, big_seconds, hz, aFrameLen, tag_end);
    EXPECT_GE(end, INT_MAX - 24);
    EXPECT_LT(end, INT_MAX - 12);
    EXPECT_EQ(AutoVolumeRegionEXE(big.path(), INT_MAX - 100, 1), 0.0);
}

}  // namespace
