// The one-pass meter against libebur128 fed the same buffers: integrated loudness, range and
// sample peak, at every rate from 8 to 192 kHz, mono to 7.1 (two channels of each surround type),
// in buffers of any size, over several streams and several songs together, and on every fixture
// as FFmpeg decodes it.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <random>
#include <string>
#include <vector>

#include "audio_source.h"
#include "channel_map.h"
#include "gain_fixture.h"
#include "loudness_meter.h"
#include "loudness_state_ptr.h"

namespace {

using amplora::gain::LoudnessMeter;
using amplora::gain::LoudnessStatePtr;

// These tests give identical samples to libebur128 and to LoudnessMeter and require the same
// figures from both. Reference holds the libebur128 side, with one state for each stream; feed
// hands every buffer to both sides, and expect_same combines the states and the meters and
// compares the results. A stream has to be begun on the reference before feed is called. The
// signals come from tune, which is seeded and so repeatable, or from decoded fixtures.
constexpr double kPi = 3.14159265358979323846;
// Both sum the same squares in another order: the figures may differ in the last bits only.
constexpr double kSameLu = 1e-6;

// LFE maps to the unused type, so it adds nothing to the loudness, yet expect_same still includes
// its sample peak.
const int L = EBUR128_LEFT, R = EBUR128_RIGHT, C = EBUR128_CENTER, LFE = EBUR128_UNUSED,
          LS = EBUR128_LEFT_SURROUND, RS = EBUR128_RIGHT_SURROUND;

// What libebur128 and the meter say of the same audio.
struct Reference {
    // The states stay owned here; raw() lends out pointers that are valid only as long as this
    // object keeps them.
    std::vector<LoudnessStatePtr> states;  // one per stream
    std::vector<int> types;
    unsigned long rate = 0;

    // Needs types and rate set first. A new state starts with empty filters and blocks, so nothing
    // carries over from the stream before.
    void begin_stream() {
        states.emplace_back(
            ebur128_init(static_cast<unsigned>(types.size()), rate,
                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK));
        ASSERT_TRUE(states.back());
        for (size_t c = 0; c < types.size(); ++c) {
            // Types are set explicitly because the library's default map would leave the last two
            // channels of 7.1 unused.
            ASSERT_EQ(ebur128_set_channel(states.back().get(), static_cast<unsigned>(c), types[c]),
                      EBUR128_SUCCESS);
        }
    }
    // Samples go to the newest state, so begin_stream must have run at least once. The count is in
    // frames, not single samples.
    void add(const float *samples, size_t frames) {
        ASSERT_EQ(ebur128_add_frames_float(states.back().get(), samples, frames), EBUR128_SUCCESS);
    }
    std::vector<ebur128_state *> raw() const {
        std::vector<ebur128_state *> out;
        for (const LoudnessStatePtr &state : states) out.push_back(state.get());
        return out;
    }
};

// The states come by value because the library's "multiple" calls take a pointer to non-const
// state pointers.
void expect_same(std::vector<ebur128_state *> states,
                 const std::vector<const LoudnessMeter *> &meters, const std::string &what) {
    double integrated = 0.0, range = 0.0, sample_peak = 0.0;
    // This gates the blocks of all the states together, which is not the same as averaging one
    // loudness per state.
    ASSERT_EQ(ebur128_loudness_global_multiple(states.data(), states.size(), &integrated),
              EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_range_multiple(states.data(), states.size(), &range),
              EBUR128_SUCCESS);
    for (ebur128_state *state : states) {
        for (unsigned c = 0; c < state->channels; ++c) {
            double peak = 0.0;
            ASSERT_EQ(ebur128_sample_peak(state, c, &peak), EBUR128_SUCCESS);
            sample_peak = std::max(sample_peak, peak);
        }
    }
    amplora::gain::Loudness measured;
    ASSERT_TRUE(amplora::gain::combined_loudness(meters, measured)) << what;
    // Minus infinity is the answer when no block passes the gate. Subtracting two equal infinities
    // gives NaN, which no tolerance accepts, so this case needs plain equality.
    if (std::isinf(integrated)) {
        EXPECT_EQ(measured.integrated_lufs, integrated) << what;
    } else {
        EXPECT_NEAR(measured.integrated_lufs, integrated, kSameLu) << what;
    }
    EXPECT_NEAR(measured.range_lu, range, kSameLu) << what;
    // A maximum does not depend on the order of the work, unlike a sum, so it must match exactly.
    EXPECT_EQ(measured.sample_peak, sample_peak) << what;
}

// A tune under a swell with a quiet bridge and noise hits, each channel its own pitch and
// level, so that the gates, the range and every channel's weight matter.
std::vector<float> tune(unsigned long rate, size_t channels, double seconds, unsigned seed) {
    // The same seed and arguments give the same samples. Zero seconds gives an empty vector.
    std::mt19937 noise(seed);
    std::uniform_real_distribution<float> hit(-1.0F, 1.0F);
    const auto frames = static_cast<size_t>(seconds * static_cast<double>(rate));
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(rate);
        // The bridge spans 40 to 60 percent of the length. At 7.3 s it begins at 2.92 s, where the
        // level drops from about 0.33 to 0.02, some 24 dB.
        const double level = t > 0.4 * seconds && t < 0.6 * seconds ? 0.02 : 0.1 + 0.08 * t;
        // A hit restarts every 0.4 s and has decayed to about e^-6, or 0.0025, by the next one.
        const double beat = std::exp(-15.0 * std::fmod(t, 0.4));
        for (size_t c = 0; c < channels; ++c) {
            // With seed 1 the first two channels get 113 and 223 Hz; the divisor below scales them
            // by 1 and 1/2, so swapped or wrongly weighted channels change the result.
            const double pitch = 110.0 * static_cast<double>(c + 1) + 3.0 * seed;
            samples[i * channels + c] = static_cast<float>(
                level * (std::sin(2 * kPi * pitch * t) + 0.5 * beat * hit(noise)) /
                static_cast<double>(c % 3 + 1));
        }
    }
    return samples;
}

// Feeds `samples` to both in buffers of uneven sizes, some across a 100 ms block's end.
void feed(Reference &reference, LoudnessMeter &meter, const std::vector<float> &samples) {
    const size_t channels = reference.types.size();
    // At 8 kHz a 100 ms block is 800 frames, so the first buffer already crosses its end. At 192
    // kHz it is 19200 frames, and the tenth buffer crosses it, going from 18181 to 19205.
    const size_t sizes[] = {1152, 1024, 37, 4096, 1, 2048, 480, 8191};
    size_t at = 0;
    for (size_t k = 0; at < samples.size() / channels; ++k) {
        // The last buffer is cut to the frames that remain, and empty input never enters the loop.
        const size_t frames = std::min(sizes[k % std::size(sizes)], samples.size() / channels - at);
        reference.add(samples.data() + at * channels, frames);
        meter.add(samples.data() + at * channels, frames);
        at += frames;
    }
}

struct Layout {
    const char *name;
    std::vector<int> types;
};

TEST(LoudnessMeter, EqualsLibebur128AtEveryRateAndLayout) {
    const Layout stereo{"stereo", {L, R}};
    const Layout others[] = {
        {"mono", {C}},
        {"5.1", {L, R, C, LFE, LS, RS}},
        {"7.1", {L, R, C, LFE, LS, RS, LS, RS}},
        {"2.1 as centre", {L, R, C}},
    };
    struct Case {
        unsigned long rate;
        Layout layout;
    };
    // Stereo runs at all eleven rates and the four other layouts at four rates each, 27 cases in
    // all.
    std::vector<Case> cases;
    for (const unsigned long rate : {8000UL, 11025UL, 16000UL, 22050UL, 32000UL, 44100UL, 48000UL,
                                     88200UL, 96000UL, 176400UL, 192000UL}) {
        cases.push_back({rate, stereo});
    }
    for (const unsigned long rate : {8000UL, 44100UL, 96000UL, 192000UL}) {
        for (const Layout &layout : others) cases.push_back({rate, layout});
    }
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.rate) + " Hz " + c.layout.name;
        Reference reference{{}, c.layout.types, c.rate};
        reference.begin_stream();
        LoudnessMeter meter(c.rate, c.layout.types, true);
        ASSERT_TRUE(meter.ok()) << what;
        // At 7.3 s the tune fills several of the 3 s windows from which the range is taken.
        feed(reference, meter, tune(c.rate, c.layout.types.size(), 7.3, 1));
        expect_same(reference.raw(), {&meter}, what);
    }
}

TEST(LoudnessMeter, EqualsLibebur128OverSeveralStreamsAndSongs) {
    // Streams: the windows of the sampled mode, each after silence as a fresh state takes it.
    // Songs: an album, whose gates and range take every song's blocks together.
    const std::vector<int> types = {L, R};
    std::vector<LoudnessMeter> meters;
    std::vector<ebur128_state *> states;
    std::vector<Reference> references;
    references.reserve(3);
    for (unsigned song = 0; song < 3; ++song) {
        references.push_back(Reference{{}, types, 44100});
        // The vector may move its meters as it grows, so pointers to them are used at once inside
        // the loop and taken afresh for the album after it.
        meters.emplace_back(44100, types, true);
        for (unsigned stream = 0; stream < 3; ++stream) {
            references.back().begin_stream();
            meters.back().begin_stream();
            // Each stream has its own length and seed: song 0 has 3.5, 4.2 and 4.9 s with seeds 0
            // to 2, song 2 has 5.5, 6.2 and 6.9 s with seeds 20 to 22.
            feed(references.back(), meters.back(),
                 tune(44100, 2, 3.5 + song + 0.7 * stream, song * 10 + stream));
        }
        for (ebur128_state *state : references.back().raw()) states.push_back(state);
        expect_same(references.back().raw(), {&meters.back()}, "song " + std::to_string(song));
    }
    expect_same(states, {&meters[0], &meters[1], &meters[2]}, "the album");
}

TEST(LoudnessMeter, SaysWhatLibebur128SaysOfSilenceAndOfAudioTooShortForABlock) {
    const std::vector<int> types = {L, R};
    // 0.35 s is shorter than one 400 ms gating block. 2 s fills such blocks but not one 3 s
    // window, so there is a loudness to compare but no range.
    for (const double seconds : {0.0, 0.35, 2.0}) {
        for (const bool silent : {true, false}) {
            const std::string what = std::to_string(seconds) + " s" + (silent ? ", silent" : "");
            Reference reference{{}, types, 48000};
            reference.begin_stream();
            LoudnessMeter meter(48000, types, true);
            std::vector<float> samples = tune(48000, 2, seconds, 3);
            if (silent) std::fill(samples.begin(), samples.end(), 0.0F);
            feed(reference, meter, samples);
            expect_same(reference.raw(), {&meter}, what);
        }
    }
}

TEST(LoudnessMeter, RefusesWhatLibebur128Refuses) {
    // The rates lie just outside libebur128's limits of 16 and 2822400 Hz, and the channel counts
    // just outside 1 to 64.
    EXPECT_FALSE(LoudnessMeter(15, {L}, true).ok());
    EXPECT_FALSE(LoudnessMeter(2822401, {L}, true).ok());
    EXPECT_FALSE(LoudnessMeter(48000, {}, true).ok());
    EXPECT_FALSE(LoudnessMeter(48000, std::vector<int>(65, C), true).ok());
    // Dual mono counts a single channel twice, so it is accepted for a one-channel stream and
    // refused beside another channel.
    EXPECT_FALSE(LoudnessMeter(48000, {L, EBUR128_DUAL_MONO}, true).ok());
    EXPECT_TRUE(LoudnessMeter(48000, {EBUR128_DUAL_MONO}, true).ok());
}

// Every fixture's audio as the measurement decodes it, fed to both.
TEST(LoudnessMeter, EqualsLibebur128OnEveryFixtureAsDecoded) {
    // An empty name yields the fixture folder with its trailing slash, so a file name can be
    // appended directly.
    const std::string folder = amplora::gain::test::gain_fixture("");
    DIR *dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name[0] != '.' && name.find(".ebur128") == std::string::npos) names.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting keeps runs and their messages comparable.
    std::sort(names.begin(), names.end());
    std::vector<std::string> measured;
    for (const std::string &name : names) {
        amplora::gain::AudioSource source;
        if (!source.open(folder + name)) continue;  // the files that must fail
        const unsigned long rate = static_cast<unsigned long>(source.format().sample_rate);
        Reference reference{{}, amplora::gain::loudness_channel_types(source.layout()), rate};
        reference.begin_stream();
        LoudnessMeter meter(rate, reference.types, true);
        ASSERT_TRUE(meter.ok()) << name;
        // The result of decode is not looked at: if decoding stops early, both sides have still
        // had the same samples and must agree on them.
        source.decode([&](const float *samples, size_t frames, double) {
            reference.add(samples, frames);
            meter.add(samples, frames);
            return true;
        });
        expect_same(reference.raw(), {&meter}, name);
        measured.push_back(name);
    }
    // The format table's files all decode.
    for (const std::string &name : names) {
        // rfind from position 0 tests for the prefix. Without this loop, a table file that failed
        // to open would be skipped above and the test would still pass.
        if (name.rfind("table", 0) == 0) {
            EXPECT_NE(std::find(measured.begin(), measured.end(), name), measured.end()) << name;
        }
    }
}

}  // namespace
