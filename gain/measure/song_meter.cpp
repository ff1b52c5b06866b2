#include "song_meter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio_source.h"
#include "channel_map.h"
#include "file_identity.h"
#include "loudness_meter.h"
#include "measure_song_sampled.h"
#include "sampling_plan.h"
#include "stratified_loudness.h"
#include "true_peak_search.h"

namespace amplora::gain {
namespace {

std::atomic<bool> decoder_log_chosen{false};

// FFmpeg prints to stderr by default; the tool's reports must stay the only output.
void quiet_decoder_log_unless_chosen() {
    if (!decoder_log_chosen.exchange(true)) av_log_set_level(AV_LOG_QUIET);
}

// A song's figures together with the meter whose blocks an album measurement combines.
class MeteredSong final : public MeasuredSong {
public:
    const SongMeasurement &result() const override { return result_; }

    SongMeasurement result_;
    // Loudness, range and sample peak over all the song's streams (the sampled mode's windows).
    std::unique_ptr<LoudnessMeter> meter_;
    // The true peak over the same streams.
    std::unique_ptr<TruePeakSearch> peaks_;
};

using SongPtr = std::unique_ptr<MeteredSong>;

std::unique_ptr<MeasuredSong> failed(SongPtr song, std::string error) {
    song->result_.ok = false;
    song->result_.error = std::move(error);
    song->meter_.reset();
    song->peaks_.reset();
    return song;
}

// Feeds decoded audio into the song's meter and true-peak search as a stream of its own; both
// are made when the first samples arrive (some streams tell their true rate or layout only
// then).
class StateFeed {
public:
    StateFeed(const AudioSource &source, MeteredSong &song, bool measures_range)
        : source_(source), song_(song), measures_range_(measures_range) {}

    bool add(const float *samples, size_t frames) {
        if (!started_ && !start()) return false;
        song_.meter_->add(samples, frames);
        if (!song_.peaks_->add(samples, frames)) return refuse("cannot measure: out of memory");
        frames_ += frames;
        return true;
    }

    const std::string &error() const { return error_; }
    size_t frames() const { return frames_; }

private:
    bool start() {
        const int rate = source_.format().sample_rate;
        const auto channels = static_cast<size_t>(source_.layout().nb_channels);
        if (rate <= 0 || channels == 0)
            return refuse("cannot measure: libebur128 refuses this rate or layout");
        if (!song_.meter_) {
            song_.meter_ = std::make_unique<LoudnessMeter>(static_cast<unsigned long>(rate),
                                                           loudness_channel_types(source_.layout()),
                                                           measures_range_);
            if (!song_.meter_->ok())
                return refuse("cannot measure: libebur128 refuses this rate or layout");
        } else if (song_.meter_->sample_rate() != static_cast<unsigned long>(rate) ||
                   song_.meter_->channels() != channels) {
            // Every stream of a song goes through one meter and one peak search.
            return refuse("cannot measure: the stream changed its rate or layout");
        }
        song_.meter_->begin_stream();
        if (!song_.peaks_) {
            song_.peaks_ = std::make_unique<TruePeakSearch>(
                static_cast<unsigned long>(rate),
                static_cast<unsigned>(source_.layout().nb_channels));
            if (!song_.peaks_->ok())
                return refuse("cannot measure: libebur128 refuses this rate or layout");
        }
        song_.peaks_->begin_stream();
        started_ = true;
        return true;
    }

    bool refuse(const char *why) {
        error_ = why;
        return false;
    }

    const AudioSource &source_;
    MeteredSong &song_;
    bool measures_range_;
    bool started_ = false;
    size_t frames_ = 0;
    std::string error_;
};

// Drops the pre-roll (the audio before the window's start, and never less than the pre-roll's
// length after the seek, wherever the container landed), then feeds the window's length.
class WindowFeed {
public:
    WindowFeed(const AudioSource &source, MeteredSong &song, double start_s,
               const SamplingPlan &plan)
        : source_(source), feed_(source, song, plan_measures_range(plan)), start_s_(start_s),
          plan_(plan) {}

    bool take(const float *samples, size_t frames, double frame_start_s) {
        const double rate = source_.format().sample_rate;
        if (feed_.frames() == 0) {
            size_t drop = 0;
            if (!std::isnan(frame_start_s) && frame_start_s < start_s_) {
                drop = static_cast<size_t>(std::ceil((start_s_ - frame_start_s) * rate));
            }
            const auto warm_frames = static_cast<size_t>(plan_.preroll_s * rate);
            if (dropped_ < warm_frames) drop = std::max(drop, warm_frames - dropped_);
            drop = std::min(drop, frames);
            dropped_ += drop;
            samples += drop * static_cast<size_t>(source_.format().channels);
            frames -= drop;
            if (frames == 0) return true;
        }
        const auto window_frames = static_cast<size_t>(plan_.window_s * rate);
        if (!feed_.add(samples, std::min(frames, window_frames - feed_.frames()))) return false;
        return feed_.frames() < window_frames;
    }

    StateFeed &feed() { return feed_; }

private:
    const AudioSource &source_;
    StateFeed feed_;
    double start_s_;
    SamplingPlan plan_;
    size_t dropped_ = 0;
};

// The figures of the meter the song holds; its lengths are already filled.
std::unique_ptr<MeasuredSong> finish(SongPtr song, const AudioSource &source) {
    song->result_.format = source.format();
    if (!song->meter_ || !song->peaks_) return failed(std::move(song), "cannot measure: no audio");
    Loudness &loudness = song->result_.loudness;
    // The search's peak is never below the samples.
    loudness.true_peak = 0.0;
    if (!combined_loudness({song->meter_.get()}, loudness) ||
        !song->peaks_->finish(loudness.true_peak)) {
        return failed(std::move(song), "cannot measure: libebur128 failed");
    }
    // An album keeps its songs' meters until it is measured, not their searches' blocks.
    song->peaks_.reset();
    song->result_.ok = true;
    return song;
}

std::unique_ptr<MeasuredSong> measure_whole(AudioSource &source, SongPtr song) {
    StateFeed feed(source, *song, true);
    const bool decoded = source.decode(
        [&feed](const float *samples, size_t frames, double) { return feed.add(samples, frames); });
    if (!feed.error().empty()) return failed(std::move(song), feed.error());
    if (!decoded) return failed(std::move(song), source.error());
    Loudness &loudness = song->result_.loudness;
    loudness.duration_s = static_cast<double>(feed.frames()) / source.format().sample_rate;
    loudness.measured_s = loudness.duration_s;
    loudness.estimated = false;
    return finish(std::move(song), source);
}

// Reads windows of the plan in parts of a song, each as a stream of its own (so that no
// pre-roll block joins the gating), and keeps each window's gating blocks for the estimate.
class WindowSampler {
public:
    WindowSampler(AudioSource &source, MeteredSong &song, const SamplingPlan &plan, int parts)
        : source_(source), song_(song), plan_(plan), parts_(parts),
          next_index_(static_cast<size_t>(parts), 0) {}

    enum class Read { kMeasured, kNoAudio, kFailed };

    // One more window in `part`. A window that lands on no audio (a run of zero bytes, a hole, a
    // seek the container refuses) is replaced by another in the same part, a few times.
    Read read(int part) {
        for (int attempt = 0; attempt < kAttemptsPerWindow; ++attempt) {
            const double start = window_start(source_.duration_s(), parts_, part,
                                              next_index_[static_cast<size_t>(part)]++, plan_);
            if (start >= silent_from_s_) continue;
            read_s_ += plan_.window_s + plan_.preroll_s;
            if (!source_.seek(std::max(0.0, start - plan_.preroll_s))) continue;
            const size_t blocks_before = song_.meter_ ? song_.meter_->gating_blocks().size() : 0;
            WindowFeed window(source_, song_, start, plan_);
            const bool decoded =
                source_.decode([&window](const float *samples, size_t frames, double start_s) {
                    return window.take(samples, frames, start_s);
                });
            if (!window.feed().error().empty()) {
                error_ = window.feed().error();
                return Read::kFailed;
            }
            if (window.feed().frames() == 0) {
                // The decode went on to the end of the stream and found nothing: no later
                // window would either (a long run of zero bytes after the song), and each
                // would read all of it again.
                silent_from_s_ = std::min(silent_from_s_, start);
                continue;
            }
            // A read that fails inside the window fails the song; one that found nothing to
            // decode only means this place holds no audio.
            if (!decoded) {
                error_ = source_.error();
                return Read::kFailed;
            }
            measured_frames_ += window.feed().frames();
            const std::vector<double> &blocks = song_.meter_->gating_blocks();
            windows_.push_back(
                {static_cast<size_t>(part),
                 std::vector<double>(blocks.begin() + static_cast<ptrdiff_t>(blocks_before),
                                     blocks.end())});
            return Read::kMeasured;
        }
        return Read::kNoAudio;
    }

    const std::vector<WindowBlocks> &windows() const { return windows_; }
    double read_s() const { return read_s_; }
    double silent_from_s() const { return silent_from_s_; }
    size_t measured_frames() const { return measured_frames_; }
    const std::string &error() const { return error_; }

private:
    static constexpr int kAttemptsPerWindow = 3;

    AudioSource &source_;
    MeteredSong &song_;
    SamplingPlan plan_;
    int parts_;
    std::vector<int> next_index_;  // per part, the next window's place
    std::vector<WindowBlocks> windows_;
    double read_s_ = 0.0;              // windows and pre-rolls asked for, in seconds of the song
    double silent_from_s_ = HUGE_VAL;  // where a decode to the end found no audio
    size_t measured_frames_ = 0;
    std::string error_;
};

// Which parts the next `count` windows go to: each to the part where one more window lowers
// the variance most, as the parts' spreads stand (Neyman's allocation, one window at a time).
std::vector<int> parts_for_more(const StratifiedLoudness &estimate,
                                const std::vector<WindowBlocks> &windows, size_t count) {
    const size_t parts = estimate.gain_of_one_more.size();
    std::vector<double> variance(parts, 0.0), n(parts, 0.0);
    for (const WindowBlocks &window : windows) n[window.part] += 1.0;
    for (size_t h = 0; h < parts; ++h)
        variance[h] = estimate.gain_of_one_more[h] * n[h] * (n[h] + 1.0);
    std::vector<int> chosen;
    for (size_t k = 0; k < count; ++k) {
        size_t best = parts;
        double best_gain = 0.0;
        for (size_t h = 0; h < parts; ++h) {
            if (n[h] == 0.0) continue;  // a part without audio
            const double gain = variance[h] / (n[h] * (n[h] + 1.0));
            if (gain > best_gain) {
                best_gain = gain;
                best = h;
            }
        }
        if (best == parts) break;
        chosen.push_back(static_cast<int>(best));
        n[best] += 1.0;
    }
    std::sort(chosen.begin(), chosen.end());  // read in the song's order
    return chosen;
}

enum class Sampled { kEstimated, kWhole, kFailed };

constexpr double kFirstShareCap = 0.25;

// The sampled estimate: the plan's windows in every part, then more where the windows disagree,
// until the interval is within the limit. `whole` when the song must be measured whole instead.
Sampled sample_song(AudioSource &source, const SamplingPlan &plan, const SampledLimits &limits,
                    MeteredSong &song, std::string &error) {
    const double duration_s = source.duration_s();
    // The first windows take half the budget, and never more than an eighth of the song: a
    // larger budget is for the songs that need it, not a longer first look at every song.
    const int parts = parts_for(duration_s, std::min(limits.budget, kFirstShareCap) / 2.0, plan);
    if (parts == 0) return Sampled::kWhole;
    WindowSampler sampler(source, song, plan, parts);
    const auto read_in = [&](const std::vector<int> &chosen) {
        for (const int part : chosen) {
            if (sampler.read(part) == WindowSampler::Read::kFailed) {
                error = sampler.error();
                return false;
            }
        }
        return true;
    };
    std::vector<int> first;
    for (int part = 0; part < parts; ++part) {
        for (int k = 0; k < plan.windows_per_part; ++k) first.push_back(part);
    }
    if (!read_in(first)) return Sampled::kFailed;

    const double window_cost_s = plan.window_s + plan.preroll_s;
    StratifiedLoudness estimate;
    for (;;) {
        if (sampler.windows().empty()) return Sampled::kWhole;
        estimate = stratified_loudness(sampler.windows(), static_cast<size_t>(parts));
        if (estimate.error_lu <= limits.error_lu) break;
        // The windows a variance falling as 1/n would need, and whether the budget holds them.
        const auto n = static_cast<double>(sampler.windows().size());
        const double ratio = estimate.error_lu / limits.error_lu;
        const double needed = std::isfinite(ratio) ? std::ceil(n * (ratio * ratio - 1.0))
                                                   : static_cast<double>(parts);
        // Of the song's audio: past a run of zero bytes the container's length means nothing.
        const double budget_s = limits.budget * std::min(duration_s, sampler.silent_from_s());
        if (sampler.read_s() + needed * window_cost_s > budget_s) return Sampled::kWhole;
        // In steps, so that the spreads the next windows follow are fresh.
        const auto step =
            static_cast<size_t>(std::max(1.0, std::min(needed, std::max(4.0, n / 4.0))));
        const std::vector<int> more = parts_for_more(estimate, sampler.windows(), step);
        if (more.empty() || !read_in(more))
            return more.empty() ? Sampled::kWhole : Sampled::kFailed;
    }
    Loudness &loudness = song.result_.loudness;
    loudness.duration_s = duration_s;
    // Parts that held no audio (a song that ends before its container says, a run of zero
    // bytes) make the container's length a guess, whatever it claims.
    std::vector<bool> heard(static_cast<size_t>(parts), false);
    for (const WindowBlocks &window : sampler.windows()) heard[window.part] = true;
    loudness.duration_estimated =
        source.duration_estimated() || std::find(heard.begin(), heard.end(), false) != heard.end();
    loudness.measured_s =
        static_cast<double>(sampler.measured_frames()) / source.format().sample_rate;
    loudness.estimated = true;
    loudness.loudness_error_lu = estimate.error_lu;
    // The parts' own weights, which the meter's pooled blocks would not give once the parts
    // hold different numbers of windows.
    song.result_.loudness.integrated_lufs = estimate.lufs;
    return Sampled::kEstimated;
}

std::unique_ptr<MeasuredSong> measure(const std::string &path, MeasureMode mode,
                                      const SamplingPlan &plan, const SampledLimits &limits) {
    quiet_decoder_log_unless_chosen();
    auto song = std::make_unique<MeteredSong>();
    AudioSource source;
    // The identity around the open is the file FFmpeg opened: a tag written later goes to this
    // file only if it is still there, unchanged.
    const std::optional<FileIdentity> before_open = identity_of_path(path);
    if (!source.open(path)) return failed(std::move(song), source.error());
    const std::optional<FileIdentity> after_open = identity_of_path(path);
    if (!before_open || before_open != after_open)
        return failed(std::move(song), "the song changed while it was opened");
    song->result_.identity = after_open;
    if (mode == MeasureMode::kFull) return measure_whole(source, std::move(song));

    source.find_true_timeline();
    // A decoder that keeps nothing between packets needs no warming: its windows are the same
    // samples without it.
    SamplingPlan read = plan;
    if (source.packets_decode_alone()) read.preroll_s = 0.0;
    std::string error;
    switch (sample_song(source, read, limits, *song, error)) {
    case Sampled::kEstimated: {
        const double lufs = song->result_.loudness.integrated_lufs;
        auto measured = finish(std::move(song), source);
        auto *metered = static_cast<MeteredSong *>(measured.get());
        if (metered->result_.ok) metered->result_.loudness.integrated_lufs = lufs;
        return measured;
    }
    case Sampled::kFailed: return failed(std::move(song), error);
    case Sampled::kWhole: break;
    }
    // Measured whole, from a fresh start: a short song, one whose windows would not narrow the
    // interval within the budget, or a stream that cannot seek.
    song->meter_.reset();
    song->peaks_.reset();
    song->result_.loudness = Loudness{};
    AudioSource again;
    if (!again.open(path)) return failed(std::move(song), again.error());
    if (identity_of_path(path) != song->result_.identity)
        return failed(std::move(song), "the song changed while it was measured");
    auto whole = measure_whole(again, std::move(song));
    auto *metered = static_cast<MeteredSong *>(whole.get());
    metered->result_.loudness.measured_whole = true;
    return whole;
}

}  // namespace

void set_decoder_log(bool verbose) {
    decoder_log_chosen = true;
    av_log_set_level(verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
}

std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode) {
    return measure(path, mode, kDefaultSamplingPlan, SampledLimits{});
}

std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode,
                                           const SampledLimits &limits) {
    return measure(path, mode, kDefaultSamplingPlan, limits);
}

std::unique_ptr<MeasuredSong> measure_song_sampled(const std::string &path,
                                                   const SamplingPlan &plan,
                                                   const SampledLimits &limits) {
    return measure(path, MeasureMode::kSampled, plan, limits);
}

SongMeasurement measure_album(const std::vector<const MeasuredSong *> &songs) {
    SongMeasurement album;
    std::vector<const LoudnessMeter *> meters;
    for (const MeasuredSong *song : songs) {
        const auto *metered = dynamic_cast<const MeteredSong *>(song);
        if (metered == nullptr || !metered->result().ok || !metered->meter_) continue;
        meters.push_back(metered->meter_.get());
        const Loudness &loudness = metered->result().loudness;
        album.loudness.duration_s += loudness.duration_s;
        album.loudness.measured_s += loudness.measured_s;
        album.loudness.estimated = album.loudness.estimated || loudness.estimated;
        album.loudness.true_peak = std::max(album.loudness.true_peak, loudness.true_peak);
    }
    if (meters.empty()) {
        album.error = "no song measured";
        return album;
    }
    if (!combined_loudness(meters, album.loudness)) {
        album.error = "cannot measure: libebur128 failed";
        return album;
    }
    album.ok = true;
    return album;
}

}  // namespace amplora::gain
