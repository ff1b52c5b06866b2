// Conversions between frame units of 1152 samples and seconds.
#include "frame_time.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "amplora/amplora.h"
#include "mpeg_header.h"

namespace amplora {
namespace {

double frame_number(double seconds, int mSampleRate) {
    return static_cast<double>(mSampleRate) * seconds / 1152.0 + 1.0;
}

// Truncation toward zero lands in the int range exactly for these.
bool truncates_to_int(double frame) { return frame > INT_MIN - 1.0 && frame < INT_MAX + 1.0; }

}  // namespace

std::optional<int> frame_holding(double seconds, int mSampleRate) {
    const double frame = frame_number(seconds, mSampleRate);
    if (!truncates_to_int(frame)) return std::nullopt;
    return static_cast<int>(frame);
}

}  // namespace amplora

extern "C" AMPLORA_EXPORT double SFrames2Seconds(int frames, int mSampleRate) {
    if (mSampleRate == 0)
        return 0.0;  // no header gives a rate of 0; a caller's slip must not crash
    // Whole seconds: the integer division drops the fraction before the conversion. 64 bits
    // keep songs of more than 13 hours from overflowing.
    const int64_t seconds = static_cast<int64_t>(frames) * amplora::kSamplesPerFrame / mSampleRate;
    return static_cast<double>(seconds);
}

extern "C" AMPLORA_EXPORT int SSeconds2Frames(double seconds, int mSampleRate) {
    if (const std::optional<int> frame = amplora::frame_holding(seconds, mSampleRate))
        return *frame;
    // Converting a number beyond the int range is undefined; the nearest end of the range is
    // the closest an int comes, and no number at all gives 0.
    const double frame = amplora::frame_number(seconds, mSampleRate);
    if (std::isnan(frame)) return 0;
    return frame > 0 ? INT_MAX : INT_MIN;
}
