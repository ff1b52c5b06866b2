// The four FFmpeg decoders on real encoded audio, fed the way the analysis pipelines feed
// them: frames far apart, one decoder per song, never reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/saacf.h"
#include "codec/sflac.h"
#include "decode_interface.h"
#include "decode_media.h"
#include "demux_memory_table.h"
#include "temp_file.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

using amplora::test::Decoded;
using amplora::test::MediaStream;

namespace {

constexpr int kCapacity = 100000;
constexpr int kSineLevel = 128;  // a sine of amplitude 16384

// The frames a pipeline of the stream's format would decode: MP3 every 100th frame with three
// frame lengths of the file from its header, AAC every 112th, WMA every 12th, FLAC one in 50
// (about the 5.2 s seek step of its pipeline for these fixtures' 4096-sample blocks).
struct Feed {
    size_t frame;
    std::vector<uint8_t> bytes;
};

Feed mp3_feed(const MediaStream &s, const std::vector<uint8_t> &file, size_t i) {
    const auto pos = static_cast<size_t>(s.frames[i].pos);
    const size_t size =
        std::min(static_cast<size_t>(amplora::test::mp3_read_size(&file[pos])), file.size() - pos);
    return {i,
            {file.begin() + static_cast<std::ptrdiff_t>(pos),
             file.begin() + static_cast<std::ptrdiff_t>(pos + size)}};
}

std::vector<Feed> pipeline_feeds(const MediaStream &s, const std::vector<uint8_t> &file) {
    std::vector<Feed> feeds;
    const size_t stride = s.codec_id == AV_CODEC_ID_MP3    ? 100
                          : s.codec_id == AV_CODEC_ID_AAC  ? 112
                          : s.codec_id == AV_CODEC_ID_FLAC ? 50
                                                           : 12;
    for (size_t i = stride - 1; i < s.frames.size(); i += stride) {
        if (s.codec_id != AV_CODEC_ID_MP3) {
            feeds.push_back({i, s.frames[i].bytes});
            continue;
        }
        feeds.push_back(mp3_feed(s, file, i));
    }
    return feeds;
}

struct Song {
    MediaStream stream;
    std::vector<uint8_t> file;
    std::unique_ptr<amplora::test::InterfaceDecoder> decoder;
};

Song open_song(const std::string &name) {
    Song song;
    const std::string path = amplora::test::fixture(name);
    song.stream = amplora::test::read_media(path);
    song.file = amplora::test::read_file(path);
    song.decoder = amplora::test::open_interface_decoder(song.stream);
    return song;
}

Feed next_mp3_feed(const Song &song, const Feed &feed) {
    return mp3_feed(song.stream, song.file, feed.frame + 1);
}

int peak(const Decoded &d) { return amplora::test::peak_level(std::span<const uint8_t>(d.bytes)); }

// The full decode's peak level over the samples a call reported for `frame`.
int full_peak_at(const amplora::test::FullDecode &full, size_t frame, const Decoded &d) {
    const int64_t count = static_cast<int64_t>(d.bytes.size()) / 2 / std::max(1, d.channels);
    return amplora::test::peak_level(full.audio(full.frame_start[frame] + d.lead_in, count));
}

// Bytes one call should report as consumed: the MP3 frame's own length, else all given.
size_t expected_read(const MediaStream &s, const Feed &feed) {
    return s.codec_id == AV_CODEC_ID_MP3 ? s.frames[feed.frame].bytes.size() : feed.bytes.size();
}

}  // namespace

// Every sampled frame gives the sine's level within what the decoding can hold it to, and the
// audio a full decode has at the same place to within what that comparison can be held to. FLAC:
// exact, 24-bit input included (its top 16 bits). MP3: the encoder moves a 1 kHz tone's peak by up
// to 0.6 dB (full decodes of these fixtures peak at levels 121 to 135), 8 levels; what the sparse
// decoding reports is the full decode's own audio, to within a level. AAC and WMA: a frame decoded
// without its neighbours keeps the time-domain alias that the neighbours' overlap would
// cancel; on a steady tone it adds up to a fifth of the amplitude where it is largest
// (measured: up to level 154), so 27 levels. That alias is also the whole of their distance
// from the full decode, which holds the tone at level 127 or 128 on every sampled frame of
// these fixtures: measured, the sparse decoding differs from it by up to 25 levels (AAC) and
// 26 (WMA), so no bound tighter than the one against 128 holds there. An MP3 call without
// audio sends the pipeline to the next frame, and so does this walk.
TEST(Decoders, GiveTheSinesPeakLevelAtEverySampledFrame) {
    struct Case {
        const char *fixture;
        int tolerance;       // levels, against 128
        int full_tolerance;  // levels, against the full decode at the same place
    } cases[] = {
        {"sine30_cbr128_stereo.mp3", 8, 1}, {"sine30_cbr320_stereo.mp3", 8, 1},
        {"sine30_cbr128_mono.mp3", 8, 1},   {"sine30_mpeg2_22k.mp3", 8, 1},
        {"sine30_stereo.aac", 27, 27},      {"sine30_stereo_16.flac", 0, 0},
        {"sine30_stereo_24.flac", 0, 0},    {"sine30_stereo_v1.wma", 27, 27},
        {"sine30_stereo_v2.wma", 27, 27},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        Song song = open_song(c.fixture);
        ASSERT_NE(song.decoder, nullptr);
        const amplora::test::FullDecode full = amplora::test::decode_all(song.stream);
        const std::vector<Feed> feeds = pipeline_feeds(song.stream, song.file);
        ASSERT_FALSE(feeds.empty());
        for (Feed feed : feeds) {
            SCOPED_TRACE("frame " + std::to_string(feed.frame));
            Decoded d =
                song.decoder->decode(feed.bytes.data(), static_cast<int>(feed.bytes.size()));
            const bool mp3 = song.stream.codec_id == AV_CODEC_ID_MP3;
            for (int retry = 0; mp3 && d.status == 0 && d.fa == 0 && retry < 5; ++retry) {
                feed = next_mp3_feed(song, feed);
                d = song.decoder->decode(feed.bytes.data(), static_cast<int>(feed.bytes.size()));
            }
            ASSERT_EQ(d.status, 0);
            EXPECT_EQ(static_cast<size_t>(d.read), expected_read(song.stream, feed));
            ASSERT_NE(d.fa, 0);
            if (d.hz != -1) {
                EXPECT_EQ(d.hz, song.stream.sample_rate);
            }
            EXPECT_EQ(d.channels, song.stream.channels);
            EXPECT_FALSE(d.overran);
            EXPECT_NEAR(peak(d), kSineLevel, c.tolerance);
            EXPECT_NEAR(peak(d), full_peak_at(full, feed.frame, d), c.full_tolerance);
        }
    }
}

// On a song-like signal the reported audio is the audio a full decode has at the same place
// (where the MP3 decoder says it starts): the same peak level to within 2 levels. A steady
// tone at the lowest VBR rate is the hard case: every frame's data lies some 500 bytes back,
// beyond the three frame lengths given, so no call may give audio other than the real one.
TEST(Mp3Decoder, ReportsTheAudioAFullDecodeHasThere) {
    // Sampled frames that must give audio, so that the comparison is made at all: measured,
    // every one of them does (34, 34 and 11); a few may fall silent without harm.
    struct Case {
        const char *fixture;
        size_t min_with_audio;
    } cases[] = {
        {"song90_cbr128.mp3", 30}, {"song90_mpeg2_22k.mp3", 30}, {"sine30_vbr_stereo.mp3", 9}};
    for (const Case &c : cases) {
        const char *name = c.fixture;
        SCOPED_TRACE(name);
        Song song = open_song(name);
        ASSERT_NE(song.decoder, nullptr);
        const amplora::test::FullDecode full = amplora::test::decode_all(song.stream);
        const std::vector<Feed> feeds = pipeline_feeds(song.stream, song.file);
        size_t with_audio = 0;
        for (const Feed &feed : feeds) {
            SCOPED_TRACE("frame " + std::to_string(feed.frame));
            const Decoded d =
                song.decoder->decode(feed.bytes.data(), static_cast<int>(feed.bytes.size()));
            ASSERT_EQ(d.status, 0);
            if (d.fa == 0) continue;  // nothing reported: the pipeline samples the next frame
            ++with_audio;
            EXPECT_NEAR(peak(d), full_peak_at(full, feed.frame, d), 2);
        }
        EXPECT_GE(with_audio, c.min_with_audio) << "of " << feeds.size() << " sampled frames";
    }
}

// What the pipelines hand a decoder before a sampled frame: MP3 the bytes of the file before
// its header (two of the longest frames and the 511 bytes a reservoir may reach back, fewer at
// the start of the file), AAC and WMA the frame before.
std::vector<uint8_t> history_of(const Song &song, const Feed &feed) {
    if (song.stream.codec_id != AV_CODEC_ID_MP3) return song.stream.frames[feed.frame - 1].bytes;
    const auto pos = static_cast<size_t>(song.stream.frames[feed.frame].pos);
    const size_t from = pos - std::min<size_t>(pos, 2 * 1441 + 511);
    return {song.file.begin() + static_cast<std::ptrdiff_t>(from),
            song.file.begin() + static_cast<std::ptrdiff_t>(pos)};
}

// The largest difference between the reported samples and the full decode's (-1: not as many).
int largest_difference(const Decoded &d, std::span<const int16_t> full) {
    if (d.bytes.size() != full.size() * 2) return -1;
    int largest = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        const auto sample = static_cast<int16_t>(d.bytes[2 * i] | d.bytes[2 * i + 1] << 8);
        largest = std::max(largest, std::abs(sample - full[i]));
    }
    return largest;
}

// Handed what comes before it, every sampled frame decodes to exactly the samples a full decode
// of the file has for that frame: MP3 one frame (1152 samples per channel, 576 for MPEG-2) even
// where its data lies in the reservoir of the frames before (the 64 kbit/s mono song), AAC its
// 1024 samples, WMA its frame.
TEST(Decoders, GiveASampledFramesOwnAudioWhenHandedWhatComesBefore) {
    const char *fixtures[] = {"song90_cbr64_mono.mp3", "song90_cbr128.mp3",
                              "song90_mpeg2_22k.mp3",  "sine30_vbr_stereo.mp3",
                              "sine30_mono.aac",       "sine30_stereo.aac",
                              "sine30_mono_v2.wma",    "sine30_stereo_v1.wma"};
    for (const char *name : fixtures) {
        SCOPED_TRACE(name);
        Song song = open_song(name);
        ASSERT_NE(song.decoder, nullptr);
        const amplora::test::FullDecode full = amplora::test::decode_all(song.stream);
        const std::vector<Feed> feeds = pipeline_feeds(song.stream, song.file);
        ASSERT_GE(feeds.size(), 5u);
        for (const Feed &feed : feeds) {
            SCOPED_TRACE("frame " + std::to_string(feed.frame));
            const std::vector<uint8_t> history = history_of(song, feed);
            ASSERT_EQ(song.decoder->set_history(history.data(), static_cast<int>(history.size())),
                      0);
            const Decoded d =
                song.decoder->decode(feed.bytes.data(), static_cast<int>(feed.bytes.size()));
            ASSERT_EQ(d.status, 0);
            EXPECT_NE(d.fa, 0);
            EXPECT_EQ(d.lead_in, 0);
            EXPECT_EQ(static_cast<size_t>(d.read), expected_read(song.stream, feed));
            const int64_t start = full.frame_start[feed.frame];
            EXPECT_EQ(
                largest_difference(d, full.audio(start, full.frame_start[feed.frame + 1] - start)),
                0);
        }
    }
}

// A frame whose main data begins in the frames before it cannot be decoded from its own bytes:
// the decoder says so (no audio, or a failure) instead of handing out silence or noise. One
// whose data is all its own may give audio, and then the audio that is there.
TEST(Mp3Decoder, FrameAloneGivesNoAudioUnlessItsDataIsItsOwn) {
    Song song = open_song("sine30_cbr128_stereo.mp3");
    ASSERT_NE(song.decoder, nullptr);
    const amplora::test::FullDecode full = amplora::test::decode_all(song.stream);
    for (size_t i = 200; i < 240; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::vector<uint8_t> &frame = song.stream.frames[i].bytes;
        const bool crc = (frame[1] & 1) == 0;
        const int main_data_begin = (frame[crc ? 6 : 4] << 1) | (frame[crc ? 7 : 5] >> 7);
        const Decoded d = song.decoder->decode(frame.data(), static_cast<int>(frame.size()));
        if (main_data_begin > 0) {
            EXPECT_TRUE(d.status < 0 || d.fa == 0) << "status " << d.status;
        } else if (d.status == 0 && d.fa != 0) {
            EXPECT_NEAR(peak(d), full_peak_at(full, i, d), 2);
        }
    }
}

// A FLAC frame of 16384 samples on 8 channels decodes to 262144 bytes, a WMA superframe of 15
// stereo frames of 2048 samples to 122880: the buffer takes the first 100000 bytes (whole
// sample frames: 16 and 4 bytes) and nothing beyond.
TEST(Decoders, NeverWriteMoreThanTheBufferHolds) {
    Song flac = open_song("sine6_8ch_bigblock.flac");
    ASSERT_NE(flac.decoder, nullptr);
    const amplora::test::FullDecode full = amplora::test::decode_all(flac.stream);
    for (size_t i = 0; i + 1 < flac.stream.frames.size(); i += 4) {
        const std::vector<uint8_t> &frame = flac.stream.frames[i].bytes;
        const Decoded d = flac.decoder->decode(frame.data(), static_cast<int>(frame.size()));
        ASSERT_EQ(d.status, 0);
        EXPECT_FALSE(d.overran);
        ASSERT_EQ(d.bytes.size(), static_cast<size_t>(kCapacity));
        const auto expected = full.audio(full.frame_start[i], kCapacity / 16);
        EXPECT_EQ(0, std::memcmp(d.bytes.data(), expected.data(), kCapacity)) << "frame " << i;
    }

    // A superframe with the bit reservoir on (encoder flags 0x0003): its header counts 15
    // frames that start at once, each with no channel coded (three zero bits).
    const int block_align = 4096;
    auto wma = amplora::test::open_wma_decoder(0x161, 2, 44100, 16000, block_align, 0, 0x0003);
    ASSERT_NE(wma, nullptr);
    std::vector<uint8_t> superframe(block_align, 0);
    superframe[0] = 0x0F;
    const Decoded d = wma->decode(superframe.data(), block_align);
    ASSERT_EQ(d.status, 0);
    EXPECT_NE(d.fa, 0);
    EXPECT_FALSE(d.overran);
    EXPECT_EQ(d.bytes.size(), static_cast<size_t>(kCapacity));
}

// Input that is no frame of the stream gives a negative status and no crash, from every
// decoder, and the decoder goes on decoding real frames afterwards: the audio a fresh decoder
// gives them (the MP3 decoder starts FFmpeg's only at its first frame, after the refusals).
TEST(Decoders, RefuseInputThatIsNoFrame) {
    std::vector<uint8_t> text;
    for (const char *p = "damaged audio data "; text.size() < 4096;
         p = *p ? p + 1 : "damaged audio data ")
        if (*p) text.push_back(static_cast<uint8_t>(*p));
    for (const char *name : {"sine30_cbr128_stereo.mp3", "sine30_stereo.aac",
                             "sine30_stereo_16.flac", "sine30_stereo_v2.wma"}) {
        SCOPED_TRACE(name);
        Song song = open_song(name);
        ASSERT_NE(song.decoder, nullptr);
        EXPECT_LT(song.decoder->decode(text.data(), static_cast<int>(text.size())).status, 0)
            << "text";
        EXPECT_LT(song.decoder->decode(text.data(), 0).status, 0) << "no bytes";
        EXPECT_LT(song.decoder->decode(nullptr, 16).status, 0) << "no address";
        const std::vector<Feed> feeds = pipeline_feeds(song.stream, song.file);
        ASSERT_FALSE(feeds.empty());
        const Decoded after =
            song.decoder->decode(feeds[0].bytes.data(), static_cast<int>(feeds[0].bytes.size()));
        EXPECT_EQ(after.status, 0);
        EXPECT_NE(after.fa, 0);
        Song fresh = open_song(name);
        ASSERT_NE(fresh.decoder, nullptr);
        EXPECT_EQ(
            after.bytes,
            fresh.decoder->decode(feeds[0].bytes.data(), static_cast<int>(feeds[0].bytes.size()))
                .bytes);
    }

    // An MP3 header followed by text: whatever its side information claims, no noise comes out.
    Song mp3 = open_song("sine30_cbr128_stereo.mp3");
    const std::vector<uint8_t> &frame = mp3.stream.frames[100].bytes;
    std::vector<uint8_t> fake(frame.begin(), frame.begin() + 4);
    fake.insert(fake.end(), text.begin(),
                text.begin() + static_cast<std::ptrdiff_t>(3 * frame.size() - 4));
    const Decoded d = mp3.decoder->decode(fake.data(), static_cast<int>(fake.size()));
    EXPECT_TRUE(d.status < 0 || d.fa == 0) << "status " << d.status;
}

// A FLAC frame whose bytes no longer match its CRC-16 is reported as such, wherever the damage
// is (in the audio or in the CRC itself), and the next whole frame decodes.
TEST(FlacDecoder, ReportsAFrameWithOneByteChangedAsABadCrc) {
    Song song = open_song("sine30_stereo_16.flac");
    ASSERT_NE(song.decoder, nullptr);
    const std::vector<uint8_t> &frame = song.stream.frames[100].bytes;
    ASSERT_GT(frame.size(), 64u);
    for (const size_t at : {frame.size() / 2, frame.size() - 1}) {
        SCOPED_TRACE("byte " + std::to_string(at));
        std::vector<uint8_t> damaged = frame;
        damaged[at] ^= 0x10;
        const Decoded d = song.decoder->decode(damaged.data(), static_cast<int>(damaged.size()));
        EXPECT_EQ(d.status, SFLACD_ERR_BAD_CRC);
        EXPECT_EQ(d.fa, 0);
        const Decoded whole = song.decoder->decode(frame.data(), static_cast<int>(frame.size()));
        EXPECT_EQ(whole.status, 0);
        EXPECT_NE(whole.fa, 0);
    }
}

TEST(WmaDecoder, IsCreatedOnlyForVersionsOneAndTwoWithAUsableFormat) {
    struct Case {
        const char *what;
        int format_tag, channels, sample_rate, avg_bytes, blk_align;
        bool created;
    } cases[] = {
        {"version 1", 0x160, 2, 44100, 16000, 743, true},
        {"version 2, mono", 0x161, 1, 22050, 4000, 372, true},
        {"WMA 10 Pro", 0x162, 2, 44100, 16000, 743, false},
        {"WMA 9 Lossless", 0x163, 2, 44100, 16000, 743, false},
        {"three channels", 0x161, 3, 44100, 16000, 743, false},
        {"no packet size", 0x161, 2, 44100, 16000, 0, false},
        {"no bit rate", 0x161, 2, 44100, 0, 743, false},
    };
    for (const Case &c : cases) {
        const auto decoder = amplora::test::open_wma_decoder(
            c.format_tag, c.channels, c.sample_rate, c.avg_bytes, c.blk_align, 0, 1);
        EXPECT_EQ(decoder != nullptr, c.created) << c.what;
    }
}

// Seven channels have no channel configuration, so no silent frame is built for them; frames
// that carry their own configuration (ADTS headers) still decode, call after call, each to
// its own output.
TEST(AacDecoder, DecodesFramesForAChannelCountWithoutASilentFrame) {
    Song song = open_song("sine30_stereo.aac");
    song.stream.channels = 7;
    const auto decoder = amplora::test::open_interface_decoder(song.stream);
    ASSERT_NE(decoder, nullptr);
    for (const Feed &feed : pipeline_feeds(song.stream, song.file)) {
        SCOPED_TRACE("frame " + std::to_string(feed.frame));
        const Decoded d = decoder->decode(feed.bytes.data(), static_cast<int>(feed.bytes.size()));
        ASSERT_EQ(d.status, 0);
        ASSERT_NE(d.fa, 0);
        EXPECT_EQ(d.channels, 2);
    }
}

// HE-AAC (band replication; v2 with parametric stereo on a mono core), mono, stereo and 5.1,
// fed as the pipeline feeds it: every frame through this library's demuxer, every 112th decoded
// after the frame before is handed over, on a decoder created with the ADTS headers' core rate.
// The decoder reports that rate and hands out the frame's own output at twice it (2048 samples a
// channel; FFmpeg puts a mono stream out as two channels, as parametric stereo could follow),
// each sampled level within 2 of the full decode's (measured: at most 2, on the first sampled
// frame of the stereo song; the demuxer keeps the two frames before the one handed over, which
// the band replication's filter banks reach back into).
TEST(AacDecoder, GivesFramesWithBandReplicationTheirOwnAudioAndTheCoreRate) {
    struct Case {
        const char *fixture;
        int channels;  // of the output
    } cases[] = {{"sine120_he_mono.aac", 2},
                 {"sine60_he_stereo.aac", 2},
                 {"sine120_hev2_ps.aac", 2},
                 {"sine30_he_6ch.aac", 6}};
    constexpr int kCoreRate = 22050;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        amplora::test::MemoryTable table(amplora::test::MemoryTable::load_and_unlink(c.fixture));
        SAACFD_INIT_DSC init{};
        SAACFD_INFO info{};
        SAACFD demux = saacfd_create(table.table(), &init, &info, nullptr);
        ASSERT_NE(demux, nullptr);
        EXPECT_EQ(info.hz, kCoreRate);
        MediaStream as_created;
        as_created.codec_id = AV_CODEC_ID_AAC;
        as_created.sample_rate = info.hz;
        as_created.channels = info.chans;
        const auto decoder = amplora::test::open_interface_decoder(as_created);
        ASSERT_NE(decoder, nullptr);
        const amplora::test::FullDecode full =
            amplora::test::decode_all(amplora::test::read_media(amplora::test::fixture(c.fixture)));
        ASSERT_EQ(full.sample_rate, 2 * kCoreRate);

        std::vector<uint8_t> frame(static_cast<size_t>(info.max_frm_size) * 4), previous;
        unsigned int parsed = 0;
        int sampled = 0;
        for (size_t n = 1; saacfd_get_frm(demux, frame.data(), static_cast<int>(frame.size()),
                                          &parsed, nullptr, nullptr) == SAACFD_OK;
             ++n) {
            if (n % 112 == 0) {
                SCOPED_TRACE("frame " + std::to_string(n));
                ASSERT_EQ(decoder->set_history(previous.data(), static_cast<int>(previous.size())),
                          0);
                const Decoded d = decoder->decode(frame.data(), static_cast<int>(parsed));
                ASSERT_EQ(d.status, 0);
                ASSERT_NE(d.fa, 0);
                EXPECT_EQ(static_cast<unsigned int>(d.read), parsed);
                EXPECT_EQ(d.hz, kCoreRate);
                EXPECT_EQ(d.channels, c.channels);
                EXPECT_EQ(d.lead_in, 0);
                ASSERT_EQ(d.bytes.size(), static_cast<size_t>(2048 * 2 * c.channels));
                EXPECT_NEAR(peak(d), full_peak_at(full, n - 1, d), 2);
                ++sampled;
            }
            previous.assign(frame.begin(), frame.begin() + parsed);
        }
        EXPECT_GE(sampled, 5);
        saacfd_delete(demux);
    }
}
