// amplora picture FILE.mp3 [-o FILE.svg]: one SVG picture of a song, drawn from its section map
// and its frame gains (frame headers alone) and its loudness figure.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "cli.h"
#include "commands.h"
#include "loudness_analysis.h"
#include "song_picture.h"
#include "stream_facts.h"

namespace amplora_cli {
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

}  // namespace

int run_picture(const Options &options, std::span<char *> args) {
    if (args.size() != 1) return usage_error("picture takes one MP3 file");
    char *path = args[0];
    if (!options.output_path.empty() && same_file(path, options.output_path.c_str())) {
        return usage_error("picture would overwrite the song itself; -o names the SVG to write");
    }

    SongPicture picture;
    picture.name = file_name(path);
    picture.sample_rate = read_stream_facts(path).sample_rate;
    std::unique_ptr<int, decltype(&std::free)> map(MelvariEXE(path), &std::free);
    const int pairs = map ? GetMelvariFrameNum() : 0;
    if (!map || pairs < 1 || picture.sample_rate <= 0) {
        std::fprintf(stderr,
                     "amplora: picture: no section map: %s is too short or holds no MP3 frames\n",
                     path);
        return 1;
    }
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

    if (!write_file(options.output_path, render_song_picture(picture))) {
        std::fprintf(stderr, "amplora: picture: cannot write %s: %s\n",
                     options.output_path.empty() ? "standard output" : options.output_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace amplora_cli
