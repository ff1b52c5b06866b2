// Conversions between frame units of 1152 samples and seconds, for the analyses themselves.
#ifndef AMPLORA_FRAME_TIME_H
#define AMPLORA_FRAME_TIME_H

#include <optional>

namespace amplora {

// The number, counted from 1, of the frame that holds `seconds` at `mSampleRate` Hz, as
// SSeconds2Frames gives it; nullopt when that number lies outside the int range (or is no
// number), where SSeconds2Frames can only give the nearest end of the range.
std::optional<int> frame_holding(double seconds, int mSampleRate);

}  // namespace amplora

#endif
