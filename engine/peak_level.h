// What every pipeline does with its decoded buffers: one peak level per buffer, and the
// average of the levels plus the format's offset as the loudness figure.
#ifndef AMPLORA_PEAK_LEVEL_H
#define AMPLORA_PEAK_LEVEL_H

#include "analysis_result.h"
#include "codec/scmn_audb.h"
#include "traced_release.h"

namespace amplora {

// The largest |sample| >> 7 over the s16le samples of audb.a[0] (audb.b[0] bytes, an odd last
// byte ignored): 0 for silence, 256 for -32768.
double measure_peak_level(const SCMN_AUDB &audb);

// Owner of a pipeline's gains array, logged as "mFrameGains" when it is freed.
class FrameGains : public TracedOwner<double *> {
public:
    FrameGains();
    // Allocates room for mMaxFrames levels; false when the allocation failed.
    bool allocate(int capacity);
    double &operator[](int index) { return get()[index]; }
};

struct FormatAverage {
    double offset;
    const char *average_line;  // printf format taking the average, e.g. "avg gain of mp3 = %lf\n"
    int priority;              // ANDROID_LOG_INFO or ANDROID_LOG_ERROR
};

extern const FormatAverage kMp3Average;
extern const FormatAverage kAacAverage;
extern const FormatAverage kFlacAverage;
extern const FormatAverage kWmaAverage;

// Sets mMaxFrames to the final count and logs the two count lines. Pipelines call this between
// their own releases, where their log order puts it.
void record_final_count(int final_count, int frame_countering, int fail_limiter);

// Averages the first mMaxFrames levels, adds the format's offset, logs the average (or the
// failure line when mMaxFrames is 0 or less), frees the gains and returns the truncated figure.
// With nothing averaged the result is 0 for `why_none`, the reason sampling stopped; a figure
// of 0 from measured levels is kSilent.
AnalysisResult finish_average(FrameGains &gains, const FormatAverage &format,
                              Reason why_none = Reason::kNoFrame);

}  // namespace amplora

#endif
