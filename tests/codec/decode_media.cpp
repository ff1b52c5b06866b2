/*
 * Reads the compressed audio frames of a file and decodes them in order with FFmpeg into one run
 * of interleaved 16-bit samples, noting where each frame's audio begins. read_media gathers the
 * stream's parameters and frame bytes, decode_all sets up a decoder from them, and
 * FullDecode::audio cuts out the stretch whose loudest sample peak_level then measures. Failures
 * passed to check become exceptions, and the owning pointers release what was opened by then.
 * mp3_read_size stands apart and needs only header bytes.
 */
#include "decode_media.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace amplora::test {
namespace {

using amplora::support::CodecContextPtr;
using amplora::support::FormatContextPtr;
using amplora::support::FramePtr;
using amplora::support::PacketPtr;
using amplora::support::ResamplerPtr;

void check(bool ok, const std::string &what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

// A new resampler is made for each frame, so no state passes between frames and a change of format
// midway is handled. Layout and rate are the same on both sides; only the sample format and the
// interleaving change.
void append_s16(const AVFrame &frame, std::vector<int16_t> &samples) {
    SwrContext *raw = nullptr;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    check(swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, frame.sample_rate, &layout,
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                              nullptr) == 0,
          "resampler");
    // Ownership is taken before swr_init, so a failure there still frees the resampler.
    ResamplerPtr swr(raw);
    check(swr_init(swr.get()) == 0, "resampler init");
    const size_t at = samples.size();
    samples.resize(at + static_cast<size_t>(frame.nb_samples * frame.ch_layout.nb_channels));
    // The address is taken after the resize, which may move the samples.
    auto *out = reinterpret_cast<uint8_t *>(samples.data() + at);
    const int done =
        swr_convert(swr.get(), &out, frame.nb_samples,
                    const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples);
    // With equal rates as many samples come out as go in; a smaller count would leave zeros at the
    // end that pass for silence.
    check(done == frame.nb_samples, "conversion");
}

MediaStream read_media(const std::string &path) {
    AVFormatContext *raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr) == 0, "cannot open " + path);
    // avformat_open_input frees the context itself when it fails, so it is owned only from here
    // on.
    FormatContextPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr) >= 0, "no stream info in " + path);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    check(index >= 0, "no audio in " + path);
    const AVCodecParameters &par = *input->streams[index]->codecpar;

    MediaStream stream;
    stream.codec_id = par.codec_id;
    stream.sample_rate = par.sample_rate;
    stream.channels = par.ch_layout.nb_channels;
    stream.bit_rate = par.bit_rate;
    stream.block_align = par.block_align;
    stream.format_tag = static_cast<int>(par.codec_tag);
    stream.extradata.assign(par.extradata, par.extradata + par.extradata_size);

    PacketPtr packet(av_packet_alloc());
    // Any negative result ends the loop, a read error as well as the end of the file.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            // The bytes are copied because the unref below releases the packet's own data.
            stream.frames.push_back({packet->pos, {packet->data, packet->data + packet->size}});
        }
        av_packet_unref(packet.get());
    }
    return stream;
}

std::span<const int16_t> FullDecode::audio(int64_t start, int64_t count) const {
    const int64_t total = static_cast<int64_t>(samples.size()) / channels;
    // The start is clipped first because the room left for count depends on it: of 1000 samples, a
    // start of 900 and a count of 300 give the last 100. Channels must not be 0, as the total is
    // divided by it.
    start = std::clamp<int64_t>(start, 0, total);
    count = std::clamp<int64_t>(count, 0, total - start);
    return std::span<const int16_t>(samples).subspan(static_cast<size_t>(start * channels),
                                                     static_cast<size_t>(count * channels));
}

FullDecode decode_all(const MediaStream &stream) {
    const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(stream.codec_id));
    check(codec != nullptr, "no decoder");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    // These must be set before avcodec_open2, since WMA packets do not state their own rate,
    // channels or size.
    context->sample_rate = stream.sample_rate;
    context->bit_rate = stream.bit_rate;
    context->block_align = stream.block_align;
    av_channel_layout_default(&context->ch_layout, stream.channels);
    if (!stream.extradata.empty()) {
        // The context frees this block with FFmpeg's allocator, so it has to come from there.
        // FFmpeg may read past the data, hence the zeroed padding.
        context->extradata = static_cast<uint8_t *>(
            av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, stream.extradata.data(), stream.extradata.size());
        context->extradata_size = static_cast<int>(stream.extradata.size());
    }
    check(avcodec_open2(context.get(), codec, nullptr) == 0, "decoder open");

    FullDecode full;
    full.channels = stream.channels;
    full.sample_rate = stream.sample_rate;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    for (const CompressedFrame &f : stream.frames) {
        // Noted before the frame is sent, so a frame that is refused or gives nothing has the same
        // start as the next: 0, 1152, 1152, 2304 means that frame 1 has no audio.
        full.frame_start.push_back(static_cast<int64_t>(full.samples.size()) / full.channels);
        packet->data = const_cast<uint8_t *>(f.bytes.data());
        packet->size = static_cast<int>(f.bytes.size());
        if (avcodec_send_packet(context.get(), packet.get()) < 0) continue;
        while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
            // The decoder's output decides, not the container: HE-AAC can come out at twice the
            // stated rate and mono as two channels. The frame_start entries that follow divide by
            // this count.
            full.channels = frame->ch_layout.nb_channels;
            full.sample_rate = frame->sample_rate;
            append_s16(*frame, full.samples);
            av_frame_unref(frame.get());
        }
    }
    // The closing entry lets the last frame's length be taken as a difference like the others.
    full.frame_start.push_back(static_cast<int64_t>(full.samples.size()) / full.channels);
    return full;
}

int peak_level(std::span<const int16_t> samples) {
    int peak = 0;
    // Widening to int first lets -32768 become 32768, level 256, while 32767 gives 255 and 16384
    // gives 128. No samples give 0.
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)) >> 7);
    return peak;
}

int peak_level(std::span<const uint8_t> s16le_bytes) {
    int peak = 0;
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < s16le_bytes.size(); i += 2) {
        // Low byte first: 00 C0 is 0xC000, so -16384 and level 128.
        const auto s = static_cast<int16_t>(s16le_bytes[i] | (s16le_bytes[i + 1] << 8));
        peak = std::max(peak, std::abs(static_cast<int>(s)) >> 7);
    }
    return peak;
}

// The first three bytes at header must be readable.
int mp3_read_size(const uint8_t *header) {
    static constexpr int kMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int kRate1[4] = {44100, 48000, 32000, 0};
    static constexpr int kRate2[4] = {22050, 24000, 16000, 0};
    if (header[0] != 0xFF) return 0;
    // The two values differ only in the bit that tells whether a CRC follows.
    const bool mpeg1 = header[1] == 0xFA || header[1] == 0xFB;
    const bool mpeg2 = header[1] == 0xF2 || header[1] == 0xF3;
    if (!mpeg1 && !mpeg2) return 0;
    const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[header[2] >> 4];
    const int rate = (mpeg1 ? kRate1 : kRate2)[(header[2] >> 2) & 3];
    // Bit rate indexes 0 and 15 and rate index 3 have zero entries in the tables, which also keeps
    // the division below from dividing by 0.
    if (kbps == 0 || rate == 0) return 0;
    // For FF FB 90 the bit rate is 128 and the rate 44100, so the division gives 417 and the
    // result is 1251. With the padding bit set, FF FB 92, it is 3 x 418 = 1254.
    return 3 * (kbps * 144000 / rate + ((header[2] >> 1) & 1));
}

}  // namespace amplora::test
