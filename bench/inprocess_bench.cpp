// The loudness analysis of each song beside a full decode of the same song with libavcodec, both
// in this one process, so that neither start-up nor the loading of libraries counts: the median
// cost of one call of each, and the ratio. The analysis runs as an admitted JNI call would (the
// 100000-byte decoded-audio buffer in place); the full decode reads every packet with
// libavformat and decodes it, keeping nothing.
//
//   inprocess_bench [--runs N] SONG...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amplora/amplora.h"
#include "bench_timing.h"
#include "media_buffers.h"
#include "support/ffmpeg_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

// The analysis logs some forty lines per call; only its work is timed.
extern "C" int __android_log_print(int, const char *, const char *, ...) { return 0; }

namespace {

using amplora::bench::summary;
using amplora::bench::time_once;
using amplora::bench::Timing;

constexpr int kDecodedAudioBytes = 100000;

// Samples per channel decoded from the whole file, -1 when it cannot be decoded.
int64_t full_decode(const char *path) {
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path, nullptr, nullptr) < 0) return -1;
    const amplora::support::FormatContextPtr format(opened);
    const amplora::support::PacketPtr packet(av_packet_alloc());
    const amplora::support::FramePtr frame(av_frame_alloc());
    const AVCodec *decoder = nullptr;
    const int stream =
        avformat_find_stream_info(format.get(), nullptr) < 0
            ? -1
            : av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !packet || !frame) return -1;
    const amplora::support::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec ||
        avcodec_parameters_to_context(codec.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return -1;
    }
    int64_t samples = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) samples += frame->nb_samples;
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    return samples;
}

int analyse(const std::string &path) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return vedur_autovolume_from_pcm(name.data(), 200);
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 21;
    std::vector<std::string> songs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            songs.emplace_back(argv[i]);
        }
    }
    if (songs.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] SONG...\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    std::vector<unsigned char> decoded_audio(kDecodedAudioBytes);
    audb.a[0] = decoded_audio.data();

    // A full decode costs tens of analyses: fewer runs of it give as steady a median.
    const int decode_runs = std::max(1, runs / 4);
    std::printf("%-28s %7s %14s %16s %9s\n", "song", "figure", "analysis ms", "full decode ms",
                "ratio");
    int failures = 0;
    for (const std::string &song : songs) {
        const int figure = analyse(song);
        const int64_t samples = full_decode(song.c_str());
        if (figure <= 0 || samples <= 0) {
            std::fprintf(stderr, "%s: figure %d, %lld samples decoded\n", song.c_str(), figure,
                         static_cast<long long>(samples));
            ++failures;
            continue;
        }
        std::vector<double> analysis_ms, decode_ms;
        for (int i = 0; i < runs; ++i) {
            analysis_ms.push_back(time_once([&] { analyse(song); }));
            if (i < decode_runs) decode_ms.push_back(time_once([&] { full_decode(song.c_str()); }));
        }
        const Timing ours = summary(analysis_ms), full = summary(decode_ms);
        const char *base = std::strrchr(song.c_str(), '/');
        std::printf("%-28s %7d %14.3f %16.3f %9s\n", base != nullptr ? base + 1 : song.c_str(),
                    figure, ours.median_ms, full.median_ms,
                    ("1/" + std::to_string(std::lround(full.median_ms / ours.median_ms))).c_str());
    }
    audb.a[0] = nullptr;
    return failures == 0 ? 0 : 1;
}
