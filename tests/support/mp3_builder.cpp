/*
 * Builds MP3 test streams in memory: mp3_frame fills in a header, the gain bits and a marker byte,
 * and leaves the rest zero. The two multi-frame builders call it repeatedly, varying the marker or
 * the gain, and join the frames with append. id3v2_tag makes a tag with a zero-filled payload.
 */
#include "mp3_builder.h"

#include <stdexcept>

namespace amplora::test {
namespace {

// The first index is the version less one, and the column is the index written into the header.
// The zeros are placeholders that index_of refuses to match.
const int kBitrates[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                              {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
const int kSampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

int index_of(const int *table, int size, int value) {
    for (int i = 0; i < size; ++i) {
        if (table[i] == value && value != 0) return i;
    }
    throw std::invalid_argument("value not in the header tables");
}

}  // namespace

int frame_length(const FrameShape &shape) {
    // Integer division drops the fraction: 128 kbps at 44100 Hz gives 417 bytes, or 418 with
    // padding.
    return shape.bitrate_kbps * 144000 / shape.sample_rate + (shape.padding ? 1 : 0);
}

Bytes mp3_frame(const FrameShape &shape) {
    const int v = shape.version - 1;
    Bytes frame(static_cast<size_t>(frame_length(shape)), 0);
    frame[0] = 0xFF;
    frame[1] =
        static_cast<uint8_t>((shape.version == 1 ? 0xFA : 0xF2) | (shape.protection ? 1 : 0));
    // For version 1, 128 kbps is index 9 and 44100 Hz index 0, so without padding this byte is
    // 0x90.
    frame[2] = static_cast<uint8_t>((index_of(kBitrates[v], 16, shape.bitrate_kbps) << 4) |
                                    (index_of(kSampleRates[v], 3, shape.sample_rate) << 2) |
                                    (shape.padding ? 2 : 0));
    frame[3] = shape.mono ? 0xC4 : 0x44;
    const int g = shape.gain & 0xFF;
    // The gain's eight bits straddle two bytes. For version 1 mono, 210 stores 1 in byte 10 and 82
    // << 1 = 164 in byte 11.
    if (shape.mono && shape.version == 1) {
        frame[10] = static_cast<uint8_t>(g >> 7);
        frame[11] = static_cast<uint8_t>((g & 0x7F) << 1);
    } else if (shape.mono) {
        frame[9] = static_cast<uint8_t>(g >> 6);
        frame[10] = static_cast<uint8_t>((g & 0x3F) << 2);
    } else if (shape.version == 1) {
        frame[9] = static_cast<uint8_t>(g >> 1);
        frame[10] = static_cast<uint8_t>((g & 1) << 7);
    }
    // Byte 12 lies beyond the gain bytes, so marker and gain do not disturb each other.
    if (frame.size() > 12) frame[12] = shape.marker;
    return frame;
}

Bytes mp3_frames(const FrameShape &shape, int count) {
    Bytes out;
    FrameShape each = shape;
    int marker = shape.marker;
    for (int i = 0; i < count; ++i) {
        // Skips 0xFF, the value that opens a frame header: starting at 254, three frames get 254,
        // 0 and 1.
        if (marker % 256 == 0xFF) ++marker;
        each.marker = static_cast<uint8_t>(marker % 256);
        append(out, mp3_frame(each));
        ++marker;
    }
    return out;
}

Bytes mp3_frames_with_gains(FrameShape shape, const std::vector<int> &gains) {
    Bytes out;
    for (int gain : gains) {
        shape.gain = gain;
        append(out, mp3_frame(shape));
    }
    return out;
}

Bytes id3v2_tag(int payload_size) {
    // The size is stored seven bits to a byte and leaves out these ten header bytes: a payload of
    // 300 is written as 0, 0, 2, 44 and the tag is 310 bytes long.
    Bytes tag = {'I',
                 'D',
                 '3',
                 3,
                 0,
                 0,
                 static_cast<uint8_t>((payload_size >> 21) & 0x7F),
                 static_cast<uint8_t>((payload_size >> 14) & 0x7F),
                 static_cast<uint8_t>((payload_size >> 7) & 0x7F),
                 static_cast<uint8_t>(payload_size & 0x7F)};
    tag.resize(tag.size() + static_cast<size_t>(payload_size), 0);
    return tag;
}

void append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace amplora::test
