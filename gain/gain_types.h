// What the gain measurement of a song gives, and what the tags of a song say. Shared by the
// measurement, the tag writer and the tool; no FFmpeg, libebur128 or TagLib type appears here.
#ifndef AMPLORA_GAIN_GAIN_TYPES_H
#define AMPLORA_GAIN_GAIN_TYPES_H

#include <cstdint>
#include <optional>
#include <string>

namespace amplora::gain {

// The ReplayGain 2.0 reference loudness.
inline constexpr double kReplayGainReferenceLufs = -18.0;

enum class MeasureMode {
    kFull,     // every sample of the song decoded and measured
    kSampled,  // windows spread over the song (--fast): an estimate
};

struct Loudness {
    // BS.1770-4 gated loudness (LUFS). -infinity when nothing in the song passes the absolute
    // gate (silence); a gain is then not defined.
    double integrated_lufs = 0.0;
    double range_lu = 0.0;     // EBU R128 loudness range (LU); NaN when the sampled mode's
                               // windows are too short to measure it
    double sample_peak = 0.0;  // largest absolute sample, linear (1.0 = full scale)
    double true_peak = 0.0;    // BS.1770-4 true peak (4x oversampled), linear; >= sample_peak
    double duration_s = 0.0;   // the whole song's length
    double measured_s = 0.0;   // how much of it was decoded and measured
    bool estimated = false;    // sampled mode: loudness, range and peaks come from windows
    // Half-width (LU) of the 95 % interval the sampled mode states for integrated_lufs: the
    // whole song's figure lies within integrated_lufs ± this. 0 when every sample was measured.
    double loudness_error_lu = 0.0;
    // The sampled mode gave up on windows (its budget was spent before the interval was narrow
    // enough, or no window held audio) and measured the song whole instead.
    bool measured_whole = false;
    // duration_s comes from the container's own estimate (e.g. a bit rate), not from the frames.
    bool duration_estimated = false;
};

// What the sampled mode aims for: it adds windows until its interval is this narrow, and
// measures the song whole when that would read more than the budget.
struct SampledLimits {
    double error_lu = 0.2;  // half-width of the 95 % interval to reach (--fast-error)
    double budget = 0.25;   // largest share of the song's length to read (--fast-budget)
};

// What the measurement knows of a song's streams, for reports and for choosing its tags.
struct SongFormat {
    std::string container;  // FFmpeg's demuxer name, e.g. "mp3", "mov,mp4,m4a,3gp,3g2,mj2"
    std::string codec;      // FFmpeg's decoder name, e.g. "mp3float", "aac", "alac", "opus"
    int sample_rate = 0;    // Hz
    int channels = 0;
};

// Which file a path named, and which version of it: another file renamed over the path, or
// any write to it (even one that puts the modification time back, since the change time moves
// with it), gives another identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_s = 0, mtime_ns = 0;
    int64_t ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileIdentity &) const = default;
};

struct SongMeasurement {
    bool ok = false;
    std::string error;  // why it failed, when !ok (e.g. "no audio stream", "cannot open: ...")
    SongFormat format;
    Loudness loudness;
    // The file as the measurement opened it; unset when it could not be opened.
    std::optional<FileIdentity> identity;
};

// The values one song's tags carry. Gains are dB to apply to reach the target; peaks linear.
struct GainValues {
    double target_lufs = kReplayGainReferenceLufs;
    double track_lufs = 0.0;
    double track_peak = 0.0;  // the track's true peak
    std::optional<double> album_lufs;
    std::optional<double> album_peak;  // the largest true peak of the album's songs
    // The gains to write in place of target − loudness, when a limit on the peak lowered them.
    std::optional<double> track_gain_db;
    std::optional<double> album_gain_db;
};

// Gain in dB that brings `lufs` to `target_lufs`.
inline double gain_db(double target_lufs, double lufs) { return target_lufs - lufs; }

}  // namespace amplora::gain

#endif
