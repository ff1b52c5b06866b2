// The AAC, FLAC and ASF demuxers over FFmpeg, on the real encoded fixtures, each reached only
// through an in-memory SCMN_MFAL table (the fixture's copy on disk is removed before the demuxer
// is created). The expectations come from the files themselves, read here with parsers of the
// test's own: the ADTS frame headers, the FLAC metadata blocks and a bitwise CRC-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/saacf.h"
#include "codec/sflacf.h"
#include "codec/swmf.h"
#include "demux_memory_table.h"
#include "support/ffmpeg_owners.h"
#include "temp_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

using amplora::test::Bytes;
using amplora::test::MemoryTable;

namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units
// 5.22449 s. At 44100 Hz that is 230400 samples and a small fraction of one, which puts the first
// target just after the start of AAC frame 225 (225 x 1024 = 230400) and of FLAC block 50 when
// blocks hold 4608 samples. A demuxer that rounds its times the wrong way lands one frame off
// here.
constexpr int64_t kFlacSeekStep = 52244900;
constexpr int kSignalSeconds = 30;

// A buffer with guard bytes after its usable part, to catch a write past its end.
class GuardedBuffer {
public:
    // The usable part is filled with the canary as well as the guard, because untouched() must
    // tell whether anything at all was written.
    explicit GuardedBuffer(int size)
        : size_(size), bytes_(static_cast<size_t>(size) + kGuard, kCanary) {}
    unsigned char *data() { return bytes_.data(); }
    int size() const { return size_; }
    // Looks only at the 64 bytes after the usable part, so it can be asked after a normal read has
    // filled the buffer.
    bool guard_intact() const {
        for (size_t i = static_cast<size_t>(size_); i < bytes_.size(); ++i)
            if (bytes_[i] != kCanary) return false;
        return true;
    }
    // Looks at the usable part too: this holds only when a refused call wrote nothing, not even a
    // partial frame.
    bool untouched() const {
        for (uint8_t b : bytes_)
            if (b != kCanary) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kCanary = 0xA7;
    int size_;
    std::vector<uint8_t> bytes_;
};

// Rounds to the nearest unit by adding half the rate before dividing. At 44100 Hz, 1024 samples
// are 232199.55 units and give 232200, while 2048 samples give 464399, not 464400. Times must
// therefore be converted from a running sample total; adding up converted frame lengths would
// drift.
int64_t samples_to_time(int64_t samples, int rate) { return (samples * kSecond + rate / 2) / rate; }

// A test name part: the text with everything but letters, digits and '_' made '_'.
std::string name_part(std::string text) {
    // isalnum is undefined for a negative char, hence the cast. GoogleTest takes only letters,
    // digits and underscores in a parameter's name, so "sine30_stereo.aac" has to become
    // "sine30_stereo_aac".
    for (char &ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return text;
}

// ---- ADTS, read by the test ------------------------------------------------------------------

struct AdtsFrame {
    size_t offset;
    // The whole frame in bytes, header included, so offset + size is where the next frame begins.
    int size;
    // Raw data blocks in the frame, 1 to 4, of 1024 samples each.
    int blocks;
};

struct AdtsFile {
    std::vector<AdtsFrame> frames;
    int64_t samples = 0;
    // The sum of the frame sizes, headers included; it equals the file size when the file holds
    // nothing but frames.
    int64_t audio_bytes = 0;
    size_t end = 0;  // where the walk stopped
};

// Follows the chain of frame lengths from the first byte and stops at the first place that is not
// a whole frame. It never searches for a later header, so on a cut file it gives exactly the
// frames before the cut, and on a file with something in front of the stream it gives none.
AdtsFile walk_adts(const Bytes &b) {
    AdtsFile file;
    size_t p = 0;
    // Seven bytes must remain because the header is read up to b[p + 6]. The mask 0xF6 checks the
    // last four sync bits and that the two layer bits are zero; it leaves out the MPEG version bit
    // and the bit that says whether a CRC is present, so 0xF0, 0xF1, 0xF8 and 0xF9 all pass.
    while (p + 7 <= b.size() && b[p] == 0xFF && (b[p + 1] & 0xF6) == 0xF0) {
        // The 13-bit length is spread over three bytes as 2, 8 and 3 bits. A frame of 300 bytes
        // has 0, 37 and 4 there: 37 x 8 + 4 = 300.
        const int size = ((b[p + 3] & 0x03) << 11) | (b[p + 4] << 3) | (b[p + 5] >> 5);
        // A length below the header's own 7 bytes is no frame, and a length of 0 would keep the
        // loop at the same place for ever. A frame that runs past the end of the bytes is left out
        // of the totals.
        if (size < 7 || p + static_cast<size_t>(size) > b.size()) break;
        // The two-bit field stores the number of blocks less one.
        const int blocks = (b[p + 6] & 0x03) + 1;
        file.frames.push_back({p, size, blocks});
        file.samples += 1024 * blocks;
        file.audio_bytes += size;
        p += static_cast<size_t>(size);
    }
    file.end = p;
    return file;
}

// ---- FLAC, read by the test ------------------------------------------------------------------

struct FlacFile {
    size_t streaminfo_offset = 0;  // of the 34 bytes of STREAMINFO
    size_t audio_offset = 0;       // of the first frame
    int min_block = 0, max_block = 0, min_frame = 0, max_frame = 0;
    int rate = 0, channels = 0, bits = 0;
    int64_t total_samples = 0;
};

// Walks the metadata blocks that follow the 4-byte marker, then decodes STREAMINFO, whose fields
// are big-endian and not all byte aligned. The walk follows the lengths it finds without comparing
// them with the size of the bytes, so it is for files whose metadata is intact.
FlacFile read_flac_metadata(const Bytes &b) {
    FlacFile f;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // has to return one.
    EXPECT_EQ(std::memcmp(b.data(), "fLaC", 4), 0);
    size_t p = 4;
    for (;;) {
        const int type = b[p] & 0x7F;
        const bool last = (b[p] & 0x80) != 0;
        // The length covers the body of the block and not its 4-byte header. For a STREAMINFO
        // block at offset 4 the body of 34 bytes starts at 8 and the next header is at 4 + 4 + 34
        // = 42.
        const size_t length =
            (static_cast<size_t>(b[p + 1]) << 16) | (static_cast<size_t>(b[p + 2]) << 8) | b[p + 3];
        if (type == 0) f.streaminfo_offset = p + 4;
        p += 4 + length;
        if (last) break;
    }
    f.audio_offset = p;
    const uint8_t *s = b.data() + f.streaminfo_offset;
    f.min_block = (s[0] << 8) | s[1];
    f.max_block = (s[2] << 8) | s[3];
    f.min_frame = (s[4] << 16) | (s[5] << 8) | s[6];
    f.max_frame = (s[7] << 16) | (s[8] << 8) | s[9];
    // Twenty bits: all of two bytes and the upper half of a third. 44100 is 0x0AC44, stored as
    // 0x0A, 0xC4 and an upper half of 4.
    f.rate = (s[10] << 12) | (s[11] << 4) | (s[12] >> 4);
    // Three bits that hold the channel count less one, so stereo is stored as 1.
    f.channels = ((s[12] >> 1) & 7) + 1;
    // Five bits that hold the sample width less one, split across two bytes. For 16 bits the value
    // 15 has a low bit of 0 in s[12] and 1111 at the top of s[13]; for 24 bits the value 23 has 1
    // and 0111.
    f.bits = (((s[12] & 1) << 4) | (s[13] >> 4)) + 1;
    // A 36-bit count: the low half of s[13] and four more bytes. The first two terms are widened
    // before the shift, since a shift by 32 does not fit an int and a byte of 0x80 or more shifted
    // by 24 would overflow one.
    f.total_samples = (static_cast<int64_t>(s[13] & 0x0F) << 32) |
                      (static_cast<int64_t>(s[14]) << 24) | (s[15] << 16) | (s[16] << 8) | s[17];
    return f;
}

// CRC-16 of FLAC frames (polynomial 0x8005, MSB first, initial 0), bit by bit.
unsigned flac_crc16(const uint8_t *data, size_t size) {
    // Run over a frame together with the CRC stored at its end, high byte first, the result is 0,
    // so the tests compare with 0 and need not pick the stored value out. For example the single
    // byte 0x01 gives 0x8005, and the three bytes 0x01, 0x80, 0x05 give 0.
    unsigned crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

// The second byte ends in 0 for a stream of fixed block size and in 1 for a variable one; both
// start a frame. The caller must have at least two bytes at p.
bool has_flac_sync(const uint8_t *p) { return p[0] == 0xFF && (p[1] == 0xF8 || p[1] == 0xF9); }

// The packets FFmpeg's own flac demuxer and parser give when reading the fixture from its path.
std::vector<Bytes> ffmpeg_packets(const std::string &path) {
    std::vector<Bytes> packets;
    AVFormatContext *opened = nullptr;
    // When the open fails FFmpeg leaves no context behind, so there is nothing to release. The
    // empty result then fails the caller's check on the number of packets.
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return packets;
    // Owned only from here on, once the open has succeeded, so that each later return releases it.
    const amplora::support::FormatContextPtr format(opened);
    const amplora::support::PacketPtr packet(av_packet_alloc());
    if (!packet) return packets;
    // An error ends the loop just as the end of the file does. A short list shows up where the
    // caller compares its length with the number of frames delivered.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // The bytes are copied, because the packet gives up its data before the next read.
        packets.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    return packets;
}

// ---- The demuxers behind small owners ------------------------------------------------------

// Each interface as the tests reach it: its handles and records, its frame read and seek, and
// the statuses the typed tests expect of it.
struct AacInterface {
    static constexpr const char *kName = "AAC";
    static inline const std::vector<const char *> kFixtures = {"sine30_stereo.aac",
                                                               "sine30_mono.aac"};
    static constexpr int kOk = SAACFD_OK, kEnd = SAACFD_END_OF_STREAM;
    // This interface reports a buffer that is too small as an invalid argument; the FLAC and ASF
    // ones have a status of their own for it.
    static constexpr int kBufferTooSmall = SAACFD_ERR_INVALID_ARG;
    explicit AacInterface(MemoryTable &table) {
        SAACFD_INIT_DSC dsc{};
        // The table must outlive this object, as the demuxer goes on reading through it. A failed
        // create leaves a null handle, which opened() reports and the destructor passes over.
        handle = saacfd_create(table.table(), &dsc, &info, nullptr);
    }
    ~AacInterface() {
        if (handle != nullptr) saacfd_delete(handle);
    }
    bool opened() const { return handle != nullptr; }
    int frame_bound() const { return info.max_frm_size; }
    int read(unsigned char *buf, int size, unsigned *parsed, int64_t *start, int64_t *end) const {
        return saacfd_get_frm(handle, buf, size, parsed, start, end);
    }
    // The interface takes a pointer to the time. It gets the address of this parameter, so the
    // caller's target stays as it was whatever the call does with it.
    int seek(int64_t time, int64_t *keytime) const { return saacfd_seek(handle, &time, keytime); }
    // Deleted by the destructor, so pass the object by reference: a copy would delete the same
    // handle again.
    SAACFD handle = nullptr;
    SAACFD_INFO info{};
};

struct FlacInterface {
    static constexpr const char *kName = "FLAC";
    static inline const std::vector<const char *> kFixtures = {
        "sine30_stereo_16.flac", "sine30_stereo_24.flac", "sine6_8ch_bigblock.flac"};
    static constexpr int kOk = SFLACFD_OK, kEnd = SFLACFD_END_OF_STREAM;
    static constexpr int kBufferTooSmall = SFLACFD_ERR_FRAME_TOO_LARGE;
    explicit FlacInterface(MemoryTable &table) {
        SFLACFD_INIT_DSC dsc{};
        handle = sflacfd_create(table.table(), &dsc, &info, nullptr);
    }
    ~FlacInterface() {
        if (handle != nullptr) sflacfd_delete(handle);
    }
    bool opened() const { return handle != nullptr; }
    int frame_bound() const { return info.max_frm_size; }
    int read(unsigned char *buf, int size, unsigned *parsed, int64_t *start, int64_t *end) const {
        return sflacfd_get_frm(handle, buf, size, parsed, start, end);
    }
    int seek(int64_t time, int64_t *keytime) const { return sflacfd_seek(handle, &time, keytime); }
    SFLACFD handle = nullptr;
    SFLACFD_INFO info{};
};

// ASF takes two handles: the demuxer, which holds the format, and a stream opened from it, which
// delivers the payloads. Frame reads and seeks go to the stream, so opened() asks for the stream
// and not just the demuxer.
struct AsfInterface {
    static constexpr const char *kName = "ASF";
    static inline const std::vector<const char *> kFixtures = {"sine30_stereo_v1.wma",
                                                               "sine30_stereo_v2.wma"};
    static constexpr int kOk = SWMFD_OK, kEnd = SWMFD_END_OF_FILE;
    static constexpr int kBufferTooSmall = SWMFD_ERR_BUFFER_TOO_SMALL;
    explicit AsfInterface(MemoryTable &table) {
        SWMFD_INIT_DSC dsc{};
        handle = swmfd_create(table.table(), &dsc, &info, nullptr);
        // Each step runs only if the one before it gave a handle, so a file that is not ASF leaves
        // both handles null and the audio record zeroed.
        if (handle != nullptr) stream = swmfds_open(handle, 0, 0);
        if (stream != nullptr) info_status = swmfds_get_info_aud(stream, &audio);
    }
    ~AsfInterface() {
        // The stream is closed before the demuxer it came from. The opposite order has its own
        // test, AStreamLeftOpenIsCutOffByTheDelete, which calls the interface directly for that
        // reason.
        if (stream != nullptr) swmfds_close(stream);
        if (handle != nullptr) swmfd_delete(handle);
    }
    bool opened() const { return stream != nullptr; }
    int frame_bound() const { return audio.max_frm_size; }
    int read(unsigned char *buf, int size, unsigned *parsed, int64_t *start, int64_t *end) const {
        return swmfds_get_frm(stream, buf, size, parsed, start, end, nullptr);
    }
    int seek(int64_t time, int64_t *keytime) const {
        return swmfds_seek(stream, &time, keytime, nullptr);
    }
    SWMFD handle = nullptr;
    SWMFDS stream = nullptr;
    SWMFD_INFO info{};
    SWMFDS_INFO_AUD audio{};
    // Keeps this value when no stream was opened and the audio record was never asked for.
    int info_status = -100;
};

// A demuxer on a table, deleted with its owner; reads into a guarded buffer.
template <typename Interface> struct Demux : Interface {
    using Interface::Interface;
    // Reads one frame into the guarded buffer. The times go through locals that start at -1, so a
    // test may leave out either one while the demuxer still gets two valid pointers, and a time
    // the demuxer did not write is seen as -1. The caller's times are set on failure too.
    int get(GuardedBuffer &buf, unsigned *parsed, int64_t *start = nullptr,
            int64_t *end = nullptr) const {
        int64_t s = -1, e = -1;
        const int status = Interface::read(buf.data(), buf.size(), parsed, &s, &e);
        if (start != nullptr) *start = s;
        if (end != nullptr) *end = e;
        return status;
    }
};
using AacDemux = Demux<AacInterface>;
using FlacDemux = Demux<FlacInterface>;
using AsfDemux = Demux<AsfInterface>;

// ---- AAC ---------------------------------------------------------------------------------------

// What each ADTS fixture is, as ffprobe reports it (AAC-LC, 44100 Hz), and the 2-byte
// AudioSpecificConfig that says so: object type 2 (5 bits), sampling frequency index 4 for
// 44100 Hz (4 bits), channel configuration (4 bits), three zero bits.
struct AdtsCase {
    const char *fixture;
    int channels;
    // The two bytes the demuxer must derive from the frame headers, since an ADTS file does not
    // store them.
    unsigned char audio_specific_config[2];
};

// GoogleTest finds this by the type of its argument and uses it to describe the case.
void PrintTo(const AdtsCase &c, std::ostream *out) { *out << c.fixture; }

class AdtsDemuxer : public ::testing::TestWithParam<AdtsCase> {
protected:
    void SetUp() override {
        // A new table for each test, so the call counts start from zero. The frames are then
        // walked in the same bytes the demuxer is given, so their offsets can be compared
        // directly.
        table_ = std::make_unique<MemoryTable>(MemoryTable::load_and_unlink(GetParam().fixture));
        adts_ = walk_adts(table_->bytes());
        // 30 s at 44100 Hz is 1323000 samples, or about 1292 frames of 1024. Far fewer would mean
        // the walk stopped early, and the comparisons made with it would prove little.
        ASSERT_GT(adts_.frames.size(), 1000u);
    }
    const Bytes &bytes() const { return table_->bytes(); }
    std::unique_ptr<MemoryTable> table_;
    AdtsFile adts_;
};

TEST_P(AdtsDemuxer, ReportsTheExactDurationFromTheFrameCount) {
    AacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    // Checked before any frame is asked for: all of these reads took place inside the create call.
    EXPECT_GE(table_->counts().bytes_read, static_cast<int64_t>(bytes().size()))
        << "the duration needs every frame";
    // For a file of 500000 bytes this allows 500000 / 32768 = 15 reads and 4 more, 19 in all.
    // Reading header by header would take more than a thousand.
    EXPECT_LE(table_->counts().read, static_cast<int>(bytes().size() / (32 * 1024)) + 4)
        << "read in large blocks";
    EXPECT_EQ(demux.info.hz, 44100);
    EXPECT_EQ(demux.info.chans, GetParam().channels);
    EXPECT_EQ(demux.info.fmt, 2) << "AAC-LC";
    EXPECT_EQ(demux.info.duration, samples_to_time(adts_.samples, 44100))
        << adts_.frames.size() << " frames of 1024 samples";
    // The 30 s signal plus the encoder's priming frame and the padding of the last one.
    EXPECT_GE(demux.info.duration, kSignalSeconds * kSecond);
    // With one block to a frame, only 1292 frames (1323008 samples) or 1293 (1324032 samples) lie
    // between this bound and the one above: 1291 frames are shorter than 30 s, and 1294 are more
    // than two frames longer.
    EXPECT_LT(demux.info.duration, kSignalSeconds * kSecond + 2 * samples_to_time(1024, 44100));
    int largest = 0;
    for (const AdtsFrame &f : adts_.frames) largest = std::max(largest, f.size);
    // The exact largest frame and not merely an upper bound, which the demuxer can only know from
    // having seen them all.
    EXPECT_EQ(demux.info.max_frm_size, largest);
}

TEST_P(AdtsDemuxer, DeliversEveryFrameWholeWithItsHeader) {
    AacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    // Four times the stated maximum, so that a frame above the maximum is delivered and fails the
    // size check below, instead of being refused for lack of room.
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    int64_t delivered = 0, expected_start = 0;
    size_t n = 0;
    for (;; ++n) {
        // Starts at a value no frame should give, so the zero expected at the end must have been
        // written by the demuxer.
        unsigned parsed = 12345;
        int64_t start = 0, end = 0;
        const int status = demux.get(buf, &parsed, &start, &end);
        if (status == SAACFD_END_OF_STREAM) {
            EXPECT_EQ(parsed, 0u);
            // Leaves the loop without the increment, so n is the number of frames delivered.
            break;
        }
        ASSERT_EQ(status, SAACFD_OK) << "frame " << n;
        ASSERT_LT(n, adts_.frames.size());
        const AdtsFrame &f = adts_.frames[n];
        ASSERT_EQ(parsed, static_cast<unsigned>(f.size)) << "frame " << n;
        ASSERT_LE(static_cast<int>(parsed), demux.info.max_frm_size);
        ASSERT_EQ(std::memcmp(buf.data(), bytes().data() + f.offset, parsed), 0) << "frame " << n;
        EXPECT_EQ(start, expected_start) << "frame " << n;
        // Converted from the sample total of n + 1 frames: frame 0 ends at 232200 and frame 1 at
        // 464399. Each start is compared with the end of the frame before, so neighbouring frames
        // must share the same rounded time. One block of 1024 samples to a frame is assumed.
        expected_start = samples_to_time(1024 * static_cast<int64_t>(n + 1), 44100);
        EXPECT_EQ(end, expected_start) << "frame " << n;
        delivered += parsed;
    }
    EXPECT_EQ(n, adts_.frames.size());
    EXPECT_EQ(delivered, adts_.audio_bytes);
    EXPECT_EQ(delivered, static_cast<int64_t>(bytes().size()))
        << "the file holds nothing but frames";
    // Equal, not just at least: after create and a full pass the table has given out each byte no
    // more than once in total, so delivery did not go back to the file.
    EXPECT_EQ(table_->counts().bytes_read, static_cast<int64_t>(bytes().size()))
        << "read once: the frames come from what the walk held";
    EXPECT_TRUE(buf.guard_intact());
    unsigned parsed = 7;
    EXPECT_EQ(demux.get(buf, &parsed), SAACFD_END_OF_STREAM) << "the end stays the end";
}

TEST_P(AdtsDemuxer, GivesTheAudioSpecificConfigOfTheHeader) {
    AacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    unsigned char asc[2] = {0, 0};
    int size = 0;
    ASSERT_EQ(saacfd_get_fmt(demux.handle, asc, 2, &size), SAACFD_OK);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(asc[0], GetParam().audio_specific_config[0]);
    EXPECT_EQ(asc[1], GetParam().audio_specific_config[1]);
    size = 0;
    // With a null buffer and no capacity the call succeeds and gives only the length.
    EXPECT_EQ(saacfd_get_fmt(demux.handle, nullptr, 0, &size), SAACFD_OK);
    EXPECT_EQ(size, 2) << "a length query";
}

TEST_P(AdtsDemuxer, SeeksToTheFrameThatHoldsTheTime) {
    AacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    const int64_t frame_time = samples_to_time(1024, 44100);
    // The targets go forward, then back from 29 s to 3 s, and finish on the last unit of time in
    // the stream, which still belongs to the last frame.
    for (int64_t target : {int64_t{0}, kFlacSeekStep, 2 * kFlacSeekStep, 15 * kSecond, 29 * kSecond,
                           int64_t{3} * kSecond, demux.info.duration - 1}) {
        int64_t keytime = -1;
        ASSERT_EQ(demux.seek(target, &keytime), SAACFD_OK) << target;
        EXPECT_LE(keytime, target);
        // The target must lie before the end of the frame. The start and the frame length are each
        // rounded, so their sum can fall short of the true end, and the extra unit makes up for
        // that.
        EXPECT_GT(keytime + frame_time + 1, target);
        unsigned parsed = 0;
        int64_t start = -1;
        ASSERT_EQ(demux.get(buf, &parsed, &start), SAACFD_OK);
        EXPECT_EQ(start, keytime);
        // The sample at the target, divided by the frame length. For the first step, 52244900 x
        // 44100 / 10000000 is 230400, and 230400 / 1024 is 225. The multiplication comes first, as
        // dividing first would lose the fraction of a second.
        const size_t index = static_cast<size_t>(target * 44100 / kSecond / 1024);
        ASSERT_LT(index, adts_.frames.size());
        EXPECT_EQ(parsed, static_cast<unsigned>(adts_.frames[index].size)) << target;
        EXPECT_EQ(std::memcmp(buf.data(), bytes().data() + adts_.frames[index].offset, parsed), 0);
    }
    int64_t keytime = -1;
    // A seek past the end leaves the demuxer at its end, so the read after it finds nothing. The
    // refused seek to -1 comes next, and then a seek to 0, without a key time, must bring the
    // first frame back.
    EXPECT_EQ(demux.seek(demux.info.duration + kSecond, &keytime), SAACFD_END_OF_STREAM);
    unsigned parsed = 0;
    EXPECT_EQ(demux.get(buf, &parsed), SAACFD_END_OF_STREAM);
    EXPECT_EQ(demux.seek(-1, &keytime), SAACFD_ERR_INVALID_ARG);
    ASSERT_EQ(demux.seek(0, nullptr), SAACFD_OK);
    ASSERT_EQ(demux.get(buf, &parsed), SAACFD_OK) << "a seek back after the end";
    EXPECT_EQ(parsed, static_cast<unsigned>(adts_.frames[0].size));
}

// The configurations in bits: 0x12 0x10 is 00010 0100 0010 000, which is type 2, index 4 and two
// channels; 0x12 0x08 is 00010 0100 0001 000, with one channel.
INSTANTIATE_TEST_SUITE_P(Fixtures, AdtsDemuxer,
                         ::testing::Values(AdtsCase{"sine30_stereo.aac", 2, {0x12, 0x10}},
                                           AdtsCase{"sine30_mono.aac", 1, {0x12, 0x08}}),
                         [](const ::testing::TestParamInfo<AdtsCase> &info) {
                             return name_part(info.param.fixture);
                         });

TEST(AdtsDemuxerArguments, NullHandlesAndPointersAreRefused) {
    unsigned char buf[16];
    unsigned parsed = 5;
    int64_t time = 0;
    int size = 0;
    EXPECT_EQ(saacfd_get_frm(nullptr, buf, 16, &parsed, nullptr, nullptr), SAACFD_ERR_INVALID_ARG);
    // The count is cleared even when the handle is null, so a caller who looks only at the count
    // does not take the old value for a frame.
    EXPECT_EQ(parsed, 0u);
    EXPECT_EQ(saacfd_seek(nullptr, &time, &time), SAACFD_ERR_INVALID_ARG);
    EXPECT_EQ(saacfd_get_fmt(nullptr, buf, 2, &size), SAACFD_ERR_INVALID_ARG);
    saacfd_delete(nullptr);
    SAACFD_INFO info{};
    EXPECT_EQ(saacfd_create(nullptr, nullptr, &info, nullptr), nullptr);
    // From here on the handle is real, so each refusal can only come from the null argument beside
    // it.
    MemoryTable table(MemoryTable::load_and_unlink("sine30_mono.aac"));
    AacDemux demux(table);
    ASSERT_NE(demux.handle, nullptr);
    EXPECT_EQ(saacfd_get_frm(demux.handle, buf, 16, nullptr, nullptr, nullptr),
              SAACFD_ERR_INVALID_ARG);
    EXPECT_EQ(saacfd_get_frm(demux.handle, nullptr, 16, &parsed, nullptr, nullptr),
              SAACFD_ERR_INVALID_ARG);
    EXPECT_EQ(saacfd_seek(demux.handle, nullptr, nullptr), SAACFD_ERR_INVALID_ARG);
    EXPECT_EQ(saacfd_get_fmt(demux.handle, buf, 2, nullptr), SAACFD_ERR_INVALID_ARG);
}

// Hand-made damage around the frames of a real stream: what is a frame, where the stream starts
// and where it picks up again.
struct AdtsEdit {
    const char *name;
    // Changes the file's bytes; `frames` are the frames of the file before the edit.
    void (*edit)(Bytes &bytes, const std::vector<AdtsFrame> &frames);
    // When false, the test expects a null handle and stops there; first, lost and bad then play no
    // part.
    bool opens;
    size_t first;  // the first frame of the original file delivered
    int lost;      // an original frame not delivered (kNoFrame, kLastFrame or its index)
    size_t bad;    // bad-data statuses on the way: a frame cut by the end; damage is silent
};

// Both markers are negative, so neither can be mistaken for the index of a frame.
constexpr int kNoFrame = -1;
constexpr int kLastFrame = -2;

void PrintTo(const AdtsEdit &e, std::ostream *out) { *out << e.name; }

// The reverse of the length decoding in walk_adts; the masks keep the neighbouring header bits as
// they were. The length includes the header. For 100, header[4] becomes 12 and the top three bits
// of header[5] become 4: 12 x 8 + 4 = 100.
void set_adts_length(uint8_t *header, int length) {
    header[3] = static_cast<uint8_t>((header[3] & 0xFC) | ((length >> 11) & 0x03));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    header[5] = static_cast<uint8_t>((header[5] & 0x1F) | ((length & 0x07) << 5));
}

// An ID3v2 tag of `body` bytes (syncsafe size) whose body is full of ADTS-looking sync words.
Bytes id3v2_tag(size_t body) {
    // Only the last two of the four size bytes are filled in, seven bits in each, so the body must
    // stay below 16384 bytes. A body of 300 is stored as 2 and 44 (2 x 128 + 44), and the whole
    // tag takes 310 bytes.
    Bytes tag = {'I',
                 'D',
                 '3',
                 4,
                 0,
                 0,
                 0,
                 0,
                 static_cast<uint8_t>(body >> 7),
                 static_cast<uint8_t>(body & 0x7F)};
    // Read as a header, each 0xFF 0xF1 pair passes the sync test and claims a frame of 4095 bytes.
    // A demuxer that searches the tag instead of skipping it by its size meets such a candidate
    // every two bytes.
    for (size_t i = 0; i < body; ++i) tag.push_back(i % 2 == 0 ? 0xFF : 0xF1);
    return tag;
}

const AdtsEdit kAdtsEdits[] = {
    {"an_id3v2_tag_before_the_stream",
     [](Bytes &b, const std::vector<AdtsFrame> &) {
         const Bytes tag = id3v2_tag(300);
         b.insert(b.begin(), tag.begin(), tag.end());
     },
     true, 0, kNoFrame, 0},
    {"junk_with_a_false_header_before_the_stream",
     [](Bytes &b, const std::vector<AdtsFrame> &) {
         // The copied header is a real one but for its length. The 9 bytes it claims end among the
         // 0x55 bytes, where no header follows, so it must be dropped and the stream found 47
         // bytes into the file.
         Bytes junk(b.begin(), b.begin() + 7);  // a header that claims a frame of 9 bytes
         set_adts_length(junk.data(), 9);
         junk.insert(junk.end(), 40, 0x55);
         b.insert(b.begin(), junk.begin(), junk.end());
     },
     true, 0, kNoFrame, 0},
    {"a_first_frame_shorter_than_its_header",
     [](Bytes &b, const std::vector<AdtsFrame> &) { set_adts_length(b.data(), 5); }, true, 1,
     kNoFrame, 0},
    {"a_damaged_header_in_the_middle",
     [](Bytes &b, const std::vector<AdtsFrame> &f) { b[f[500].offset] = 0x00; }, true, 0, 500, 0},
    {"a_false_header_in_the_damage_that_no_frame_follows",
     [](Bytes &b, const std::vector<AdtsFrame> &f) {
         // The real header of frame 500 is spoilt first, then a copy of the first frame's header
         // is put 20 bytes further in. Its other fields agree with the stream, so it is not the
         // fields that give it away, but what stands 100 bytes later. Frame 500 alone may be lost.
         b[f[500].offset] = 0x00;
         uint8_t *fake = b.data() + f[500].offset + 20;
         std::copy_n(b.data(), 7, fake);
         set_adts_length(fake, 100);
     },
     true, 0, 500, 0},
    {"the_last_frame_claims_more_than_the_file_holds",
     [](Bytes &b, const std::vector<AdtsFrame> &f) {
         // One byte more than there is. This is the one edit here that must be reported by a
         // status, as the stream ends inside a frame.
         set_adts_length(b.data() + f.back().offset, f.back().size + 1);
     },
     true, 0, kLastFrame, 1},
    {"three_frames_then_no_stream",
     [](Bytes &b, const std::vector<AdtsFrame> &f) {
         // Frames 0 to 2 stay as they were and everything from frame 3 on is overwritten. Three
         // frames in a row are not enough for the demuxer to accept the file.
         std::fill(b.begin() + static_cast<long>(f[3].offset), b.end(), uint8_t{0x20});
     },
     false, 0, kNoFrame, 0},
};

class AdtsFraming : public ::testing::TestWithParam<AdtsEdit> {};

// Applies one edit to a good stream and checks that the demuxer delivers the untouched frames in
// order, byte for byte, and counts only those in the duration. The list of expected frames is made
// from the walk of the original, so the demuxer's own idea of the damage plays no part in it.
TEST_P(AdtsFraming, DeliversTheWholeFramesOfTheStreamAndPassesOverTheRest) {
    const AdtsEdit &e = GetParam();
    const Bytes original = MemoryTable::load_and_unlink("sine30_mono.aac");
    const std::vector<AdtsFrame> frames = walk_adts(original).frames;
    ASSERT_GT(frames.size(), 1000u);
    Bytes edited = original;
    e.edit(edited, frames);
    // When nothing is lost this is the number of frames, an index the loop below never reaches, so
    // no frame is dropped.
    const size_t lost = e.lost == kNoFrame     ? frames.size()
                        : e.lost == kLastFrame ? frames.size() - 1
                                               : static_cast<size_t>(e.lost);
    std::vector<size_t> expected;
    for (size_t i = e.first; i < frames.size(); ++i)
        if (i != lost) expected.push_back(i);

    MemoryTable table(edited);
    {
        // The demuxer lives in this inner scope so that it is deleted before the open handles are
        // counted at the end.
        AacDemux demux(table);
        ASSERT_EQ(demux.handle != nullptr, e.opens);
        if (demux.handle == nullptr) return;
        int64_t samples = 0;
        // A lost frame takes its samples with it: with one frame of one block gone the duration is
        // 1024 samples shorter than that of the original file.
        for (size_t i : expected) samples += 1024 * frames[i].blocks;
        EXPECT_EQ(demux.info.duration, samples_to_time(samples, 44100));

        GuardedBuffer buf(demux.info.max_frm_size * 4);
        size_t delivered = 0, bad = 0;
        int status;
        unsigned parsed = 0;
        while ((status = demux.get(buf, &parsed)) != SAACFD_END_OF_STREAM) {
            // Stops a demuxer that never reaches its end; each call must deliver a frame or report
            // damage, and there are only so many of either.
            ASSERT_LT(delivered + bad, frames.size() + 10);
            // Reading goes on after this status: it reports a frame that could not be delivered,
            // and the end is still to come.
            if (status == SAACFD_ERR_INVALID_DATA) {
                ++bad;
                continue;
            }
            ASSERT_EQ(status, SAACFD_OK);
            ASSERT_LT(delivered, expected.size());
            const AdtsFrame &f = frames[expected[delivered]];
            ASSERT_EQ(parsed, static_cast<unsigned>(f.size)) << "frame " << expected[delivered];
            // Compared with the original bytes, because the offsets belong to the original; an
            // edit that puts bytes in front moves every frame of the edited copy.
            ASSERT_EQ(std::memcmp(buf.data(), original.data() + f.offset, parsed), 0);
            ++delivered;
        }
        EXPECT_EQ(delivered, expected.size());
        EXPECT_EQ(bad, e.bad);
        EXPECT_TRUE(buf.guard_intact());
    }
    EXPECT_EQ(table.open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Edits, AdtsFraming, ::testing::ValuesIn(kAdtsEdits),
                         [](const ::testing::TestParamInfo<AdtsEdit> &info) {
                             return std::string(info.param.name);
                         });

// ---- FLAC --------------------------------------------------------------------------------------

class FlacDemuxer : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        table_ = std::make_unique<MemoryTable>(MemoryTable::load_and_unlink(GetParam()));
        // Parsed from the very bytes the demuxer will read, so each fixture brings its own
        // expectations and none are written into the tests.
        flac_ = read_flac_metadata(table_->bytes());
    }
    const Bytes &bytes() const { return table_->bytes(); }
    std::unique_ptr<MemoryTable> table_;
    FlacFile flac_;
};

TEST_P(FlacDemuxer, ReportsStreamInfo) {
    FlacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    EXPECT_EQ(demux.info.hz, flac_.rate);
    EXPECT_EQ(demux.info.chans, flac_.channels);
    EXPECT_EQ(demux.info.bits, flac_.bits);
    EXPECT_EQ(demux.info.samples, flac_.total_samples);
    EXPECT_EQ(demux.info.min_blk_size, flac_.min_block);
    EXPECT_EQ(demux.info.max_blk_size, flac_.max_block);
    EXPECT_EQ(demux.info.min_frm_size, flac_.min_frame);
    EXPECT_EQ(demux.info.max_frm_size, flac_.max_frame);
    EXPECT_EQ(demux.info.duration, samples_to_time(flac_.total_samples, flac_.rate));
    int size = 0;
    // With a null buffer the call only stores the length.
    EXPECT_EQ(sflacfd_get_fmt(demux.handle, nullptr, &size), SFLACFD_OK);
    EXPECT_EQ(size, 34);
    unsigned char streaminfo[40] = {};
    // On the way in, size is the room in the buffer; on the way out, the bytes used. Here 40
    // becomes 34, while the 33 tried below is one byte short and is refused.
    size = 40;
    ASSERT_EQ(sflacfd_get_fmt(demux.handle, streaminfo, &size), SFLACFD_OK);
    EXPECT_EQ(size, 34);
    EXPECT_EQ(std::memcmp(streaminfo, bytes().data() + flac_.streaminfo_offset, 34), 0);
    size = 33;
    EXPECT_EQ(sflacfd_get_fmt(demux.handle, streaminfo, &size), SFLACFD_ERR_INVALID_ARG);
}

TEST_P(FlacDemuxer, DeliversWholeFramesAsFFmpegCutsThem) {
    // The reference is read from the fixture on disk by FFmpeg directly, while the demuxer under
    // test gets the same file from memory. More than 10 packets rules out a reference that failed
    // to open.
    const std::vector<Bytes> reference = ffmpeg_packets(amplora::test::fixture(GetParam()));
    ASSERT_GT(reference.size(), 10u);
    FlacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    // The offset moves on by the size of each frame, so the comparison below also proves that the
    // frames lie end to end, with nothing skipped or repeated between them.
    size_t offset = flac_.audio_offset, n = 0;
    int64_t expected_start = 0;
    for (;; ++n) {
        unsigned parsed = 0;
        int64_t start = -1, end = -1;
        const int status = demux.get(buf, &parsed, &start, &end);
        if (status == SFLACFD_END_OF_STREAM) break;
        ASSERT_EQ(status, SFLACFD_OK) << "frame " << n;
        ASSERT_TRUE(has_flac_sync(buf.data())) << "frame " << n;
        ASSERT_EQ(flac_crc16(buf.data(), parsed), 0u) << "frame " << n << " is whole";
        ASSERT_LE(static_cast<int>(parsed), demux.info.max_frm_size);
        ASSERT_EQ(std::memcmp(buf.data(), bytes().data() + offset, parsed), 0) << "frame " << n;
        ASSERT_LT(n, reference.size());
        ASSERT_EQ(Bytes(buf.data(), buf.data() + parsed), reference[n]) << "frame " << n;
        EXPECT_EQ(start, expected_start) << "frame " << n;
        EXPECT_GT(end, start);
        // Each frame must start where the one before it ended. After the last frame this holds the
        // end of the song, which is compared with the total from STREAMINFO.
        expected_start = end;
        offset += parsed;
    }
    EXPECT_EQ(n, reference.size());
    EXPECT_EQ(offset, bytes().size()) << "every byte after the metadata is in a frame";
    EXPECT_EQ(expected_start, samples_to_time(flac_.total_samples, flac_.rate));
    EXPECT_TRUE(buf.guard_intact());
}

TEST_P(FlacDemuxer, SeeksInStepsOf522SecondsToTheFrameThatHoldsTheTime) {
    FlacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    int64_t keytime = -1;
    ASSERT_EQ(demux.seek(0, &keytime), SFLACFD_OK);
    EXPECT_EQ(keytime, 0);
    // The length of the largest block. A frame that starts this far or more before the target
    // cannot hold it.
    const int64_t block_time = samples_to_time(flac_.max_block, flac_.rate);
    int steps = 0;
    // The loop leaves through the first target at or past the duration, so every fixture tests the
    // end as well as the steps within it.
    for (int64_t target = kFlacSeekStep;; target += kFlacSeekStep) {
        keytime = -1;
        const int status = demux.seek(target, &keytime);
        if (target >= demux.info.duration) {
            EXPECT_EQ(status, SFLACFD_END_OF_STREAM) << target;
            unsigned parsed = 1;
            EXPECT_EQ(demux.get(buf, &parsed), SFLACFD_END_OF_STREAM);
            break;
        }
        ++steps;
        ASSERT_EQ(status, SFLACFD_OK) << target;
        EXPECT_LE(keytime, target);
        EXPECT_GT(keytime + block_time, target) << "lands in the frame that holds " << target;
        unsigned parsed = 0;
        int64_t start = -1, end = -1;
        ASSERT_EQ(demux.get(buf, &parsed, &start, &end), SFLACFD_OK);
        EXPECT_EQ(start, keytime);
        EXPECT_GT(end, target);
        EXPECT_TRUE(has_flac_sync(buf.data()));
        EXPECT_EQ(flac_crc16(buf.data(), parsed), 0u);
    }
    // Counts the multiples of the step below the duration. For 30 s, 299999999 / 52244900 is 5;
    // taking one off first keeps out a target that falls exactly on the duration.
    EXPECT_EQ(steps, static_cast<int>((demux.info.duration - 1) / kFlacSeekStep));
}

// The analysis steps through a song this way: a seek every 5.22 s, one frame read after each.
// Each seek must go on from where the last one stopped and read little around its landing place.
TEST_P(FlacDemuxer, TheSeekStepsOfAnAnalysisReadAFractionOfTheFile) {
    FlacDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    // Taken after the create call, so what it cost to open the file is not charged to the seeks.
    const int64_t before = table_->counts().bytes_read;
    ASSERT_EQ(demux.seek(0, nullptr), SFLACFD_OK);
    int steps = 0;
    for (int64_t target = kFlacSeekStep; target < demux.info.duration; target += kFlacSeekStep) {
        ASSERT_EQ(demux.seek(target, nullptr), SFLACFD_OK) << target;
        unsigned parsed = 0;
        ASSERT_EQ(demux.get(buf, &parsed), SFLACFD_OK) << target;
        ++steps;
    }
    EXPECT_GT(table_->counts().setpos, 0) << "the seeks move the file position";
    const int64_t read = table_->counts().bytes_read - before;
    // The seeks and the single reads together must stay below a third of the file. A demuxer that
    // reads its way forward to each target would pass over most of it and fail.
    EXPECT_LT(read, static_cast<int64_t>(bytes().size()) / 3)
        << steps << " steps read " << read << " of " << bytes().size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlacDemuxer, ::testing::ValuesIn(FlacInterface::kFixtures));

TEST(FlacDemuxerStreamInfo, WithoutAMaximumFrameSizeTheWorstCaseIsTheBound) {
    Bytes bytes = MemoryTable::load_and_unlink("sine30_stereo_16.flac");
    const FlacFile flac = read_flac_metadata(bytes);
    // Bytes 7 to 9 of STREAMINFO. With the maximum gone the demuxer has to work out a bound from
    // the block size, the channels and the sample width.
    std::memset(bytes.data() + flac.streaminfo_offset + 7, 0, 3);  // maximum frame size: unknown
    MemoryTable table(bytes);
    FlacDemux demux(table);
    ASSERT_NE(demux.handle, nullptr);
    // The largest frame the format allows for these blocks: 4608 samples of 16-bit stereo, coded
    // verbatim as left and side (the side channel takes 17 bits a sample): a frame header of at
    // most 16 bytes, two subframe headers of at most 3 bytes (8 bits and a wasted-bits count of
    // up to 15 bits), (16 + 17) x 4608 bits = 19008 bytes of samples, and the 2-byte CRC-16.
    ASSERT_EQ(flac.bits, 16);
    ASSERT_EQ(flac.channels, 2);
    ASSERT_EQ(flac.max_block, 4608);
    EXPECT_EQ(demux.info.max_frm_size, 16 + 2 * 3 + 19008 + 2);
    // Exactly the bound (19032 bytes) with no slack, so a frame that did not fit would be refused
    // and end the loop with a status other than the end of the stream.
    GuardedBuffer buf(demux.info.max_frm_size);
    unsigned parsed = 0;
    int status;
    int frames = 0;
    while ((status = demux.get(buf, &parsed)) == SFLACFD_OK) {
        EXPECT_LE(static_cast<int>(parsed), demux.info.max_frm_size);
        ++frames;
    }
    EXPECT_EQ(status, SFLACFD_END_OF_STREAM);
    // 30 s at 44100 Hz in blocks of 4608 samples makes 288 frames, the last one short.
    EXPECT_GT(frames, 280);
}

TEST(FlacDemuxerStreamInfo, AShortLastFrameCountedInTheMinimumBlockSizeKeepsItsPlace) {
    Bytes bytes = MemoryTable::load_and_unlink("sine30_stereo_16.flac");
    const FlacFile flac = read_flac_metadata(bytes);
    ASSERT_NE(flac.total_samples % flac.max_block, 0) << "the last frame is short";
    // The samples left over after the full blocks. For 1323000 samples, 287 blocks of 4608 hold
    // 1322496, which leaves 504, written below as the bytes 0x01 and 0xF8.
    const int last_block = static_cast<int>(flac.total_samples % flac.max_block);
    // The minimum block size is now that of the last frame. If the demuxer worked out positions
    // from this field, or took the difference from the maximum to mean that frames are numbered by
    // sample, the starts checked below would no longer join up.
    bytes[flac.streaminfo_offset] = static_cast<uint8_t>(last_block >> 8);
    bytes[flac.streaminfo_offset + 1] = static_cast<uint8_t>(last_block);
    MemoryTable table(bytes);
    FlacDemux demux(table);
    ASSERT_NE(demux.handle, nullptr);
    GuardedBuffer buf(demux.info.max_frm_size * 4);
    int64_t expected_start = 0, start = -1, end = -1;
    unsigned parsed = 0;
    int status;
    while ((status = demux.get(buf, &parsed, &start, &end)) == SFLACFD_OK) {
        EXPECT_EQ(start, expected_start);
        expected_start = end;
    }
    EXPECT_EQ(status, SFLACFD_END_OF_STREAM);
    EXPECT_EQ(expected_start, samples_to_time(flac.total_samples, flac.rate));
}

TEST(FlacDemuxerStreamInfo, WithoutATotalTheDurationComesFromTheLastFrame) {
    Bytes bytes = MemoryTable::load_and_unlink("sine30_stereo_16.flac");
    const FlacFile flac = read_flac_metadata(bytes);
    // Only the lower half of this byte belongs to the total; the upper half is part of the sample
    // width and has to stay.
    bytes[flac.streaminfo_offset + 13] &= 0xF0;  // total samples: unknown
    std::memset(bytes.data() + flac.streaminfo_offset + 14, 0, 4);
    MemoryTable table(bytes);
    FlacDemux demux(table);
    ASSERT_NE(demux.handle, nullptr);
    // The header says 0 now, so this number can only come from the frames themselves.
    EXPECT_EQ(demux.info.samples, flac.total_samples);
    EXPECT_EQ(demux.info.duration, kSignalSeconds * kSecond);
}

TEST(FlacDemuxerArguments, NullHandlesAndPointersAreRefused) {
    unsigned char buf[16];
    unsigned parsed = 5;
    int64_t time = 0;
    int size = 0;
    EXPECT_EQ(sflacfd_get_frm(nullptr, buf, 16, &parsed, nullptr, nullptr),
              SFLACFD_ERR_INVALID_ARG);
    EXPECT_EQ(parsed, 0u);
    EXPECT_EQ(sflacfd_seek(nullptr, &time, &time), SFLACFD_ERR_INVALID_ARG);
    EXPECT_EQ(sflacfd_get_fmt(nullptr, nullptr, &size), SFLACFD_ERR_INVALID_ARG);
    sflacfd_delete(nullptr);
    MemoryTable table(MemoryTable::load_and_unlink("sine30_stereo_24.flac"));
    FlacDemux demux(table);
    ASSERT_NE(demux.handle, nullptr);
    // The pointers are all valid here; it is the buffer size of 0 that is refused.
    EXPECT_EQ(sflacfd_get_frm(demux.handle, buf, 0, &parsed, nullptr, nullptr),
              SFLACFD_ERR_INVALID_ARG);
    EXPECT_EQ(sflacfd_seek(demux.handle, nullptr, nullptr), SFLACFD_ERR_INVALID_ARG);
    time = -5;
    EXPECT_EQ(sflacfd_seek(demux.handle, &time, nullptr), SFLACFD_ERR_INVALID_ARG);
    EXPECT_EQ(sflacfd_get_fmt(demux.handle, nullptr, nullptr), SFLACFD_ERR_INVALID_ARG);
}

// ---- ASF ---------------------------------------------------------------------------------------

struct AsfCase {
    const char *fixture;
    // The tag expected in the fourcc field of the audio record. The test also uses it to choose
    // where the encoder flags stand in the codec data.
    int format_tag;
    int codec_data_size;
};

// GoogleTest would print the case as its raw bytes, pointer included, into the listed names.
void PrintTo(const AsfCase &c, std::ostream *out) { *out << c.fixture; }

class AsfDemuxer : public ::testing::TestWithParam<AsfCase> {
protected:
    void SetUp() override {
        table_ = std::make_unique<MemoryTable>(MemoryTable::load_and_unlink(GetParam().fixture));
    }
    std::unique_ptr<MemoryTable> table_;
};

TEST_P(AsfDemuxer, ReportsTheFormatTagAndTheCodecData) {
    AsfDemux demux(*table_);
    ASSERT_NE(demux.handle, nullptr);
    ASSERT_NE(demux.stream, nullptr);
    // The record was filled while the stream was being opened; without this check the zeroed
    // fields would fail one by one and hide the cause.
    ASSERT_EQ(demux.info_status, SWMFD_OK);
    EXPECT_EQ(demux.info.strm_cnt, 1);
    EXPECT_EQ(demux.audio.index, 0);
    EXPECT_EQ(demux.audio.fourcc, GetParam().format_tag);
    EXPECT_EQ(demux.audio.hz, 44100);
    EXPECT_EQ(demux.audio.chans, 2);
    EXPECT_EQ(demux.audio.bits, 16);
    EXPECT_EQ(demux.audio.avg_bytes_per_sec, 128000 / 8);
    EXPECT_GT(demux.audio.blk_align, 0);
    EXPECT_GE(demux.audio.max_frm_size, demux.audio.blk_align);
    // The file's play duration less its preroll, to the millisecond.
    EXPECT_NEAR(static_cast<double>(demux.info.duration), kSignalSeconds * kSecond, 0.05 * kSecond);
    EXPECT_EQ(demux.audio.duration, demux.info.duration);

    int size = -1;
    ASSERT_EQ(swmfd_get_format(demux.handle, 0, nullptr, &size), SWMFD_OK) << "a size query";
    EXPECT_EQ(size, GetParam().codec_data_size);
    // One byte short of what is needed. The call must write nothing, not even the part that fits,
    // and must leave the capacity as it was passed in.
    GuardedBuffer small(size - 1);
    int capacity = size - 1;
    EXPECT_EQ(swmfd_get_format(demux.handle, 0, small.data(), &capacity),
              SWMFD_ERR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(small.untouched());
    EXPECT_EQ(capacity, size - 1);
    GuardedBuffer exact(size);
    capacity = size;
    ASSERT_EQ(swmfd_get_format(demux.handle, 0, exact.data(), &capacity), SWMFD_OK);
    EXPECT_EQ(capacity, size);
    EXPECT_TRUE(exact.guard_intact());
    // The flags are a little-endian 16-bit value, so the low byte comes first. They stand at
    // offset 2 in the 4 bytes of tag 0x160 and at offset 4 in the 10 bytes of tag 0x161.
    EXPECT_EQ(exact.data()[GetParam().format_tag == 0x160 ? 2 : 4], 0x01) << "encoder flags 0x0001";
}

TEST_P(AsfDemuxer, DeliversPayloadsWithinTheBoundInTimeOrder) {
    AsfDemux demux(*table_);
    ASSERT_NE(demux.stream, nullptr);
    GuardedBuffer buf(demux.audio.max_frm_size * 4);
    int64_t last_start = -1, last_end = -1, total = 0;
    int n = 0, status;
    unsigned parsed = 0;
    int64_t start = 0, end = 0;
    while ((status = demux.get(buf, &parsed, &start, &end)) == SWMFD_OK) {
        last_end = end;
        ASSERT_GT(parsed, 0u);
        ASSERT_LE(static_cast<int>(parsed), demux.audio.max_frm_size);
        // Starts must strictly rise, while an end only has to be no earlier than its own start; no
        // payload is required to begin exactly where the last one ended.
        EXPECT_GT(start, last_start);
        EXPECT_GE(end, start);
        last_start = start;
        total += parsed;
        ++n;
    }
    EXPECT_EQ(status, SWMFD_END_OF_FILE);
    EXPECT_EQ(parsed, 0u);
    // Together with the sizes checked in the loop this shows that payloads are neither joined nor
    // split over the whole file.
    EXPECT_EQ(total, static_cast<int64_t>(n) * demux.audio.blk_align) << "one block per payload";
    EXPECT_NEAR(static_cast<double>(last_end), static_cast<double>(demux.info.duration),
                0.1 * kSecond);
    EXPECT_TRUE(buf.guard_intact());
    EXPECT_EQ(demux.get(buf, &parsed), SWMFD_END_OF_FILE);
}

TEST_P(AsfDemuxer, SeeksToThePayloadThatHoldsTheTime) {
    AsfDemux demux(*table_);
    ASSERT_NE(demux.stream, nullptr);
    GuardedBuffer buf(demux.audio.max_frm_size * 4);
    // Forward twice, back to the beginning, then far forward, so that a seek cannot depend on
    // being later than the one before.
    for (int64_t target : {kFlacSeekStep, 20 * kSecond, int64_t{0}, 29 * kSecond}) {
        int64_t keytime = -1;
        ASSERT_EQ(demux.seek(target, &keytime), SWMFD_OK) << target;
        EXPECT_LE(keytime, target);
        unsigned parsed = 0;
        int64_t start = -1, end = -1;
        ASSERT_EQ(demux.get(buf, &parsed, &start, &end), SWMFD_OK);
        EXPECT_EQ(start, keytime);
        // With the start at or before the target and the end after it, the payload delivered is
        // the one that holds the target.
        EXPECT_GT(end, target);
    }
    int64_t keytime = -1;
    EXPECT_EQ(demux.seek(demux.info.duration + kSecond, &keytime), SWMFD_END_OF_FILE);
}

TEST_P(AsfDemuxer, AStreamLeftOpenIsCutOffByTheDelete) {
    SWMFD_INFO info{};
    SWMFD_INIT_DSC dsc{};
    // Calls the interface directly, because AsfDemux would close the stream before deleting the
    // demuxer, and this test needs the opposite order.
    SWMFD demux = swmfd_create(table_->table(), &dsc, &info, nullptr);
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(swmfds_open(demux, 1, 0), nullptr) << "one audio stream only";
    EXPECT_EQ(swmfds_open(demux, -1, 0), nullptr);
    int size = 0;
    EXPECT_EQ(swmfd_get_format(demux, 1, nullptr, &size), SWMFD_ERR_INVALID_ARG);
    SWMFDS stream = swmfds_open(demux, 0, 0);
    ASSERT_NE(stream, nullptr);
    swmfd_delete(demux);
    EXPECT_EQ(table_->open_handles(), 0) << "the stream's file is closed with the demuxer";
    unsigned char buf[4096];
    unsigned parsed = 3;
    // The stream handle outlives its demuxer: calls on it are refused with a status and the byte
    // count is cleared, but it still has to be closed, as the last line does.
    EXPECT_EQ(swmfds_get_frm(stream, buf, sizeof buf, &parsed, nullptr, nullptr, nullptr),
              SWMFD_ERR_UNEXPECTED_CALL);
    EXPECT_EQ(parsed, 0u);
    SWMFDS_INFO_AUD audio{};
    EXPECT_EQ(swmfds_get_info_aud(stream, &audio), SWMFD_ERR_UNEXPECTED_CALL);
    swmfds_close(stream);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AsfDemuxer,
                         ::testing::Values(AsfCase{"sine30_stereo_v1.wma", 0x160, 4},
                                           AsfCase{"sine30_stereo_v2.wma", 0x161, 10}),
                         [](const ::testing::TestParamInfo<AsfCase> &info) {
                             return name_part(info.param.fixture);
                         });

// ---- What every demuxer does --------------------------------------------------------------

// The size of the first frame, known without the demuxer's help where the file tells it.
int first_frame_size(AacDemux &, const Bytes &bytes) { return walk_adts(bytes).frames[0].size; }
int first_frame_size(AsfDemux &demux, const Bytes &) {
    return demux.audio.blk_align;
}  // one block a payload
// The FLAC test has no size of its own to offer, so the first frame is read into a roomy buffer
// and the demuxer is sent back to 0. Without that seek the caller's first read would give the
// second frame.
int first_frame_size(FlacDemux &demux, const Bytes &) {
    GuardedBuffer big(demux.info.max_frm_size * 4);
    unsigned first = 0;
    EXPECT_EQ(demux.get(big, &first), SFLACFD_OK);
    EXPECT_EQ(demux.seek(0, nullptr), SFLACFD_OK);
    return static_cast<int>(first);
}

// Runs on each fixture of the demuxer's format.
template <typename D> class EveryDemuxer : public ::testing::Test {};

// GoogleTest calls GetName for each type in the list, so the suites are named after AAC, FLAC and
// ASF instead of by number.
struct DemuxerName {
    template <typename D> static std::string GetName(int) { return D::kName; }
};
using Demuxers = ::testing::Types<AacDemux, FlacDemux, AsfDemux>;
TYPED_TEST_SUITE(EveryDemuxer, Demuxers, DemuxerName);

TYPED_TEST(EveryDemuxer, ReachesTheFileOnlyThroughTheTable) {
    for (const char *fixture : TypeParam::kFixtures) {
        SCOPED_TRACE(fixture);
        MemoryTable table(MemoryTable::load_and_unlink(fixture));
        {
            // The inner scope ends the demuxer before the handles are counted. The checks inside
            // it run while the demuxer is still open.
            TypeParam demux(table);
            ASSERT_TRUE(demux.opened());
            GuardedBuffer buf(demux.frame_bound() * 4);
            unsigned parsed = 0;
            ASSERT_EQ(demux.get(buf, &parsed), TypeParam::kOk);
            EXPECT_GE(table.counts().open, 1);
            EXPECT_GT(table.counts().read, 0);
            EXPECT_EQ(table.counts().write, 0);
        }
        EXPECT_EQ(table.open_handles(), 0) << "delete closes every handle it opened";
    }
}

TYPED_TEST(EveryDemuxer, RefusesAFrameLargerThanTheBufferAndKeepsIt) {
    for (const char *fixture : TypeParam::kFixtures) {
        SCOPED_TRACE(fixture);
        MemoryTable table(MemoryTable::load_and_unlink(fixture));
        TypeParam demux(table);
        ASSERT_TRUE(demux.opened());
        const int first = first_frame_size(demux, table.bytes());
        // One byte less than the first frame needs, the closest miss there is.
        GuardedBuffer small(first - 1);
        unsigned parsed = 99;
        EXPECT_EQ(demux.get(small, &parsed), TypeParam::kBufferTooSmall);
        EXPECT_EQ(parsed, 0u);
        EXPECT_TRUE(small.untouched()) << "nothing written";
        GuardedBuffer exact(first);
        // The buffer now fits to the byte. A demuxer that had dropped the refused frame would
        // deliver the second one here, and one that asked for spare room would refuse again.
        ASSERT_EQ(demux.get(exact, &parsed), TypeParam::kOk);
        EXPECT_EQ(parsed, static_cast<unsigned>(first))
            << "the refused frame is the next one delivered";
        EXPECT_TRUE(exact.guard_intact());
    }
}

// ---- Bad input ---------------------------------------------------------------------------------

enum class Format { kAac, kFlac, kAsf };

// What the damaged copies of the fixtures are (tests/fixtures/make_fixtures.sh): the first
// tenth of a 30 s song (3 s), or the whole song with its middle third overwritten by text.
enum class Opens { kNo, kCutShort, kWhole };

struct BadCase {
    Format format;
    const char *fixture;  // null: no bytes
    MemoryTable::Kind kind;
    // What create must make of the file, and for a file that opens, which of the later seeks fall
    // inside the song.
    Opens opens;
    int damage_status;  // the one status reading meets at the damage; 0: none, it is passed over
};

// The format is part of the name because one fixture can serve several formats:
// "sine30_stereo_16.flac" is given both to AAC and to ASF. Cases without a fixture are named after
// their kind, as in "missing as AAC".
std::string name_of(const BadCase &c) {
    const char *kind = c.kind == MemoryTable::Kind::kMissing     ? "missing"
                       : c.kind == MemoryTable::Kind::kDirectory ? "directory"
                                                                 : "";
    return std::string(c.fixture != nullptr ? c.fixture : kind) +
           (c.format == Format::kAac    ? " as AAC"
            : c.format == Format::kFlac ? " as FLAC"
                                        : " as ASF");
}

void PrintTo(const BadCase &c, std::ostream *out) { *out << name_of(c); }

// Reads to the end (bounded), then seeks about; false when the demuxer does not open.
template <typename D> bool read_bad_input(MemoryTable &table, const BadCase &c) {
    D demux(table);
    if (!demux.opened()) return false;
    GuardedBuffer buf(demux.frame_bound() * 4);
    int status = D::kOk, calls = 0, damage_reports = 0;
    // Goes on after a damage status, since only the end status ends a stream. The limit on the
    // calls turns a demuxer that never ends into a failure at the check below.
    for (; calls < 100000 && status != D::kEnd; ++calls) {
        unsigned parsed = 0;
        status = demux.get(buf, &parsed);
        EXPECT_LE(static_cast<int>(parsed), buf.size());
        if (status == D::kOk || status == D::kEnd) continue;
        // Only the one status named in the case may turn up. Where that is 0 the demuxer must pass
        // over the damage silently, and any other status fails here.
        EXPECT_EQ(status, c.damage_status) << "call " << calls;
        ++damage_reports;
    }
    EXPECT_EQ(status, D::kEnd) << "reading ends, after " << calls << " calls";
    EXPECT_EQ(damage_reports, c.damage_status != 0 ? 1 : 0) << "one stretch of damage";
    EXPECT_TRUE(buf.guard_intact());
    // A point within the song lands on a whole frame, one past its end is the end.
    const bool cut = c.opens == Opens::kCutShort;
    // The first seek follows a read to the end and must bring the demuxer back. A song cut to
    // about 3 s has ended before the first step at 5.2 s, while the whole song still reaches the
    // second at 10.4 s; 100 s is past the end of both.
    const struct {
        int64_t target;
        bool within;
    } seeks[] = {
        {0, true}, {kFlacSeekStep, !cut}, {2 * kFlacSeekStep, !cut}, {100 * kSecond, false}};
    for (const auto &seek : seeks) {
        int64_t keytime = 0;
        EXPECT_EQ(demux.seek(seek.target, &keytime), seek.within ? D::kOk : D::kEnd) << seek.target;
        unsigned parsed = 0;
        // The read must agree with the seek: a frame after a seek that landed, the end after one
        // that did not.
        EXPECT_EQ(demux.get(buf, &parsed), seek.within ? D::kOk : D::kEnd) << seek.target;
        EXPECT_LE(static_cast<int>(parsed), buf.size());
    }
    return true;
}

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, GivesANullHandleOrExactStatusesAndLeavesNothingOpen) {
    const BadCase &c = GetParam();
    // A missing file and a directory have no bytes; what the table does for them comes from the
    // kind alone.
    MemoryTable table(c.fixture != nullptr ? MemoryTable::load_and_unlink(c.fixture) : Bytes{},
                      c.kind);
    bool opened = false;
    switch (c.format) {
    case Format::kAac: opened = read_bad_input<AacDemux>(table, c); break;
    case Format::kFlac: opened = read_bad_input<FlacDemux>(table, c); break;
    case Format::kAsf: opened = read_bad_input<AsfDemux>(table, c); break;
    }
    EXPECT_EQ(opened, c.opens != Opens::kNo) << name_of(c);
    // The demuxer was local to read_bad_input and is gone by now, so this also covers a create
    // that failed after opening the file.
    EXPECT_EQ(table.open_handles(), 0) << name_of(c);
}

using Kind = MemoryTable::Kind;
// The damaged files differ by format in what they report. AAC reports the frame cut by the end but
// looks for the next header silently after damage in the middle, FLAC reports both kinds once, and
// ASF neither. A file of another format, an empty one, a missing one and a directory must all fail
// to open.
INSTANTIATE_TEST_SUITE_P(
    Damaged, BadInput,
    ::testing::Values(
        BadCase{Format::kAac, "truncated_sine30_stereo.aac", Kind::kFile, Opens::kCutShort,
                SAACFD_ERR_INVALID_DATA},
        BadCase{Format::kAac, "corrupted_sine30_stereo.aac", Kind::kFile, Opens::kWhole, 0},
        BadCase{Format::kAac, "empty.aac", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kAac, "sine30_cbr128_stereo.mp3", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kAac, "sine30_stereo_16.flac", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kAac, nullptr, Kind::kMissing, Opens::kNo, 0},
        BadCase{Format::kAac, nullptr, Kind::kDirectory, Opens::kNo, 0},
        BadCase{Format::kFlac, "truncated_sine30_stereo_16.flac", Kind::kFile, Opens::kCutShort,
                SFLACFD_ERR_INVALID_BITSTREAM},
        BadCase{Format::kFlac, "corrupted_sine30_stereo_16.flac", Kind::kFile, Opens::kWhole,
                SFLACFD_ERR_INVALID_BITSTREAM},
        BadCase{Format::kFlac, "empty.flac", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kFlac, "sine30_stereo.aac", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kFlac, nullptr, Kind::kMissing, Opens::kNo, 0},
        BadCase{Format::kFlac, nullptr, Kind::kDirectory, Opens::kNo, 0},
        BadCase{Format::kAsf, "truncated_sine30_stereo_v2.wma", Kind::kFile, Opens::kCutShort, 0},
        BadCase{Format::kAsf, "corrupted_sine30_stereo_v2.wma", Kind::kFile, Opens::kWhole, 0},
        BadCase{Format::kAsf, "empty.wma", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kAsf, "sine30_stereo_16.flac", Kind::kFile, Opens::kNo, 0},
        BadCase{Format::kAsf, nullptr, Kind::kMissing, Opens::kNo, 0},
        BadCase{Format::kAsf, nullptr, Kind::kDirectory, Opens::kNo, 0}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return name_part(name_of(info.param)); });

// The damaged files keep what precedes the damage: the frames before it are delivered whole.
TEST(DamagedInput, TheFramesBeforeTheDamageAreWhole) {
    {
        MemoryTable table(MemoryTable::load_and_unlink("truncated_sine30_stereo.aac"));
        // The walk stops at the frame that the cut left incomplete, so its total covers whole
        // frames only.
        const AdtsFile adts = walk_adts(table.bytes());
        AacDemux demux(table);
        ASSERT_NE(demux.handle, nullptr);
        EXPECT_EQ(demux.info.duration, samples_to_time(adts.samples, 44100))
            << "the whole frames left; the cut one is not counted";
    }
    {
        MemoryTable table(MemoryTable::load_and_unlink("corrupted_sine30_stereo_16.flac"));
        FlacDemux demux(table);
        ASSERT_NE(demux.handle, nullptr);
        GuardedBuffer buf(demux.info.max_frm_size * 4);
        int good = 0, bad = 0, status;
        unsigned parsed = 0;
        while ((status = demux.get(buf, &parsed)) != SFLACFD_END_OF_STREAM) {
            if (status == SFLACFD_OK) {
                ++good;
                // A frame reported as good must be whole: its checksum has to come out as 0 even
                // beside the damage.
                EXPECT_EQ(flac_crc16(buf.data(), parsed), 0u);
            } else {
                EXPECT_EQ(status, SFLACFD_ERR_INVALID_BITSTREAM);
                ++bad;
            }
            // Keeps a demuxer that never reaches the end from looping for ever; the undamaged song
            // has only about 288 frames of 4608 samples.
            ASSERT_LT(good + bad, 1000);
        }
        EXPECT_EQ(bad, 1) << "one stretch of damage, passed over at once";
        // Two thirds of some 288 frames is about 192, so 150 leaves room for frames lost at the
        // edges of the damage, yet fails a demuxer that gives up at the damage and delivers only
        // the first third.
        EXPECT_GT(good, 150);
    }
}

}  // namespace
