// Writes the test signals of the gain measurement as 32-bit float WAV files with a channel mask,
// from their definitions:
//   gain_signal tech3341 CASE OUT.wav       EBU Tech 3341 case 1-5: stereo 1 kHz sine, 48 kHz
//   gain_signal quarter DBFS SECONDS OUT.wav
//       stereo 12 kHz sine of peak DBFS at 48 kHz, phase 45 degrees: its samples reach only
//       -3 dB of its peak, which lies between them
//   gain_signal song SEED SECONDS RATE MASK OUT.wav
//       a music-like signal: tones and noise hits under sections of seeded random length
//       (4-30 s) and level (-32 to -8 dBFS); each channel of MASK at its own level
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Segment {
    double seconds;
    double dbfs;
};

class WavWriter {
public:
    WavWriter(const char *path, int rate, uint32_t mask) : rate_(rate), mask_(mask) {
        file_ = std::fopen(path, "wb");
        if (file_ == nullptr) {
            std::perror(path);
            std::exit(1);
        }
        for (uint32_t bits = mask; bits != 0; bits &= bits - 1) ++channels_;
        header(0);
    }
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter() {
        std::fseek(file_, 0, SEEK_SET);
        header(frames_);
        std::fclose(file_);
    }

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    void frame(const std::vector<float> &samples) {
        std::fwrite(samples.data(), sizeof(float), samples.size(), file_);
        ++frames_;
    }

private:
    void u16(uint16_t value) { std::fwrite(&value, 2, 1, file_); }
    void u32(uint32_t value) { std::fwrite(&value, 4, 1, file_); }
    void header(uint32_t frames) {
        const uint32_t data = frames * static_cast<uint32_t>(channels_) * 4U;
        std::fwrite("RIFF", 1, 4, file_);
        u32(60 + data);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        u32(40);
        u16(0xFFFE);  // WAVE_FORMAT_EXTENSIBLE, so the channel mask is read
        u16(static_cast<uint16_t>(channels_));
        u32(static_cast<uint32_t>(rate_));
        u32(static_cast<uint32_t>(rate_ * channels_ * 4));
        u16(static_cast<uint16_t>(channels_ * 4));
        u16(32);
        u16(22);
        u16(32);
        u32(mask_);
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        const uint8_t subtype[16] = {3,    0, 0, 0,    0, 0,    0x10, 0,
                                     0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        std::fwrite(subtype, 1, 16, file_);
        std::fwrite("fact", 1, 4, file_);
        u32(4);
        u32(frames);
        std::fwrite("data", 1, 4, file_);
        u32(data);
    }

    std::FILE *file_;
    int rate_;
    uint32_t mask_;
    int channels_ = 0;
    uint32_t frames_ = 0;
};

void sine_segments(const char *path, const std::vector<Segment> &segments,
                   double frequency = 1000.0, double phase = 0.0) {
    WavWriter wav(path, 48000, 0x3);
    std::vector<float> frame(2);
    long n = 0;
    for (const Segment &segment : segments) {
        const double amplitude = std::pow(10.0, segment.dbfs / 20.0);
        const long count = std::lround(segment.seconds * wav.rate());
        for (long i = 0; i < count; ++i, ++n) {
            const double value =
                amplitude *
                std::sin(2.0 * kPi * frequency * static_cast<double>(n) / wav.rate() + phase);
            frame[0] = frame[1] = static_cast<float>(value);
            wav.frame(frame);
        }
    }
}

// The gating sequences of EBU Tech 3341, table 1, cases 1 to 5.
std::vector<Segment> tech3341_case(int number) {
    switch (number) {
    case 1: return {{20, -23}};
    case 2: return {{20, -33}};
    case 3: return {{10, -36}, {60, -23}, {10, -36}};
    case 4: return {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}};
    case 5: return {{20, -26}, {20.1, -20}, {20, -26}};
    default: std::fprintf(stderr, "no case %d\n", number); std::exit(2);
    }
}

void song(const char *path, unsigned seed, double seconds, int rate, uint32_t mask) {
    WavWriter wav(path, rate, mask);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> channel_gain(static_cast<size_t>(wav.channels()));
    for (size_t c = 0; c < channel_gain.size(); ++c) channel_gain[c] = 0.35 + 0.65 * unit(random);
    std::vector<float> frame(channel_gain.size());
    const auto total = static_cast<long>(seconds * rate);
    long section_end = 0;
    double level = 0.0;
    double hit = 0.0;
    for (long n = 0; n < total; ++n) {
        if (n >= section_end) {
            section_end = n + static_cast<long>((4.0 + 26.0 * unit(random)) * rate);
            level = std::pow(10.0, (-32.0 + 24.0 * unit(random)) / 20.0);
        }
        const double t = static_cast<double>(n) / rate;
        if (n % (rate / 2) == 0) hit = 1.0;  // a noise hit on every half second
        hit *= 0.9997;
        const double tones = 0.5 * std::sin(2 * kPi * 220 * t) + 0.3 * std::sin(2 * kPi * 330 * t) +
                             0.2 * std::sin(2 * kPi * 55 * t) * (0.6 + 0.4 * std::sin(t));
        const double noise = hit * (2.0 * unit(random) - 1.0);
        for (size_t c = 0; c < frame.size(); ++c) {
            frame[c] = static_cast<float>(level * channel_gain[c] * (0.7 * tones + 0.5 * noise));
        }
        wav.frame(frame);
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "tech3341" && argc == 4) {
        sine_segments(argv[3], tech3341_case(std::atoi(argv[2])));
    } else if (what == "quarter" && argc == 5) {
        sine_segments(argv[4], {{std::atof(argv[3]), std::atof(argv[2])}}, 12000.0, kPi / 4);
    } else if (what == "song" && argc == 7) {
        song(argv[6], static_cast<unsigned>(std::atoi(argv[2])), std::atof(argv[3]),
             std::atoi(argv[4]), static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)));
    } else {
        std::fprintf(stderr, "usage: see the comment at the top of gain_signal.cpp\n");
        return 2;
    }
    return 0;
}
