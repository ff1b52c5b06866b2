/*
 * Compares two streams' codec parameters field by field and names the first that differs, with the
 * codec data last. That data is compared byte for byte except in two cases: an Opus header is
 * compared around its gain when the gain may differ, and Vorbis data is split by xiph_headers() so
 * that its comment header can be left out. Data that does not fit its special case falls back to
 * the whole comparison. The spans point into the caller's parameters and copy nothing.
 */
#include "stream_parameters.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace amplora::gain {
namespace {

using Bytes = std::span<const uint8_t>;

bool same_bytes(Bytes song, Bytes copy) {
    return song.size() == copy.size() &&
           (song.empty() || std::memcmp(song.data(), copy.data(), song.size()) == 0);
}

Bytes codec_data(const AVCodecParameters &parameters) {
    if (parameters.extradata == nullptr || parameters.extradata_size <= 0) return {};
    return {parameters.extradata, static_cast<size_t>(parameters.extradata_size)};
}

// The three headers of Xiph-laced codec data, as the Ogg demuxer puts a Vorbis stream's: the
// byte 2, the sizes of the first two headers (each a run of 255s and a last byte below 255),
// then the headers, the third one filling the rest. Nothing when the data is not so laid out.
std::optional<std::array<Bytes, 3>> xiph_headers(Bytes data) {
    if (data.empty() || data[0] != 2) return std::nullopt;
    size_t at = 1;
    size_t sizes[2] = {};
    // Adds each size up from its run of bytes: after the byte 2, the bytes 30, 255, 10 give sizes
    // 30 and 265 and leave the index at 4. A size of exactly 255 is written 255, 0, since a run
    // needs its last byte.
    for (size_t &size : sizes) {
        while (at < data.size() && data[at] == 0xff) {
            size += 0xff;
            ++at;
        }
        if (at == data.size()) return std::nullopt;
        size += data[at++];
    }
    // Subtracting from what is left, rather than adding the sizes up, keeps large sizes from
    // wrapping around. The third header may come out empty.
    if (sizes[0] > data.size() - at || sizes[1] > data.size() - at - sizes[0]) return std::nullopt;
    const Bytes headers = data.subspan(at);
    return std::array<Bytes, 3>{headers.first(sizes[0]), headers.subspan(sizes[0], sizes[1]),
                                headers.subspan(sizes[0] + sizes[1])};
}

// The output gain's two bytes in an OpusHead (RFC 7845, section 5.1).
constexpr size_t kOpusOutputGainAt = 16;

std::string codec_data_difference(const AVCodecParameters &song, const AVCodecParameters &copy,
                                  bool opus_output_gain_may_differ) {
    const Bytes song_data = codec_data(song);
    const Bytes copy_data = codec_data(copy);
    // The song's codec stands for both, as parameter_difference() has already found them equal.
    // Data of unequal length or under 18 bytes goes to the whole comparison below. Of 19 bytes,
    // bytes 0 to 15 and byte 18 are compared.
    if (song.codec_id == AV_CODEC_ID_OPUS && opus_output_gain_may_differ &&
        song_data.size() == copy_data.size() && song_data.size() >= kOpusOutputGainAt + 2) {
        const size_t after = kOpusOutputGainAt + 2;
        if (!same_bytes(song_data.first(kOpusOutputGainAt), copy_data.first(kOpusOutputGainAt)) ||
            !same_bytes(song_data.subspan(after), copy_data.subspan(after)))
            return "opus header";
        return "";
    }
    if (song.codec_id == AV_CODEC_ID_VORBIS) {
        const auto song_headers = xiph_headers(song_data);
        const auto copy_headers = xiph_headers(copy_data);
        // Both must split; if one does not, the whole data is compared, and a changed comment
        // header then counts as a difference.
        if (song_headers && copy_headers) {
            if (!same_bytes((*song_headers)[0], (*copy_headers)[0]))
                return "vorbis identification header";
            if (!same_bytes((*song_headers)[2], (*copy_headers)[2])) return "vorbis setup header";
            return "";
        }
    }
    return same_bytes(song_data, copy_data) ? "" : "codec data";
}

}  // namespace

std::string parameter_difference(const AVCodecParameters &song, const AVCodecParameters &copy,
                                 bool opus_output_gain_may_differ) {
    if (song.codec_type != copy.codec_type) return "media type";
    if (song.codec_id != copy.codec_id) return "codec";
    if (song.codec_tag != copy.codec_tag) return "codec tag";
    if (song.sample_rate != copy.sample_rate) return "sample rate";
    // The call gives 1 for different layouts and a negative value for an error; either counts as a
    // difference.
    if (av_channel_layout_compare(&song.ch_layout, &copy.ch_layout) != 0) return "channel layout";
    if (song.format != copy.format) return "sample format";
    if (song.bits_per_coded_sample != copy.bits_per_coded_sample) return "bits per coded sample";
    if (song.bits_per_raw_sample != copy.bits_per_raw_sample) return "bits per raw sample";
    if (song.block_align != copy.block_align) return "block align";
    if (song.frame_size != copy.frame_size) return "frame size";
    if (song.initial_padding != copy.initial_padding) return "initial padding";
    if (song.trailing_padding != copy.trailing_padding) return "trailing padding";
    return codec_data_difference(song, copy, opus_output_gain_may_differ);
}

}  // namespace amplora::gain
