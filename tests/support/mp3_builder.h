// Builds MP3-like byte streams for tests: Layer III frame headers with chosen fields and gain
// bits, ID3v2 tags. The frame bodies hold no 0xFF byte, so no false sync appears inside them.
#ifndef AMPLORA_TESTS_MP3_BUILDER_H
#define AMPLORA_TESTS_MP3_BUILDER_H

#include <cstdint>
#include <vector>

#include "temp_file.h"

namespace amplora::test {

struct FrameShape {
    int version = 1;          // 1 (MPEG-1) or 2 (MPEG-2)
    int bitrate_kbps = 128;   // must be in the version's table
    int sample_rate = 44100;  // must be in the version's table
    bool padding = false;
    bool mono = false;       // channel mode 11
    int gain = 0;            // 0..255, written where the analyses read it
    bool protection = true;  // b1 = 0xFB/0xF3 (true) or 0xFA/0xF2
    uint8_t marker = 0;  // written at byte 12 (when the frame is long enough) to tell frames apart
};

// Length of the frame in bytes by the library's rule.
int frame_length(const FrameShape &shape);
Bytes mp3_frame(const FrameShape &shape);
// `count` frames; the marker of frame i is (shape.marker + i) mod 256, skipping 0xFF.
Bytes mp3_frames(const FrameShape &shape, int count);
// Frames with the given gains, one frame each.
Bytes mp3_frames_with_gains(FrameShape shape, const std::vector<int> &gains);
// "ID3", version 3.0, no flags, syncsafe size, then `payload_size` zero bytes.
Bytes id3v2_tag(int payload_size);

void append(Bytes &to, const Bytes &more);

}  // namespace amplora::test

#endif
