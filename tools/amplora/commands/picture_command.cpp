// amplora picture FILE.mp3 [-o FILE.svg]: one SVG picture of a song, drawn from its section map
// and its frame gains (frame headers alone) and its loudness figure. With --loudness, a picture
// of any song the gain library reads: its loudness in LUFS over time.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "gain_library.h"
#include "loudness_analysis.h"
#include "loudness_picture.h"
#include "mp3_song_check.h"
#include "report_writer.h"
#include "song_picture.h"
#include "stream_facts.h"

namespace amplora::cli {
namespace {

// About this many bars across the picture, whatever the length of the song.
constexpr int kBars = 240;

std::string file_name(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Mean frame gain of each run of `bar_frames` frames from the first frame on, the last run
// shorter. The library gives the mean gain of the first n frames after the tag; as gains are
// whole numbers, those means at the runs' ends give each run's sum, and so its mean, exactly.
std::vector<double> bar_gains(char *path, int total_frames, int bar_frames) {
    const int audio_start = MelvariInit(path);
    std::vector<double> gains;
    int64_t sum_before = 0;
    for (int first = 0; first < total_frames; first += bar_frames) {
        const int end = std::min(total_frames, first + bar_frames);
        const int64_t sum = std::llround(AutoVolumeRegionEXE(path, audio_start, end) * end);
        gains.push_back(static_cast<double>(sum - sum_before) / (end - first));
        sum_before = sum;
    }
    return gains;
}

bool same_file(const char *a, const char *b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool write_file(const std::string &path, const std::string &bytes) {
    std::FILE *out = path.empty() ? stdout : std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    return written && closed;
}

bool write_picture(const Options &options, const std::string &svg) {
    if (write_file(options.output_path, svg)) return true;
    std::fprintf(stderr, "amplora: picture: cannot write %s: %s\n",
                 options.output_path.empty() ? "standard output" : options.output_path.c_str(),
                 std::strerror(errno));
    return false;
}

int run_loudness_picture(const Options &options, const char *path) {
    std::string error;
    const std::unique_ptr<GainLibrary> library = GainLibrary::open(&error);
    if (!library) {
        std::fprintf(stderr, "amplora: cannot open the gain library: %s\n", error.c_str());
        return 2;
    }
    const amplora::gain::LoudnessCurve curve = library->entry().measure_loudness_curve(path);
    if (!curve.ok) {
        std::fprintf(stderr, "amplora: picture: %s: %s\n", terminal_text(path).c_str(),
                     terminal_text(curve.error).c_str());
        return 1;
    }
    return write_picture(options,
                         render_loudness_picture(file_name(path), curve, options.target_lufs))
               ? 0
               : 1;
}

}  // namespace

int run_picture(const Options &options, std::span<char *> args) {
    char *path = args[0];
    if (!options.output_path.empty() && same_file(path, options.output_path.c_str())) {
        return usage_error("picture would overwrite the song itself; -o names the SVG to write");
    }
    if (options.loudness_picture) return run_loudness_picture(options, path);

    const std::optional<StreamFacts> song = mp3_song_facts(path);
    if (!song) return 1;
    SongPicture picture;
    picture.name = file_name(path);
    picture.sample_rate = song->sample_rate;
    picture.full_scale = options.full_scale;
    std::unique_ptr<int, decltype(&std::free)> map(MelvariEXE(path), &std::free);
    const int pairs = map ? GetMelvariFrameNum() : 0;
    if (pairs < 1) return too_short(path, "a picture", kSectionMapMinFrames, song->sample_rate);
    int start = 0;
    for (int k = 0; k < pairs; ++k) {
        const int end = map.get()[2 * k + 1];
        picture.sections.push_back(SongSection{map.get()[2 * k], start, end});
        start = end;
    }
    picture.total_frames = start;

    picture.bar_frames = std::max(1, (picture.total_frames + kBars - 1) / kBars);
    picture.bar_gains = bar_gains(path, picture.total_frames, picture.bar_frames);
    {
        DecoderLibraries libraries;
        picture.figure = loudness_figure(path);
    }

    return write_picture(options, render_song_picture(picture)) ? 0 : 1;
}

}  // namespace amplora::cli
