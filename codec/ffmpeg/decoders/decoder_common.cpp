/*
 * Drives one FFmpeg decoder context and turns its errors and results into the codec interface's
 * terms. A context is first configured, then started at the first use that needs it, and after
 * that each packet is copied into a padded buffer, sent, and drained of frames into the PCM
 * writer. The context, packet, frame and input buffer are kept from call to call. The free
 * functions at the end check a call's arguments before decoding and fill the audio record after
 * it.
 */
#include "decoder_common.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace amplora::codec {

Failure failure_of_averror(int averror) {
    if (averror >= 0) return Failure::kNone;
    if (averror == AVERROR(ENOMEM)) return Failure::kNoMemory;
    if (averror == AVERROR_INVALIDDATA || averror == AVERROR(ERANGE))
        return Failure::kInvalidBitstream;
    if (averror == AVERROR_PATCHWELCOME || averror == AVERROR(ENOSYS) ||
        averror == AVERROR_DECODER_NOT_FOUND)
        return Failure::kUnsupported;
    if (averror == AVERROR(EINVAL)) return Failure::kInvalidArgument;
    // Both mean that no frame can come out without further input, so they are reported as a short
    // bitstream, not as damage.
    if (averror == AVERROR(EAGAIN) || averror == AVERROR_EOF) return Failure::kNeedMoreBitstream;
    if (averror == AVERROR_BUG || averror == AVERROR_BUG2) return Failure::kUnexpected;
    return Failure::kUnknown;
}

bool FfmpegDecoder::prepare(AVCodecID id, const CodecSetup &setup) {
    const AVCodec *codec = avcodec_find_decoder(id);
    if (codec == nullptr) return false;
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!context_ || !packet_ || !frame_) return false;

    AVCodecContext &c = *context_;
    c.thread_count = 1;  // one frame in, its audio out: no frame threading delay
    c.sample_rate = setup.sample_rate;
    c.bit_rate = setup.bit_rate;
    c.block_align = setup.block_align;
    c.err_recognition = setup.err_recognition;
    if (setup.keep_every_sample) c.flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    if (setup.channels > 0) av_channel_layout_default(&c.ch_layout, setup.channels);
    if (!setup.extradata.empty()) {
        const auto size = static_cast<int>(setup.extradata.size());
        // FFmpeg frees this block together with the context, so it must come from its own
        // allocator. The zeroed tail is the padding its bit readers may run into.
        c.extradata = static_cast<uint8_t *>(
            av_mallocz(setup.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (c.extradata == nullptr) return false;
        std::memcpy(c.extradata, setup.extradata.data(), setup.extradata.size());
        c.extradata_size = size;
    }
    // The offset lifts this context's messages above every level that is printed.
    if (setup.quiet) c.log_level_offset = AV_LOG_TRACE;
    start_ = Start::kPending;
    return true;
}

bool FfmpegDecoder::ready() {
    if (start_ == Start::kPending) {
        start_error_ = avcodec_open2(context_.get(), context_->codec, nullptr);
        // Either result replaces kPending, so a refused start is never tried again and
        // start_error_ keeps its reason.
        start_ = start_error_ == 0 ? Start::kStarted : Start::kRefused;
    }
    return start_ == Start::kStarted;
}

int FfmpegDecoder::decode(std::span<const uint8_t> packet, PcmWriter &out, int &frames) {
    // With no prepare() before it, start_error_ is still 0, which would read as success; EINVAL
    // stands in.
    if (!ready()) return start_error_ != 0 ? start_error_ : AVERROR(EINVAL);
    // Keeps the padded size within int, which also means the INT_MAX cap in stage_input() never
    // cuts below what is needed.
    if (packet.size() > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return AVERROR(EINVAL);
    if (!stage_input(packet)) return AVERROR(ENOMEM);
    // The packet lends FFmpeg the staged buffer; FFmpeg takes a reference of its own.
    AVPacket &p = *packet_;
    p.buf = input_.get();
    p.data = input_->data;
    p.size = static_cast<int>(packet.size());
    const int sent = avcodec_send_packet(context_.get(), &p);
    // input_ still owns this reference; left in the packet, it would be released a second time
    // when the packet is unreferenced or freed.
    p.buf = nullptr;
    p.data = nullptr;
    p.size = 0;
    if (sent < 0) return sent;
    for (;;) {
        const int got = avcodec_receive_frame(context_.get(), frame_.get());
        // The packet is used up: everything it gave has been appended, possibly no frame at all.
        if (got == AVERROR(EAGAIN)) return 0;
        if (got < 0) return got;
        const bool converted = out.append(*frame_);
        av_frame_unref(frame_.get());
        if (!converted) return AVERROR_PATCHWELCOME;
        ++frames;
    }
}

bool FfmpegDecoder::stage_input(std::span<const uint8_t> packet) {
    const size_t needed = packet.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    // Writable means that no one else holds a reference; overwriting a shared buffer would change
    // data FFmpeg may still read.
    const bool reusable = input_ && static_cast<size_t>(input_->size) >= needed &&
                          av_buffer_is_writable(input_.get()) != 0;
    if (!reusable) {
        // At least doubles, so slowly growing packets do not allocate each time: from 3000 bytes,
        // a need of 3100 gives 6000, a need of 7000 gives 7000.
        const size_t grown =
            input_ ? std::max(needed, 2 * static_cast<size_t>(input_->size)) : needed;
        input_.reset(av_buffer_alloc(std::min<size_t>(grown, INT_MAX)));
        if (!input_) return false;
    }
    if (!packet.empty()) std::memcpy(input_->data, packet.data(), packet.size());
    std::memset(input_->data + packet.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return true;
}

Failure check_call(const SCMN_BITB *bitb, const SCMN_AUDB *audb, const void *stat) {
    if (bitb == nullptr || audb == nullptr || stat == nullptr || audb->a[0] == nullptr)
        return Failure::kInvalidArgument;
    if (bitb->size < 0 || (bitb->size > 0 && bitb->addr == nullptr))
        return Failure::kInvalidArgument;
    // Tested after the pointers, so an empty input is reported as such even with a null address.
    if (bitb->size == 0) return Failure::kNeedMoreBitstream;
    return Failure::kNone;
}

void publish_audio(const DecodeOutcome &outcome, const PcmWriter &out, SCMN_AUDB &audb) {
    const bool ok = outcome.failure == Failure::kNone;
    audb.b[0] = ok ? out.bytes() : 0;
    audb.nch = out.channels();
    audb.bits = 16;
    audb.hz = out.sample_rate();
    audb.data[kLeadInSlot] = outcome.lead_in;
}

}  // namespace amplora::codec
