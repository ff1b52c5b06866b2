#include "loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#if defined(__SSE2_MATH__) || defined(__x86_64__)
#include <xmmintrin.h>
#define AMPLORA_FLUSH_TO_ZERO_BY_CPU 1
#endif

namespace amplora::gain {
namespace {

// libebur128's limits on a state.
constexpr unsigned long kLowestRate = 16;
constexpr unsigned long kHighestRate = 2822400;
constexpr size_t kMostChannels = 64;

// Blocks quieter than -70 LUFS never count, as in libebur128 (its first histogram boundary).
const double kAbsoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
const double kRelativeGateFactor = std::pow(10.0, -10.0 / 10.0);
const double kRangeGateFactor = std::pow(10.0, -20.0 / 10.0);

double loudness_of(double energy) { return 10 * (std::log(energy) / std::log(10.0)) - 0.691; }

// Results that would be subnormal are flushed to zero while the filter runs, as libebur128
// runs it: the same values, and a filter decaying into silence never crawls through
// subnormal arithmetic.
class FlushToZero {
public:
#ifdef AMPLORA_FLUSH_TO_ZERO_BY_CPU
    FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON); }
    ~FlushToZero() { _mm_setcsr(saved_); }

private:
    unsigned int saved_;
#endif
public:
    FlushToZero(const FlushToZero &) = delete;
    FlushToZero &operator=(const FlushToZero &) = delete;
};

#ifdef AMPLORA_FLUSH_TO_ZERO_BY_CPU
void flush_memory(std::array<double, 5> &) {}
#else
// Without the CPU's flush, libebur128 flushes the memory after each piece.
void flush_memory(std::array<double, 5> &memory) {
    for (size_t k = 1; k < memory.size(); ++k) {
        if (std::fabs(memory[k]) < DBL_MIN) memory[k] = 0.0;
    }
}
#endif

// The channel types the measurement gives (loudness_channel_types), and a mono channel
// counted twice.
bool taken(int type) {
    return (type >= EBUR128_UNUSED && type <= EBUR128_RIGHT_SURROUND) || type == EBUR128_DUAL_MONO;
}

double weight_of(int type) {
    if (type == EBUR128_LEFT_SURROUND || type == EBUR128_RIGHT_SURROUND) return 1.41;
    return type == EBUR128_DUAL_MONO ? 2.0 : 1.0;
}

}  // namespace

LoudnessMeter::LoudnessMeter(unsigned long sample_rate, const std::vector<int> &channel_types,
                             bool measures_range)
    : sample_rate_(sample_rate), channels_(channel_types.size()), measures_range_(measures_range) {
    if (sample_rate < kLowestRate || sample_rate > kHighestRate || channels_ == 0 ||
        channels_ > kMostChannels) {
        return;
    }
    for (size_t c = 0; c < channels_; ++c) {
        const int type = channel_types[c];
        if (!taken(type) || (type == EBUR128_DUAL_MONO && (channels_ != 1 || c != 0))) return;
        measured_.push_back(type != EBUR128_UNUSED);
        weight_.push_back(weight_of(type));
    }
    memory_.assign(channels_, {});
    chunk_frames_ = (sample_rate + 5) / 10;

    // libebur128's coefficients, computed as it computes them: a high shelf and a high pass,
    // multiplied into one filter of the fourth order.
    const double pi = std::numbers::pi;
    double f0 = 1681.974450955533;
    const double gain_db = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan(pi * f0 / static_cast<double>(sample_rate));
    const double vh = std::pow(10.0, gain_db / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const std::array<double, 3> pb = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                                      (vh - vb * k / q + k * k) / a0};
    const std::array<double, 3> pa = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(pi * f0 / static_cast<double>(sample_rate));
    const std::array<double, 3> rb = {1.0, -2.0, 1.0};
    const std::array<double, 3> ra = {1.0, 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k),
                                      (1.0 - k / q + k * k) / (1.0 + k / q + k * k)};
    b_ = {pb[0] * rb[0], pb[0] * rb[1] + pb[1] * rb[0],
          pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0], pb[1] * rb[2] + pb[2] * rb[1],
          pb[2] * rb[2]};
    a_ = {pa[0] * ra[0], pa[0] * ra[1] + pa[1] * ra[0],
          pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0], pa[1] * ra[2] + pa[2] * ra[1],
          pa[2] * ra[2]};
    ok_ = true;
}

void LoudnessMeter::begin_stream() {
    for (auto &memory : memory_) memory.fill(0.0);
    chunk_energy_ = 0.0;
    chunk_filled_ = 0;
    recent_.fill(0.0);
    chunks_ = 0;
}

void LoudnessMeter::add(const float *samples, size_t frames) {
    if (!ok_) return;
    const FlushToZero flush;
    // In pieces that end where the 100 ms chunks end.
    while (frames > 0) {
        const size_t piece = std::min(frames, chunk_frames_ - chunk_filled_);
        filter_piece(samples, piece);
        samples += piece * channels_;
        frames -= piece;
        chunk_filled_ += piece;
        if (chunk_filled_ == chunk_frames_) close_chunk();
    }
}

// Channel by channel, each through a filter memory of its own. The sum of each step is ordered
// so that only one product lies on the chain from one output to the next.
void LoudnessMeter::filter_piece(const float *samples, size_t frames) {
    float peak = static_cast<float>(sample_peak_);
    for (size_t i = 0; i < frames * channels_; ++i) peak = std::max(peak, std::fabs(samples[i]));
    sample_peak_ = peak;
    for (size_t c = 0; c < channels_; ++c) {
        if (!measured_[c]) continue;
        std::array<double, 5> &v = memory_[c];
        double v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4];
        double sum = 0.0;
        const float *in = samples + c;
        for (size_t i = 0; i < frames; ++i, in += channels_) {
            const double v0 =
                (static_cast<double>(*in) - a_[4] * v4 - a_[3] * v3 - a_[2] * v2) - a_[1] * v1;
            const double out = b_[0] * v0 + b_[1] * v1 + b_[2] * v2 + b_[3] * v3 + b_[4] * v4;
            sum += out * out;
            v4 = v3;
            v3 = v2;
            v2 = v1;
            v1 = v0;
        }
        v = {0.0, v1, v2, v3, v4};
        flush_memory(v);
        chunk_energy_ += sum * weight_[c];
    }
}

void LoudnessMeter::close_chunk() {
    recent_[chunks_ % kShortTermChunks] = chunk_energy_;
    ++chunks_;
    chunk_energy_ = 0.0;
    chunk_filled_ = 0;
    // A gating block ends every 100 ms from 400 ms on; a short-term block every second from
    // 3 s on.
    if (chunks_ >= kGatingChunks) {
        const double energy = energy_of_last(kGatingChunks);
        if (energy >= kAbsoluteGate) gating_blocks_.push_back(energy);
    }
    if (measures_range_ && chunks_ >= kShortTermChunks && (chunks_ - kShortTermChunks) % 10 == 0) {
        const double energy = energy_of_last(kShortTermChunks);
        if (energy >= kAbsoluteGate) short_term_blocks_.push_back(energy);
    }
}

double LoudnessMeter::energy_of_last(size_t chunks) const {
    double sum = 0.0;
    for (size_t k = 1; k <= chunks; ++k) sum += recent_[(chunks_ - k) % kShortTermChunks];
    return sum / static_cast<double>(chunks * chunk_frames_);
}

bool combined_loudness(const std::vector<const LoudnessMeter *> &meters, Loudness &out) {
    if (meters.empty()) return false;
    size_t count = 0;
    double sum = 0.0;
    bool ranged = true;
    out.sample_peak = 0.0;
    for (const LoudnessMeter *meter : meters) {
        for (const double energy : meter->gating_blocks()) sum += energy;
        count += meter->gating_blocks().size();
        ranged = ranged && meter->measures_range();
        out.sample_peak = std::max(out.sample_peak, meter->sample_peak());
    }
    out.integrated_lufs = -HUGE_VAL;
    if (count > 0) {
        const double relative_gate = sum / static_cast<double>(count) * kRelativeGateFactor;
        size_t gated_count = 0;
        double gated = 0.0;
        for (const LoudnessMeter *meter : meters) {
            for (const double energy : meter->gating_blocks()) {
                if (energy >= relative_gate) {
                    ++gated_count;
                    gated += energy;
                }
            }
        }
        if (gated_count > 0)
            out.integrated_lufs = loudness_of(gated / static_cast<double>(gated_count));
    }
    if (!ranged) {
        out.range_lu = std::nan("");
        return true;
    }
    // The range: the 10th to the 95th percentile of the short-term blocks no quieter than 20 LU
    // below their mean, ranked and summed as libebur128 ranks and sums them.
    std::vector<double> blocks;
    for (const LoudnessMeter *meter : meters) {
        blocks.insert(blocks.end(), meter->short_term_blocks().begin(),
                      meter->short_term_blocks().end());
    }
    out.range_lu = 0.0;
    if (blocks.empty()) return true;
    std::sort(blocks.begin(), blocks.end());
    double power = 0.0;
    for (const double energy : blocks) power += energy;
    power /= static_cast<double>(blocks.size());
    const double gate = kRangeGateFactor * power;
    const auto first = std::lower_bound(blocks.begin(), blocks.end(), gate);
    const auto kept = static_cast<size_t>(blocks.end() - first);
    if (kept == 0) return true;
    // The percentiles' places rounded as libebur128 rounds them, so that both pick one block.
    const auto place = [kept](double percentile) {
        const double at = static_cast<double>(kept - 1) * percentile;
        return static_cast<ptrdiff_t>(at + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    };
    const double high = first[place(0.95)];
    const double low = first[place(0.1)];
    out.range_lu = loudness_of(high) - loudness_of(low);
    return true;
}

}  // namespace amplora::gain
