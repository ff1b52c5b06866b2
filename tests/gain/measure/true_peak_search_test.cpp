// The true-peak search against libebur128 fed every sample: the same value to the last bit, on
// signals whose peak lies late, early, between samples, in one channel of six, at the rates
// where the interpolator differs, in pieces of any size, and over several streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "loudness_state_ptr.h"
#include "true_peak_interpolator.h"
#include "true_peak_search.h"

namespace {

using amplora::gain::LoudnessStatePtr;
using amplora::gain::TruePeakSearch;

constexpr double kPi = 3.14159265358979323846;

struct Signal {
    std::string name;
    unsigned long rate;
    unsigned channels;
    std::vector<float> samples;  // interleaved
};

// Chords under a slow swell, with noise hits; the loudest passage comes last, so that blocks
// which looked promising early are ruled out only then.
Signal crescendo(unsigned long rate, unsigned channels, double seconds) {
    Signal signal{"crescendo", rate, channels, {}};
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> hit(-1.0F, 1.0F);
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(rate);
        const double swell = 0.2 + 0.7 * t / seconds;
        const double beat = std::exp(-20.0 * std::fmod(t, 0.5));
        for (unsigned c = 0; c < channels; ++c) {
            const double tone = 0.5 * std::sin(2 * kPi * (220.0 + 55.0 * c) * t) +
                                0.3 * std::sin(2 * kPi * 3520.0 * t + c);
            signal.samples.push_back(
                static_cast<float>(swell * (0.7 * tone + 0.3 * beat * hit(noise))));
        }
    }
    return signal;
}

// Noise driven hard into clipping: nearly every block may hold the peak.
Signal clipped(unsigned long rate, unsigned channels, double seconds) {
    Signal signal{"clipped", rate, channels, {}};
    std::mt19937 noise(11);
    std::normal_distribution<float> sample(0.0F, 1.0F);
    const auto count = static_cast<size_t>(seconds * static_cast<double>(rate)) * channels;
    for (size_t i = 0; i < count; ++i) {
        signal.samples.push_back(std::clamp(sample(noise), -0.95F, 0.95F));
    }
    return signal;
}

// A quarter-rate sine at 45 degrees, sampled away from its crests, in one channel of six; a
// louder click early in another channel stays below its interpolated crest.
Signal between_samples(unsigned long rate, double seconds) {
    Signal signal{"between_samples", rate, 6, {}};
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    signal.samples.assign(frames * 6, 0.0F);
    for (size_t i = 0; i < frames; ++i) {
        signal.samples[i * 6 + 4] = static_cast<float>(0.5 * std::sin(kPi / 2 * i + kPi / 4));
    }
    signal.samples[100 * 6 + 1] = 0.52F;
    return signal;
}

// Random signs at half scale after a louder click in silence: some runs of signs take the
// interpolator to nearly its full gain, above the click, though every sample is below it.
Signal signs_after_a_click(unsigned long rate, double seconds) {
    Signal signal{"signs_after_a_click", rate, 1, {}};
    std::mt19937 coin(3);
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    signal.samples.assign(1000, 0.0F);
    signal.samples[500] = 0.85F;
    for (size_t i = 1000; i < frames; ++i) {
        signal.samples.push_back((coin() & 1U) != 0 ? 0.5F : -0.5F);
    }
    return signal;
}

double every_sample_peak(const Signal &signal, const std::vector<size_t> &stream_starts) {
    double peak = 0.0;
    const size_t frames = signal.samples.size() / signal.channels;
    for (size_t s = 0; s < stream_starts.size(); ++s) {
        const size_t end = s + 1 < stream_starts.size() ? stream_starts[s + 1] : frames;
        LoudnessStatePtr state(ebur128_init(signal.channels, signal.rate, EBUR128_MODE_TRUE_PEAK));
        EXPECT_EQ(ebur128_add_frames_float(
                      state.get(), signal.samples.data() + stream_starts[s] * signal.channels,
                      end - stream_starts[s]),
                  EBUR128_SUCCESS);
        for (unsigned c = 0; c < signal.channels; ++c) {
            double channel_peak = 0.0;
            EXPECT_EQ(ebur128_true_peak(state.get(), c, &channel_peak), EBUR128_SUCCESS);
            peak = std::max(peak, channel_peak);
        }
    }
    return peak;
}

// Adds the signal in pieces of `piece` frames (the last ones of varying size), starting a new
// stream at each of `stream_starts`.
double searched_peak(const Signal &signal, size_t piece, const std::vector<size_t> &stream_starts) {
    TruePeakSearch search(signal.rate, signal.channels);
    EXPECT_TRUE(search.ok());
    const size_t frames = signal.samples.size() / signal.channels;
    size_t next_stream = 0;
    size_t at = 0;
    while (at < frames) {
        size_t end = std::min(frames, at + piece + at % 7);
        if (next_stream < stream_starts.size() && stream_starts[next_stream] == at) {
            search.begin_stream();
            ++next_stream;
        }
        if (next_stream < stream_starts.size()) end = std::min(end, stream_starts[next_stream]);
        EXPECT_TRUE(search.add(signal.samples.data() + at * signal.channels, end - at));
        at = end;
    }
    double peak = -1.0;
    EXPECT_TRUE(search.finish(peak));
    return peak;
}

// The signal is made by the test that runs the case: every test runs in a process of its own,
// and a list of made signals would be made again in each of them.
struct SearchCase {
    std::string signal_name;  // the signal's name, rate and channels, e.g. "crescendo_44100Hz_2ch"
    std::function<Signal()> make;
    size_t piece;
    std::vector<size_t> stream_starts;
};

std::string case_name(const SearchCase &c) {
    return c.signal_name + "_pieces" + std::to_string(c.piece) + "_" +
           std::to_string(c.stream_starts.size()) + "streams";
}

class SearchedTruePeak : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchedTruePeak, IsExactlyWhatEverySampleGives) {
    const SearchCase &c = GetParam();
    const Signal signal = c.make();
    ASSERT_EQ(c.signal_name, signal.name + "_" + std::to_string(signal.rate) + "Hz_" +
                                 std::to_string(signal.channels) + "ch");
    const double expected = every_sample_peak(signal, c.stream_starts);
    EXPECT_EQ(searched_peak(signal, c.piece, c.stream_starts), expected);
    EXPECT_GT(expected, 0.0);
}

Signal shortened(Signal signal, size_t frames) {
    signal.samples.resize(frames * signal.channels);
    signal.name += std::to_string(frames);
    return signal;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SearchedTruePeak,
    testing::Values(
        SearchCase{"crescendo_44100Hz_2ch", [] { return crescendo(44100, 2, 30.0); }, 1152, {0}},
        SearchCase{"crescendo_48000Hz_1ch", [] { return crescendo(48000, 1, 20.0); }, 37, {0}},
        SearchCase{"crescendo_8000Hz_2ch", [] { return crescendo(8000, 2, 20.0); }, 4096, {0}},
        SearchCase{"crescendo_96000Hz_2ch", [] { return crescendo(96000, 2, 10.0); }, 1024, {0}},
        SearchCase{"crescendo_192000Hz_2ch", [] { return crescendo(192000, 2, 4.0); }, 1024, {0}},
        SearchCase{"clipped_44100Hz_2ch", [] { return clipped(44100, 2, 30.0); }, 1152, {0}},
        SearchCase{
            "between_samples_48000Hz_6ch", [] { return between_samples(48000, 2.0); }, 960, {0}},
        SearchCase{"signs_after_a_click_44100Hz_1ch",
                   [] { return signs_after_a_click(44100, 3.0); },
                   4096,
                   {0}},
        SearchCase{"crescendo_44100Hz_2ch",
                   [] { return crescendo(44100, 2, 30.0); },
                   2048,
                   {0, 5000, 300000, 300010, 900000}},
        SearchCase{"crescendo5_44100Hz_2ch",
                   [] { return shortened(crescendo(44100, 2, 1.0), 5); },
                   1,
                   {0}},
        SearchCase{"crescendo512_44100Hz_2ch",
                   [] { return shortened(crescendo(44100, 2, 1.0), 512); },
                   512,
                   {0}},
        SearchCase{"clipped513_44100Hz_2ch",
                   [] { return shortened(clipped(44100, 2, 1.0), 513); },
                   100,
                   {0, 300}}),
    [](const testing::TestParamInfo<SearchCase> &info) { return case_name(info.param); });

TEST(TruePeakInterpolator, GivesEachBlockTheOutputsOfLibebur128FedEverySample) {
    // Every block of a clipped signal at each interpolation factor (4x, 2x, none), against a
    // libebur128 state fed the whole signal: the block's largest output, to the last bit.
    for (const unsigned long rate : {44100UL, 88200UL, 176400UL, 192000UL}) {
        const Signal signal = clipped(rate, 2, 0.5);
        const amplora::gain::TruePeakInterpolator interpolator(rate);
        const size_t history = interpolator.memory_frames();
        std::vector<float> padded(history * 2, 0.0F);
        padded.insert(padded.end(), signal.samples.begin(), signal.samples.end());
        LoudnessStatePtr state(ebur128_init(2, rate, EBUR128_MODE_TRUE_PEAK));
        amplora::gain::TruePeakInterpolator::Scratch scratch;
        const size_t frames = signal.samples.size() / 2;
        for (size_t at = 0; at < frames; at += 700) {
            const size_t block = std::min<size_t>(700, frames - at);
            ASSERT_EQ(ebur128_add_frames_float(state.get(), signal.samples.data() + at * 2, block),
                      EBUR128_SUCCESS);
            for (unsigned c = 0; c < 2; ++c) {
                double expected = 0.0, samples_peak = 0.0;
                ASSERT_EQ(ebur128_prev_true_peak(state.get(), c, &expected), EBUR128_SUCCESS);
                ASSERT_EQ(ebur128_prev_sample_peak(state.get(), c, &samples_peak), EBUR128_SUCCESS);
                const double peak =
                    interpolator.peak(padded.data() + at * 2 + c, block, 2, scratch);
                EXPECT_EQ(std::max(peak, samples_peak), std::max(expected, samples_peak))
                    << rate << " Hz, frame " << at << ", channel " << c;
                // The block's bound holds its outputs, within the gain's.
                const double bound =
                    interpolator.bound(padded.data() + at * 2 + c, block, 2, scratch);
                EXPECT_LE(peak, bound) << rate << " Hz, frame " << at;
                EXPECT_LE(bound, interpolator.gain() * 0.95) << rate << " Hz";
            }
        }
        EXPECT_EQ(interpolator.interpolates(), rate < 192000);
    }
}

TEST(TruePeakInterpolator, BoundsAudioThatDoesNotSwingCloseToItsSamples) {
    // A clipped master's flat top, and a slow rise: their outputs stay near the samples, where
    // the gain alone would allow 1.86 times the largest.
    const amplora::gain::TruePeakInterpolator interpolator(48000);
    amplora::gain::TruePeakInterpolator::Scratch scratch;
    const size_t history = interpolator.memory_frames();
    std::vector<float> flat(history + 512, 1.0F), rise;
    for (size_t i = 0; i < history + 512; ++i) rise.push_back(0.5F + 0.0005F * i);
    for (const auto &[what, samples] : {std::pair{"flat", flat}, std::pair{"rise", rise}}) {
        const double bound = interpolator.bound(samples.data(), 512, 1, scratch);
        EXPECT_LE(interpolator.peak(samples.data(), 512, 1, scratch), bound) << what;
        EXPECT_LT(bound, 1.01 * samples.back()) << what;
    }
    EXPECT_GT(interpolator.gain(), 1.8);
}

TEST(SearchedTruePeak, OfSilenceIsZero) {
    TruePeakSearch search(44100, 2);
    const std::vector<float> silence(2 * 44100, 0.0F);
    ASSERT_TRUE(search.add(silence.data(), 44100));
    double peak = -1.0;
    ASSERT_TRUE(search.finish(peak));
    EXPECT_EQ(peak, 0.0);
}

}  // namespace
