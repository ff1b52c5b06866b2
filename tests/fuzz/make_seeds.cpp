// Writes the seed corpus of every harness: the audio fixtures cut to at most 64 KiB, shaped as
// each harness takes its input (leading parameter bytes, single frames cut by our own demuxers),
// and every regression input. Usage: amplora_fuzz_seeds FIXTURES_DIR OUT_DIR; OUT_DIR/HARNESS/
// receives the files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/saacf.h"
#include "codec/sflacf.h"
#include "codec/swmf.h"
#include "demux_memory_table.h"
#include "regression_inputs.h"
#include "temp_file.h"

namespace {

using amplora::fuzz::Bytes;

constexpr size_t kSeedBytes = 64 * 1024;

// A file shorter than `most` is copied whole; the min keeps the end iterator inside the source.
Bytes cut(const Bytes &bytes, size_t most = kSeedBytes) {
    return {bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(most, bytes.size()))};
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Low byte first, as FuzzInput::take_u16 reads it back: 1000 becomes 0xE8 0x03. Bits above the
// sixteenth are dropped.
Bytes le16(unsigned value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The first `count` frames the demuxer of the table's file hands out, each whole.
template <typename Read> std::vector<Bytes> frames_of(Read read, int count) {
    std::vector<Bytes> frames;
    std::vector<unsigned char> buf(1 << 20);
    for (int i = 0; i < count; ++i) {
        unsigned int parsed = 0;
        // A failing or empty read ends the list early, so it can hold fewer than `count` frames.
        // Callers check its size before they index into it.
        if (read(buf.data(), static_cast<int>(buf.size()), &parsed) != 0 || parsed == 0) break;
        // buf is reused by the next read, so each frame is copied out. The copies also outlive the
        // demuxer.
        frames.emplace_back(buf.begin(), buf.begin() + parsed);
    }
    return frames;
}

std::vector<Bytes> adts_frames(const Bytes &file) {
    amplora::test::MemoryTable table(file);
    SAACFD_INIT_DSC dsc{};
    SAACFD_INFO info{};
    SAACFD demux = saacfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return {};
    auto frames =
        frames_of([&](unsigned char *b, int n,
                      unsigned int *p) { return saacfd_get_frm(demux, b, n, p, nullptr, nullptr); },
                  40);
    // The demuxer goes first, while the table it was created on is still alive; the table is
    // destroyed when the function returns.
    saacfd_delete(demux);
    return frames;
}

std::vector<Bytes> flac_frames(const Bytes &file) {
    amplora::test::MemoryTable table(file);
    SFLACFD_INIT_DSC dsc{};
    SFLACFD_INFO info{};
    SFLACFD demux = sflacfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return {};
    auto frames = frames_of(
        [&](unsigned char *b, int n, unsigned int *p) {
            return sflacfd_get_frm(demux, b, n, p, nullptr, nullptr);
        },
        2);
    sflacfd_delete(demux);
    return frames;
}

// What a WMA decoder seed needs from stream 0. Whatever could not be read stays empty or zero, and
// write_fixture_seeds checks the frame count and codec data size before using it.
struct AsfStream {
    std::vector<Bytes> frames;
    SWMFDS_INFO_AUD info{};
    Bytes codec_data;
};

AsfStream asf_frames(const Bytes &file) {
    AsfStream out;
    amplora::test::MemoryTable table(file);
    SWMFD_INIT_DSC dsc{};
    SWMFD_INFO info{};
    SWMFD demux = swmfd_create(table.table(), &dsc, &info, nullptr);
    if (demux == nullptr) return out;
    int size = 0;
    // The first call, with no buffer, only asks for the size; the second fills a buffer of that
    // size. If the query fails or gives 0, codec_data stays empty and no wma_decoder seed is
    // written.
    if (swmfd_get_format(demux, 0, nullptr, &size) == SWMFD_OK && size > 0) {
        out.codec_data.resize(static_cast<size_t>(size));
        swmfd_get_format(demux, 0, out.codec_data.data(), &size);
    }
    if (SWMFDS stream = swmfds_open(demux, 0, 0)) {
        swmfds_get_info_aud(stream, &out.info);
        out.frames = frames_of(
            [&](unsigned char *b, int n, unsigned int *p) {
                return swmfds_get_frm(stream, b, n, p, nullptr, nullptr, nullptr);
            },
            24);
        swmfds_close(stream);
    }
    swmfd_delete(demux);
    return out;
}

// Reads from the highest byte down, so the lowest ends up in the low bits: 00 08 00 00 gives 2048.
// Bytes past the end of b are skipped and count as zero.
unsigned get_le(const Bytes &b, size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        if (at + static_cast<size_t>(i) < b.size())
            value = (value << 8) | b[at + static_cast<size_t>(i)];
    return value;
}

// Writes each seed to OUT_DIR/HARNESS/NAME. One failed write does not stop the later ones, but it
// leaves ok_ false for good, and main turns that into the exit status.
class SeedWriter {
public:
    explicit SeedWriter(std::string out) : out_(std::move(out)) { mkdir(out_.c_str(), 0755); }
    bool put(const std::string &harness, const std::string &name, const Bytes &bytes) {
        const std::string dir = out_ + "/" + harness;
        // The result is ignored because the directory usually exists from an earlier put. If it
        // could not be made, the fopen below fails and reports it. Only one level is created, so
        // the parent of OUT_DIR must already exist.
        mkdir(dir.c_str(), 0755);
        const std::string path = dir + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        // An empty input passes too: fwrite returns 0, which equals the size, and an empty file is
        // left.
        const bool ok =
            f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f != nullptr) std::fclose(f);
        if (!ok) std::perror(path.c_str());
        ok_ = ok_ && ok;
        return ok;
    }
    bool ok() const { return ok_; }

private:
    std::string out_;
    bool ok_ = true;
};

std::vector<std::string> fixture_names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(d)) {
            const std::string name = entry->d_name;
            // Skips ".", ".." and hidden files, and names too short to have anything before a
            // four-character extension.
            if (name.size() > 4 && name[0] != '.') names.push_back(name);
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes every run handle the fixtures in the same order.
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string &s, const std::string &end) {
    // The size test must come first, or the subtraction would wrap for a string shorter than
    // `end`.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

void write_fixture_seeds(SeedWriter &seeds, const std::string &name, const Bytes &file) {
    const Bytes piece = cut(file);
    const char *formats[] = {".mp3", ".aac", ".flac", ".wma"};
    // The index is also the seed's first byte, so this order must match kExtensions in the
    // analysis harness, which picks the extension from that byte.
    for (uint8_t format = 0; format < 4; ++format) {
        if (ends_with(name, formats[format]))
            seeds.put("analysis", name, joined({{format}, piece}));
    }
    if (ends_with(name, ".mp3")) {
        // quarter 2, 101 region frames, interval 100, a start of 0
        seeds.put("header_family", name, joined({{3, 102, 101, 0, 0, 0, 0}, piece}));
        // the first frames without history, and a frame 4 KiB in after 2 KiB of history
        seeds.put("mp3_decoder", name, joined({{0}, cut(file, 4096)}));
        // The harness multiplies the leading 128 by 16 and takes 2048 bytes as history. Of the
        // 4096 bytes cut from offset 2048, the other 2048 are the frame. The size test ensures
        // that both parts are full.
        if (file.size() > 6144)
            seeds.put("mp3_decoder", name + ".history",
                      joined({{128}, cut({file.begin() + 2048, file.end()}, 4096)}));
    } else if (ends_with(name, ".aac")) {
        seeds.put("adts_demuxer", name, piece);
        // Taken from the whole file, not from the 64 KiB piece, so that a cut cannot leave fewer
        // than the 40 frames needed.
        const std::vector<Bytes> frames = adts_frames(file);
        if (frames.size() >= 40) {
            // 44.1 kHz (index 4), the fixtures' channel count from the file name
            const uint8_t channels = name.find("mono") != std::string::npos ? 1 : 2;
            // The length tells the harness where frame 38 ends and frame 39, the one under test,
            // begins: 371 bytes are written as 115 and 1. The harness takes it modulo 4096, so
            // only lengths below that come back unchanged.
            seeds.put("aac_decoder", name,
                      joined({{4, channels},
                              le16(static_cast<unsigned>(frames[38].size())),
                              frames[38],
                              frames[39]}));
        }
    } else if (ends_with(name, ".flac")) {
        seeds.put("flac_demuxer", name, piece);
        const std::vector<Bytes> frames = flac_frames(file);
        // No parameter bytes lead here, because the FLAC decoder harness hands its whole input
        // over as the frame.
        if (frames.size() >= 2) seeds.put("flac_decoder", name, cut(frames[1]));
    } else if (ends_with(name, ".wma")) {
        seeds.put("asf_demuxer", name, piece);
        const AsfStream stream = asf_frames(file);
        // Frames 22 and 23 are used, hence 24. Four bytes of codec data hold both fields of the
        // shorter layout; in the longer one the options start at byte 4 and read as 0 if the data
        // ends there.
        if (stream.frames.size() >= 24 && stream.codec_data.size() >= 4) {
            const bool v2 = stream.info.fourcc == 0x161;
            // The tag selects the layout: samples per block in 4 bytes with the options at 4, or
            // in 2 bytes with the options at 2.
            const unsigned blk_smpls =
                v2 ? get_le(stream.codec_data, 0, 4) : get_le(stream.codec_data, 0, 2);
            const unsigned enc_opt = get_le(stream.codec_data, v2 ? 4 : 2, 2);
            // version, channels, 44.1 kHz (index 5), block alignment, samples per block, options
            seeds.put("wma_decoder", name,
                      joined({{static_cast<uint8_t>(v2 ? 1 : 0),
                               static_cast<uint8_t>(stream.info.chans), 5},
                              le16(static_cast<unsigned>(stream.info.blk_align)),
                              le16(blk_smpls),
                              le16(enc_opt),
                              le16(static_cast<unsigned>(stream.frames[22].size())),
                              stream.frames[22],
                              stream.frames[23]}));
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIXTURES_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    SeedWriter seeds(argv[2]);
    for (const std::string &name : fixture_names(argv[1]))
        write_fixture_seeds(seeds, name,
                            amplora::test::read_file(std::string(argv[1]) + "/" + name));
    // These are built from the same fixtures directory. The prefix keeps them apart from fixture
    // seeds in the same harness directory.
    for (const amplora::fuzz::RegressionInput &input : amplora::fuzz::regression_inputs(argv[1]))
        seeds.put(input.harness, "regression-" + input.name, input.bytes);
    // 0 when every seed was written, 1 when a write failed; 2 above means wrong usage.
    return seeds.ok() ? 0 : 1;
}
