/*
 * Puts four C decoders behind one C++ class template, so that tests can drive them all alike. The
 * open functions fill a codec's creation record from what is known of the stream, create the
 * handle and pass it to wrap, which gives null or an object that owns the handle. Each decode call
 * marks the buffer afresh and copies the audio out, so a result outlives the calls after it.
 */
#include "decode_interface.h"

#include <algorithm>

#include "codec/decoder_history.h"
#include "codec/saac.h"
#include "codec/sflac.h"
#include "codec/smp123.h"
#include "codec/swma.h"
#include "decoder_common.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace amplora::test {
namespace {

// An overrun of up to this many bytes lands in memory the vector owns, where decode can detect it.
constexpr int kGuardBytes = 4096;
constexpr uint8_t kGuard = 0xA5;

// The decode and delete functions are template arguments, so each codec gets a class of its own.
// The history call is a run-time pointer because it may be absent.
template <class Handle, class Stat, auto Decode, auto Delete>
class Interface : public InterfaceDecoder {
public:
    using SetHistory = int (*)(Handle, const unsigned char *, int);
    explicit Interface(Handle handle, SetHistory set_history = nullptr)
        : handle_(handle), set_history_(set_history) {}
    ~Interface() override { Delete(handle_); }
    int set_history(const uint8_t *data, int size) override {
        return set_history_ == nullptr ? 1 : set_history_(handle_, data, size);
    }
    Decoded decode(const uint8_t *data, int size) override {
        // The whole buffer is refilled, guard included, or one call's overrun would be reported
        // again by the calls after it.
        std::fill(audio_.begin(), audio_.end(), kGuard);
        SCMN_BITB bitb{};
        bitb.addr = const_cast<uint8_t *>(data);
        bitb.size = size;
        bitb.mt = 0;
        SCMN_AUDB audb{};
        audb.a[0] = audio_.data();
        Stat stat{};
        Decoded d;
        d.status = Decode(handle_, &bitb, &audb, &stat);
        d.fa = stat.fa;
        d.read = stat.read;
        // A status record without an hz field skips this at compile time, and d.hz keeps its -1.
        if constexpr (requires { stat.hz; }) d.hz = stat.hz;
        // audb starts zeroed, so a decoder that leaves this slot alone reports a lead-in of 0.
        d.lead_in = audb.data[amplora::codec::kLeadInSlot];
        d.channels = audb.nch;
        // After a failure bytes stays empty. The length in b[0] must lie within the buffer, as the
        // copy does not check it.
        if (d.status == 0) d.bytes.assign(audio_.begin(), audio_.begin() + audb.b[0]);
        d.overran = std::any_of(audio_.begin() + SCMN_AUDB_CAPACITY, audio_.end(),
                                [](uint8_t b) { return b != kGuard; });
        return d;
    }

private:
    Handle handle_;
    SetHistory set_history_;
    std::vector<uint8_t> audio_ = std::vector<uint8_t>(SCMN_AUDB_CAPACITY + kGuardBytes);
};

template <class I, class Handle>
std::unique_ptr<InterfaceDecoder> wrap(Handle handle,
                                       typename I::SetHistory set_history = nullptr) {
    if (handle == nullptr) return nullptr;
    return std::make_unique<I>(handle, set_history);
}

using Mp3 = Interface<SMP123D, SMP123D_STAT, smp123d_decode, smp123d_delete>;
using Aac = Interface<SAACD, SAACD_STAT, saacd_decode, saacd_delete>;
using Flac = Interface<SFLACD, SFLACD_STAT, sflacd_decode, sflacd_delete>;
using Wma = Interface<SWMAD, SWMAD_STAT, swmad_decode, swmad_delete>;

}  // namespace

std::unique_ptr<InterfaceDecoder> open_wma_decoder(int format_tag, int channels, int sample_rate,
                                                   int avg_bytes, int blk_align, int blk_smpls,
                                                   int enc_opt) {
    // Fields not assigned below stay zero.
    SWMAD_INIT_DSC dsc{};
    dsc.use_pack = 1;
    dsc.nch = channels;
    dsc.hz = sample_rate;
    dsc.avg_bytes = avg_bytes;
    dsc.blk_align = blk_align;
    dsc.blk_smpls = blk_smpls;
    dsc.enc_opt = enc_opt;
    dsc.format_tag = format_tag;
    return wrap<Wma>(swmad_create(&dsc, nullptr), swmad_set_history);
}

std::unique_ptr<InterfaceDecoder> open_interface_decoder(const MediaStream &s) {
    switch (s.codec_id) {
    case AV_CODEC_ID_MP3: {
        SMP123D_INIT_DSC dsc{1, 0, 0, 0};
        return wrap<Mp3>(smp123d_create(&dsc, nullptr), smp123d_set_history);
    }
    case AV_CODEC_ID_AAC: {
        SAACD_INIT_DSC dsc{};
        dsc.use_pack = 1;
        dsc.hz = s.sample_rate;
        dsc.nch = s.channels;
        return wrap<Aac>(saacd_create(&dsc, nullptr), saacd_set_history);
    }
    case AV_CODEC_ID_FLAC: {
        SFLACD_INIT_DSC dsc{1, 0, 0, 0};
        return wrap<Flac>(sflacd_create(&dsc, nullptr));
    }
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2: {
        // The codec data as the ASF stream holds it: version 1 two 16-bit fields, version 2
        // a 32-bit and a 16-bit field.
        const auto &x = s.extradata;
        const bool v1 = s.codec_id == AV_CODEC_ID_WMAV1;
        int blk_smpls = 0, enc_opt = 0;
        // Both layouts are little-endian. For version 1 the bytes 00 08 01 00 give blk_smpls 2048
        // and enc_opt 1. Data too short for its version leaves both at 0, and the decoder is still
        // asked for.
        if (v1 && x.size() >= 4) {
            blk_smpls = x[0] | x[1] << 8;
            enc_opt = x[2] | x[3] << 8;
        } else if (!v1 && x.size() >= 6) {
            blk_smpls = x[0] | x[1] << 8 | x[2] << 16 | x[3] << 24;
            enc_opt = x[4] | x[5] << 8;
        }
        // The record wants bytes per second, so a bit rate of 128000 is passed as 16000.
        return open_wma_decoder(v1 ? 0x160 : 0x161, s.channels, s.sample_rate,
                                static_cast<int>(s.bit_rate / 8), s.block_align, blk_smpls,
                                enc_opt);
    }
    default: return nullptr;
    }
}

}  // namespace amplora::test
