/*
 * Reduces each decoded buffer to one peak level and, at the end of a run, turns the stored levels
 * into the loudness figure. The global mMaxFrames links the steps: record_final_count sets it,
 * then finish_average uses it as both loop bound and divisor, so it must not exceed the slots
 * allocated.
 */
#include "peak_level.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media_buffers.h"

namespace amplora {

double measure_peak_level(const SCMN_AUDB &audb) {
    const unsigned char *samples = audb.a[0];
    // A decoder never leaves more than the buffer holds; a count beyond it is not read past.
    const int count = std::min(audb.b[0], SCMN_AUDB_CAPACITY) / 2;
    int32_t peak = 0;
    for (int i = 0; i < count; ++i) {
        const int16_t stmp = static_cast<int16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        // 32768 does not fit in int16_t, so the magnitude is held in 32 bits: bytes 0x00 0x80 read
        // as -32768, become 32768 and shift down to 256.
        int32_t magnitude = stmp < 0 ? -static_cast<int32_t>(stmp) : stmp;
        magnitude >>= 7;
        if (magnitude > peak) peak = magnitude;
    }
    return static_cast<double>(peak);
}

FrameGains::FrameGains()
    : TracedOwner<double *>("free", "mFrameGains", [](double *block) { std::free(block); }) {}

bool FrameGains::allocate(int capacity) {
    // malloc leaves the slots unset, so each slot below the final count must be written before
    // finish_average sums it.
    adopt(static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(capacity))));
    return static_cast<bool>(*this);
}

const FormatAverage kMp3Average{0.0, AMPLORA_PREFIX "avg gain of mp3 = %lf\n", ANDROID_LOG_INFO};
const FormatAverage kAacAverage{7.0, AMPLORA_PREFIX "avg gain of aac = %lf\n", ANDROID_LOG_INFO};
const FormatAverage kFlacAverage{12.0, AMPLORA_PREFIX "avg gain of flac = %lf\n",
                                 ANDROID_LOG_ERROR};
const FormatAverage kWmaAverage{11.0, AMPLORA_PREFIX "avg gain of wma = %lf\n", ANDROID_LOG_ERROR};

void record_final_count(int final_count, int frame_countering, int fail_limiter) {
    mMaxFrames = final_count;
    AMPLORA_LOGI("frame_countering = %d, fail_limiter = %d\n", frame_countering, fail_limiter);
    AMPLORA_LOGI("1st mMaxFrames: %d\n", mMaxFrames);
}

AnalysisResult finish_average(FrameGains &gains, const FormatAverage &format, Reason why_none) {
    if (mMaxFrames <= 0) {
        AMPLORA_LOGE("@ wrong format...contents isn't properly decoded\n");
        gains.close_traced();
        return {0, why_none};
    }
    double sum = 0.0;
    for (int i = 0; i < mMaxFrames; ++i) sum += gains[i];
    const double average = sum / mMaxFrames + format.offset;
    __android_log_print(format.priority, AMPLORA_TAG, format.average_line, average);
    gains.close_traced();
    // The cast drops the fraction: a mean level of 0.9 gives 0 and kSilent with offset 0.0, but 7
    // with offset 7.0.
    const int figure = static_cast<int>(average);
    return {figure, figure == 0 ? Reason::kSilent : Reason::kNone};
}

}  // namespace amplora
