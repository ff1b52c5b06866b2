// Conversions between frame units of 1152 samples and seconds.
#include <cstdint>

#include "amplora/amplora.h"
#include "mpeg_header.h"

extern "C" AMPLORA_EXPORT double SFrames2Seconds(int frames, int mSampleRate) {
    if (mSampleRate == 0)
        return 0.0;  // no header gives a rate of 0; a caller's slip must not crash
    // Whole seconds: the integer division drops the fraction before the conversion. 64 bits
    // keep songs of more than 13 hours from overflowing.
    const int64_t seconds = static_cast<int64_t>(frames) * amplora::kSamplesPerFrame / mSampleRate;
    return static_cast<double>(seconds);
}

extern "C" AMPLORA_EXPORT int SSeconds2Frames(double seconds, int mSampleRate) {
    return static_cast<int>(static_cast<double>(mSampleRate) * seconds / 1152.0 + 1.0);
}
