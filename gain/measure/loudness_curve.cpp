/*
 * Turns a decoded song into per-step loudness and peak series plus whole-song figures. The decoder
 * hands interleaved buffers to a meter, which cuts them at step boundaries, feeds a libebur128
 * state and appends one value to each series as a step ends. The last partial step must be flushed
 * before the global figures are read. The range itself comes from libebur128, while its two ends
 * are worked out here from short-term values collected along the way.
 */
#include "loudness_curve.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_source.h"
#include "channel_map.h"
#include "loudness_state_ptr.h"

namespace amplora::gain {
namespace {

constexpr int kShortTermSteps = 30;  // 3 s
constexpr int kRangeHopSteps = 10;   // the range takes a 3 s block every second

// Inverses of each other: -0.691 LUFS is an energy of 1.0. Averages and gates need energies, since
// LUFS values are logarithmic.
double energy_of(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
double lufs_of(double energy) { return 10.0 * std::log10(energy) - 0.691; }

// The 10th and 95th percentiles of 3 s blocks that pass the absolute gate (-70 LUFS) and the
// relative one (20 LU below their mean energy), each picked as libebur128 picks it.
bool range_ends(const std::vector<double> &blocks_lufs, double &low, double &high) {
    std::vector<double> energies;
    double sum = 0.0;
    for (const double lufs : blocks_lufs) {
        // Written as a negation so that NaN is dropped along with -infinity and other values under
        // the gate.
        if (!(lufs >= -70.0)) continue;
        energies.push_back(energy_of(lufs));
        sum += energies.back();
    }
    if (energies.empty()) return false;
    // 20 LU below the mean is a factor of 10^(-20/10) = 0.01 in energy.
    const double relative_gate = 0.01 * sum / static_cast<double>(energies.size());
    std::erase_if(energies, [relative_gate](double e) { return e < relative_gate; });
    if (energies.empty()) return false;
    std::sort(energies.begin(), energies.end());
    const auto at = [&energies](double fraction) {
        // Nearest rank, without interpolation: of 21 energies, 0.10 picks index 2 and 0.95 picks
        // index 19.
        return energies[static_cast<size_t>(
            std::lround(static_cast<double>(energies.size() - 1) * fraction))];
    };
    low = lufs_of(at(0.10));
    high = lufs_of(at(0.95));
    return true;
}

// Feeds the decoded audio to libebur128 one step at a time and reads its figures after each.
class CurveMeter {
public:
    CurveMeter(ebur128_state *state, unsigned long step_frames, LoudnessCurve &curve)
        : state_(state), step_frames_(step_frames), curve_(curve) {}

    // `samples` is interleaved and `frames` counts samples per channel. False means libebur128
    // failed, and the step in progress is then left incomplete.
    bool add(const float *samples, size_t frames) {
        const size_t channels = state_->channels;
        while (frames > 0) {
            // Never crosses a step's end: with 4410-frame steps and 4000 filled, a buffer of 1024
            // is taken as 410, then 614.
            const size_t take = std::min<size_t>(frames, step_frames_ - filled_);
            if (ebur128_add_frames_float(state_, samples, take) != EBUR128_SUCCESS) return false;
            // libebur128 reports this peak for the latest add call only, so it is read after each
            // one and the step keeps the largest.
            if (!note_peak()) return false;
            filled_ += take;
            samples += take * channels;
            frames -= take;
            if (filled_ == step_frames_ && !end_step()) return false;
        }
        return true;
    }

    // The last, shorter step, if any.
    bool finish() { return filled_ == 0 || end_step(); }

    const std::vector<double> &range_blocks() const { return range_blocks_; }
    size_t frames_measured() const { return frames_measured_; }

private:
    bool note_peak() {
        for (unsigned channel = 0; channel < state_->channels; ++channel) {
            double peak = 0.0;
            if (ebur128_prev_true_peak(state_, channel, &peak) != EBUR128_SUCCESS) return false;
            step_peak_ = std::max(step_peak_, peak);
        }
        return true;
    }

    // Runs for a full step from add() and for a shorter last one from finish(). `filled_` must
    // keep its count until the range test and the frame total have used it.
    bool end_step() {
        double momentary = 0.0, short_term = 0.0;
        if (ebur128_loudness_momentary(state_, &momentary) != EBUR128_SUCCESS ||
            ebur128_loudness_shortterm(state_, &short_term) != EBUR128_SUCCESS) {
            return false;
        }
        curve_.momentary_lufs.push_back(static_cast<float>(momentary));
        curve_.short_term_lufs.push_back(static_cast<float>(short_term));
        curve_.true_peak.push_back(static_cast<float>(step_peak_));
        curve_.max_true_peak = std::max(curve_.max_true_peak, step_peak_);
        const size_t steps = curve_.short_term_lufs.size();
        // Blocks are taken at steps 30, 40, 50 and so on. A shorter last step is left out even if
        // its number fits, and the first comparison keeps the unsigned subtraction from wrapping.
        if (filled_ == step_frames_ && steps >= kShortTermSteps &&
            (steps - kShortTermSteps) % kRangeHopSteps == 0) {
            range_blocks_.push_back(short_term);
        }
        frames_measured_ += filled_;
        filled_ = 0;
        step_peak_ = 0.0;
        return true;
    }

    // Borrowed, as is the curve: both must outlive the meter.
    ebur128_state *state_;
    unsigned long step_frames_;
    LoudnessCurve &curve_;
    size_t filled_ = 0;
    double step_peak_ = 0.0;
    std::vector<double> range_blocks_;
    size_t frames_measured_ = 0;
};

// Keeps whatever was filled in before the failure, such as the format.
LoudnessCurve failed(LoudnessCurve curve, const std::string &why) {
    curve.ok = false;
    curve.error = why;
    return curve;
}

}  // namespace

LoudnessCurve measure_loudness_curve(const std::string &path) {
    LoudnessCurve curve;
    // FFmpeg prints to stderr by default; the picture's command says what failed on its own.
    av_log_set_level(AV_LOG_QUIET);
    AudioSource source;
    if (!source.open(path)) return failed(std::move(curve), source.error());
    curve.format = source.format();
    const AVChannelLayout &layout = source.layout();
    const int rate = curve.format.sample_rate;
    if (rate <= 0 || layout.nb_channels <= 0) return failed(std::move(curve), "no audio");
    LoudnessStatePtr state(ebur128_init(static_cast<unsigned>(layout.nb_channels),
                                        static_cast<unsigned long>(rate),
                                        EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                            EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));
    if (!state) return failed(std::move(curve), "the loudness meter refuses this rate or layout");
    const std::vector<int> types = loudness_channel_types(layout);
    for (size_t i = 0; i < types.size(); ++i) {
        if (ebur128_set_channel(state.get(), static_cast<unsigned>(i), types[i]) !=
            EBUR128_SUCCESS) {
            return failed(std::move(curve), "the loudness meter refuses a channel");
        }
    }

    // libebur128's own 100 ms, so that every step ends where one of its blocks does.
    const auto step_frames = static_cast<unsigned long>((rate + 5) / 10);
    CurveMeter meter(state.get(), step_frames, curve);
    // Tells a meter failure from a decoding one, so that the right error is reported below.
    bool metered = true;
    const bool decoded = source.decode([&](const float *samples, size_t frames, double) {
        metered = meter.add(samples, frames);
        return metered;
    });
    // finish() comes before the emptiness check, so audio shorter than one step still yields one
    // value.
    if (!metered || !meter.finish()) return failed(std::move(curve), "the loudness meter failed");
    if (!decoded) return failed(std::move(curve), source.error());
    if (curve.short_term_lufs.empty()) return failed(std::move(curve), "no audio decoded");

    if (ebur128_loudness_global(state.get(), &curve.integrated_lufs) != EBUR128_SUCCESS ||
        ebur128_loudness_range(state.get(), &curve.range_lu) != EBUR128_SUCCESS) {
        return failed(std::move(curve), "the loudness meter failed");
    }
    // No block passes the gate in a song under 3 s or in a silent one; the range libebur128 gave
    // is then replaced too.
    if (!range_ends(meter.range_blocks(), curve.range_low_lufs, curve.range_high_lufs)) {
        curve.range_lu = curve.range_low_lufs = curve.range_high_lufs =
            std::numeric_limits<double>::quiet_NaN();
    }
    // Counted in frames, as the last step may be short and a step is not always exactly 100 ms: at
    // 11025 Hz it has 1103 frames.
    curve.duration_s = static_cast<double>(meter.frames_measured()) / rate;
    curve.ok = true;
    return curve;
}

}  // namespace amplora::gain
