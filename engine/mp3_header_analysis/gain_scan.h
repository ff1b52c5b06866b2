// The first stage of the whole-song header analyses: one gain byte per Layer III frame of an
// MP3 file, read from the frame headers and side information alone.
#ifndef AMPLORA_GAIN_SCAN_H
#define AMPLORA_GAIN_SCAN_H

#include <cstdint>
#include <optional>
#include <vector>

namespace amplora {

// Entries of the gains array before its first growth.
constexpr int kInitialGainCapacity = 64;

// Capacity of the full gains array after growth: the frame count the file size and the average
// bit rate so far suggest, plus 10 %, but at least double the entries stored. `sampleRate` is
// that of the frame just stored.
int grown_gain_capacity(int mFileSize, int64_t mBitrateSum, int mNumFrames, int sampleRate);

// The gain of every accepted frame from the end of a leading ID3v2 tag to the end of the file,
// in file order. Empty when no frame is found; nullopt when the file cannot be opened.
// Throws std::bad_alloc when memory runs out.
std::optional<std::vector<int>> scan_frame_gains(const char *filename);

}  // namespace amplora

#endif
