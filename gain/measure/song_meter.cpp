#include "song_meter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "audio_source.h"
#include "channel_map.h"
#include "file_identity.h"
#include "loudness_meter.h"
#include "sampling_plan.h"
#include "song_meter_tuning.h"
#include "true_peak_search.h"

namespace amplora_gain {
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

enum class WindowsRead { measured, cannot_seek, failed };

// Reads each window as a stream of its own, so that no pre-roll block joins the gating.
WindowsRead read_windows(AudioSource &source, const std::vector<double> &starts,
                         const SamplingPlan &plan, MeteredSong &song, std::string &error) {
    size_t measured_frames = 0;
    size_t windows = 0;
    for (const double start : starts) {
        if (!source.seek(std::max(0.0, start - plan.preroll_s))) return WindowsRead::cannot_seek;
        WindowFeed window(source, song, start, plan);
        const bool decoded =
            source.decode([&window](const float *samples, size_t frames, double start_s) {
                return window.take(samples, frames, start_s);
            });
        if (!window.feed().error().empty() || !decoded) {
            error = window.feed().error().empty() ? source.error() : window.feed().error();
            return WindowsRead::failed;
        }
        // A window past an end the container estimated long holds nothing.
        if (window.feed().frames() == 0) continue;
        measured_frames += window.feed().frames();
        ++windows;
    }
    if (windows == 0) return WindowsRead::cannot_seek;
    Loudness &loudness = song.result_.loudness;
    loudness.duration_s = source.duration_s();
    loudness.measured_s = static_cast<double>(measured_frames) / source.format().sample_rate;
    loudness.estimated = true;
    return WindowsRead::measured;
}

std::unique_ptr<MeasuredSong> measure(const std::string &path, MeasureMode mode,
                                      const SamplingPlan &plan) {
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
    if (mode == MeasureMode::full) return measure_whole(source, std::move(song));

    const std::vector<double> starts = window_starts(source.duration_s(), plan);
    if (starts.empty()) return measure_whole(source, std::move(song));
    // A decoder that keeps nothing between packets needs no warming: its windows are the same
    // samples without it.
    SamplingPlan read = plan;
    if (source.packets_decode_alone()) read.preroll_s = 0.0;
    std::string error;
    switch (read_windows(source, starts, read, *song, error)) {
    case WindowsRead::measured: return finish(std::move(song), source);
    case WindowsRead::failed: return failed(std::move(song), error);
    case WindowsRead::cannot_seek: break;
    }
    // A stream that cannot seek is measured whole, from a fresh start.
    song->meter_.reset();
    song->peaks_.reset();
    AudioSource again;
    if (!again.open(path)) return failed(std::move(song), again.error());
    if (identity_of_path(path) != song->result_.identity)
        return failed(std::move(song), "the song changed while it was measured");
    return measure_whole(again, std::move(song));
}

}  // namespace

void set_decoder_log(bool verbose) {
    decoder_log_chosen = true;
    av_log_set_level(verbose ? AV_LOG_WARNING : AV_LOG_QUIET);
}

std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode) {
    return measure(path, mode, kDefaultSamplingPlan);
}

std::unique_ptr<MeasuredSong> measure_song_sampled(const std::string &path,
                                                   const SamplingPlan &plan) {
    return measure(path, MeasureMode::sampled, plan);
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

}  // namespace amplora_gain
