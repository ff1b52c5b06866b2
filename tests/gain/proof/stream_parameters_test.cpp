// The streams' parameters the audio proof compares, on parameters made here: above all a Vorbis
// stream's codec data, whose comment header (the tags) may change and whose other two headers
// may not.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "stream_parameters.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using amplora::gain::parameter_difference;

// Lets a unique_ptr own FFmpeg's parameters. The free call also releases the codec data and the
// channel layout, so neither needs freeing by hand.
struct ParametersFreer {
    // avcodec_parameters_free wants the address of a pointer and nulls it; here that is the
    // by-value argument, which ends with the call.
    void operator()(AVCodecParameters *parameters) const { avcodec_parameters_free(&parameters); }
};
using ParametersPtr = std::unique_ptr<AVCodecParameters, ParametersFreer>;

// Whatever is not set here keeps the defaults of avcodec_parameters_alloc, so two streams made
// with equal arguments are equal, and a test's difference comes only from what it passes or
// changes afterwards.
ParametersPtr stereo_stream(AVCodecID codec, const std::vector<uint8_t> &codec_data) {
    ParametersPtr parameters(avcodec_parameters_alloc());
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec;
    parameters->sample_rate = 44100;
    av_channel_layout_default(&parameters->ch_layout, 2);
    // With no bytes given, extradata stays null and its size 0, which is how the tests make a
    // stream without codec data.
    if (!codec_data.empty()) {
        // FFmpeg frees this buffer itself, so it must come from its own allocator, and it expects
        // zeroed padding after the data. The size set below leaves the padding out.
        parameters->extradata =
            static_cast<uint8_t *>(av_mallocz(codec_data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::copy(codec_data.begin(), codec_data.end(), parameters->extradata);
        parameters->extradata_size = static_cast<int>(codec_data.size());
    }
    return parameters;
}

std::vector<uint8_t> header(uint8_t type, size_t size, uint8_t fill) {
    std::vector<uint8_t> bytes(size, fill);
    bytes[0] = type;
    return bytes;
}

// The Ogg demuxer's layout: 2, the Xiph-laced sizes of the first two headers, the three headers.
std::vector<uint8_t> vorbis_codec_data(const std::vector<uint8_t> &identification,
                                       const std::vector<uint8_t> &comment,
                                       const std::vector<uint8_t> &setup) {
    // The leading byte is the number of packets less one. The setup header's size is not stored,
    // because it takes whatever is left.
    std::vector<uint8_t> data = {2};
    for (size_t size : {identification.size(), comment.size()}) {
        // A size is a run of 255s ended by a smaller byte: 600 becomes 255, 255, 90, and exactly
        // 255 becomes 255, 0. Without that last byte a reader would go on adding the bytes that
        // follow.
        for (; size >= 255; size -= 255) data.push_back(255);
        data.push_back(static_cast<uint8_t>(size));
    }
    for (const auto *part : {&identification, &comment, &setup})
        data.insert(data.end(), part->begin(), part->end());
    return data;
}

TEST(AudioProofParameters, AVorbisCommentHeaderMayChangeItsOtherHeadersMayNot) {
    const auto identification = header(1, 30, 'i');
    const auto setup = header(5, 3000, 's');
    const auto song = stereo_stream(AV_CODEC_ID_VORBIS,
                                    vorbis_codec_data(identification, header(3, 600, 'c'), setup));
    // Another comment header, longer than 255 bytes and than the song's: the sizes' lacing grows.
    const auto retagged = stereo_stream(
        AV_CODEC_ID_VORBIS, vorbis_codec_data(identification, header(3, 1000, 'C'), setup));
    EXPECT_EQ(parameter_difference(*song, *retagged), "");

    auto other_setup = setup;
    // One flipped bit deep inside the header leaves its type and length alone, so only a
    // comparison of the contents can find it.
    other_setup[2000] ^= 1;
    const auto resetup = stereo_stream(
        AV_CODEC_ID_VORBIS, vorbis_codec_data(identification, header(3, 600, 'c'), other_setup));
    EXPECT_EQ(parameter_difference(*song, *resetup), "vorbis setup header");

    const auto reidentified = stereo_stream(
        AV_CODEC_ID_VORBIS, vorbis_codec_data(header(1, 30, 'I'), header(3, 600, 'c'), setup));
    EXPECT_EQ(parameter_difference(*song, *reidentified), "vorbis identification header");

    // Codec data not laid out so is compared whole.
    auto cut = vorbis_codec_data(identification, header(3, 600, 'c'), setup);
    // The sizes still promise 30 and 600 bytes after five bytes of layout, but the data now ends
    // 165 bytes into the comment header, so it cannot be split into three.
    cut.resize(200);
    const auto cut_stream = stereo_stream(AV_CODEC_ID_VORBIS, cut);
    EXPECT_EQ(parameter_difference(*song, *cut_stream), "codec data");
}

TEST(AudioProofParameters, OtherCodecsCompareTheirCodecDataWhole) {
    const auto song = stereo_stream(AV_CODEC_ID_OPUS, {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1});
    const auto same = stereo_stream(AV_CODEC_ID_OPUS, {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1});
    const auto other = stereo_stream(AV_CODEC_ID_OPUS, {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 2});
    EXPECT_EQ(parameter_difference(*song, *same), "");
    EXPECT_EQ(parameter_difference(*song, *other), "codec data");
    // Codec data on one side only counts as a difference too.
    const auto none = stereo_stream(AV_CODEC_ID_OPUS, {});
    EXPECT_EQ(parameter_difference(*song, *none), "codec data");
}

TEST(AudioProofParameters, EachParameterIsNamed) {
    const auto song = stereo_stream(AV_CODEC_ID_PCM_S16LE, {});
    // Each call starts from a fresh copy equal to the song and changes one field, so the name
    // returned can only come from that field. PCM without codec data keeps that comparison out of
    // the way.
    const auto changed = [&](auto change) {
        auto copy = stereo_stream(AV_CODEC_ID_PCM_S16LE, {});
        change(*copy);
        return parameter_difference(*song, *copy);
    };
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.codec_id = AV_CODEC_ID_PCM_S16BE; }), "codec");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.codec_tag = 1; }), "codec tag");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.sample_rate = 48000; }), "sample rate");
    EXPECT_EQ(changed([](AVCodecParameters &p) {
                  // The stereo layout is released before the mono one is written over it.
                  av_channel_layout_uninit(&p.ch_layout);
                  av_channel_layout_default(&p.ch_layout, 1);
              }),
              "channel layout");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.format = AV_SAMPLE_FMT_S16; }), "sample format");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.bits_per_coded_sample = 16; }),
              "bits per coded sample");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.bits_per_raw_sample = 16; }),
              "bits per raw sample");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.block_align = 4; }), "block align");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.frame_size = 1024; }), "frame size");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.initial_padding = 312; }), "initial padding");
    EXPECT_EQ(changed([](AVCodecParameters &p) { p.trailing_padding = 1; }), "trailing padding");
}

}  // namespace

namespace {

// An OpusHead (RFC 7845): magic, version, channels, pre-skip, rate, the output gain at bytes 16
// and 17, the mapping family.
std::vector<uint8_t> opus_head(uint8_t gain_low, uint8_t gain_high, uint8_t channels = 2) {
    // Numbers are little-endian: 0x38, 1 is a pre-skip of 312 and 0x80, 0xbb, 0, 0 is 48000 Hz.
    // The gain is in 1/256 dB, so bytes 0x00, 0x05 make 0x0500, or +5 dB.
    return {'O',  'p', 'u',  's',  'H', 'e', 'a',      'd',       1, channels,
            0x38, 1,   0x80, 0xbb, 0,   0,   gain_low, gain_high, 0};
}

TEST(AudioProofParameters, AnOpusHeaderMayChangeItsOutputGainOnlyWhenAsked) {
    const auto song = stereo_stream(AV_CODEC_ID_OPUS, opus_head(0, 0));
    const auto louder = stereo_stream(AV_CODEC_ID_OPUS, opus_head(0x00, 0x05));
    // Another channel count in the header is another stream, whatever the gain.
    const auto other = stereo_stream(AV_CODEC_ID_OPUS, opus_head(0x00, 0x05, 1));
    // Without the third argument a changed gain is a difference like any other in the codec data.
    EXPECT_EQ(parameter_difference(*song, *louder), "codec data");
    EXPECT_EQ(parameter_difference(*song, *louder, true), "");
    // Both streams' own channel layouts are stereo, so the difference is found in the header's
    // bytes alone.
    EXPECT_EQ(parameter_difference(*song, *other, true), "opus header");
}

}  // namespace
