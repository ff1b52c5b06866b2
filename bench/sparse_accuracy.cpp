// How close sparse decoding comes to the audio that is really there. For each MP3, AAC or WMA
// file it walks the frames the way the analysis does, decodes each sampled frame with our
// decoder, takes the audio of the same samples from a full decode of the whole file with
// libavcodec, and prints per file: the share of sampled peak levels within 2 levels of the
// full decode's, the mean |difference|, and the figure (the average of the peak levels) from
// both. With --strategies it also shows the simple ways of decoding a lone frame.
//
// The walk: frames come from libavformat rather than a header search. MP3: the frame before
// the first delivered one, when the demuxer hid it (the Info frame), is the start frame; the
// 100th frame after it is sampled with three frame lengths of bytes, the count starts again
// after the decoder's `read`, a call without audio samples the next frame at once, and the
// walk stays in the first half of the file. AAC: every 112th frame, WMA: every 12th, while
// the frames read stay within the sample budget (about half the song). At most 100 samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode_interface.h"
#include "decode_media.h"
#include "temp_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {
using amplora_test::Decoded;
using amplora_test::FullDecode;
using amplora_test::MediaStream;

constexpr int kMaxSamples = 100;

struct Sample {
    int sparse = 0;    // peak level of our decoder's output
    int full = 0;      // peak level of the same samples in the full decode
    int sampled = 0;   // peak level of the sampled frame itself in the full decode
};

struct Report {
    std::string method;
    std::vector<Sample> samples;
};

// The frames sampled from a demuxer-read stream: every `stride`th (counting from 1) while
// frames × credit stays below half the song's samples.
std::vector<size_t> demuxed_sampling(const MediaStream &s, const FullDecode &full, int stride,
                                     int64_t credit) {
    const int64_t seconds = (full.frame_start.back()) / std::max(1, full.sample_rate);
    const int64_t budget = int64_t{s.channels} * s.sample_rate * seconds / 2;
    std::vector<size_t> picked;
    for (int64_t n = stride; n <= static_cast<int64_t>(s.frames.size()); n += stride) {
        if (n * credit >= budget || picked.size() == kMaxSamples) break;
        picked.push_back(static_cast<size_t>(n - 1));
    }
    return picked;
}

int frame_samples(const FullDecode &full, size_t i) {
    return static_cast<int>(full.frame_start[i + 1] - full.frame_start[i]);
}

int peak_of_frame(const FullDecode &full, size_t i, int64_t from = 0, int64_t count = -1) {
    if (count < 0) count = frame_samples(full, i) - from;
    return amplora_test::peak_level(full.audio(full.frame_start[i] + from, count));
}

Sample measured(const Decoded &d, const FullDecode &full, size_t i) {
    Sample s;
    s.sparse = amplora_test::peak_level(std::span<const uint8_t>(d.bytes));
    const int64_t count = static_cast<int64_t>(d.bytes.size()) / 2 / full.channels;
    s.full = amplora_test::peak_level(full.audio(full.frame_start[i] + d.lead_in, count));
    s.sampled = peak_of_frame(full, i);
    return s;
}

// ---- our decoders over the walk ------------------------------------------------------------

int id3_end(const std::vector<uint8_t> &file) {
    if (file.size() < 10 || std::memcmp(file.data(), "ID3", 3) != 0) return 0;
    return 10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
}

Report walk_mp3(const MediaStream &s, const FullDecode &full, const std::vector<uint8_t> &file) {
    Report r{"our decoder", {}};
    auto decoder = amplora_test::open_interface_decoder(s);
    if (!decoder) throw std::runtime_error("no decoder");
    // Is there a frame before the first delivered one (the hidden Info frame)?
    const int start = id3_end(file);
    const bool hidden_start = !s.frames.empty() && s.frames[0].pos > start &&
                              amplora_test::mp3_read_size(&file[start]) > 0;
    size_t i = hidden_start ? 99 : 100;
    const int64_t start_length = amplora_test::mp3_read_size(&file[hidden_start ? start : s.frames[0].pos]) / 3;
    const int64_t limit = static_cast<int64_t>(file.size()) / 2 - 12 - 99 * start_length;
    while (i < s.frames.size() && s.frames[i].pos < limit && r.samples.size() < kMaxSamples) {
        const int64_t pos = s.frames[i].pos;
        const int size = static_cast<int>(std::min<int64_t>(amplora_test::mp3_read_size(&file[pos]),
                                                            static_cast<int64_t>(file.size()) - pos));
        const Decoded d = decoder->decode(&file[pos], size);
        if (d.status != 0 || d.read == 0) break;
        size_t next = i;  // the frame where the decoder's read ends
        while (next < s.frames.size() && s.frames[next].pos < pos + d.read) ++next;
        if (d.fa == 0) {
            i = next;
            continue;
        }
        r.samples.push_back(measured(d, full, i));
        i = next + 99;
    }
    return r;
}

Report walk_demuxed(const MediaStream &s, const FullDecode &full, const std::vector<size_t> &picked) {
    Report r{"our decoder", {}};
    auto decoder = amplora_test::open_interface_decoder(s);
    if (!decoder) throw std::runtime_error("no decoder");
    for (size_t i : picked) {
        const Decoded d = decoder->decode(s.frames[i].bytes.data(), static_cast<int>(s.frames[i].bytes.size()));
        if (d.status != 0 || d.fa == 0) continue;
        r.samples.push_back(measured(d, full, i));
    }
    return r;
}

// ---- the simple ways, with libavcodec alone ------------------------------------------------

struct Codec {
    AVCodecContext *c = nullptr;
    AVPacket *p = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    explicit Codec(const MediaStream &s) {
        const AVCodec *codec = avcodec_find_decoder(static_cast<AVCodecID>(s.codec_id));
        c = avcodec_alloc_context3(codec);
        c->sample_rate = s.sample_rate;
        c->bit_rate = s.bit_rate;
        c->block_align = s.block_align;
        c->log_level_offset = 64;
        c->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;  // no start-up samples dropped after a flush
        av_channel_layout_default(&c->ch_layout, s.channels);
        if (!s.extradata.empty()) {
            c->extradata = static_cast<uint8_t *>(av_mallocz(s.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(c->extradata, s.extradata.data(), s.extradata.size());
            c->extradata_size = static_cast<int>(s.extradata.size());
        }
        avcodec_open2(c, codec, nullptr);
    }
    ~Codec() {
        avcodec_free_context(&c);
        av_packet_free(&p);
        av_frame_free(&f);
    }
    // Peak level of the output of one packet, from sample `from` on (-1 when none).
    int decode(const std::vector<uint8_t> &bytes, int from = 0) {
        p->data = const_cast<uint8_t *>(bytes.data());
        p->size = static_cast<int>(bytes.size());
        int peak = -1;
        if (avcodec_send_packet(c, p) < 0) return -1;
        while (avcodec_receive_frame(c, f) == 0) {
            std::vector<int16_t> audio;
            amplora_test::append_s16(*f, audio);
            const size_t skip = std::min(audio.size(), static_cast<size_t>(from) * f->ch_layout.nb_channels);
            peak = std::max(peak, amplora_test::peak_level(std::span<const int16_t>(audio).subspan(skip)));
            av_frame_unref(f);
        }
        return peak;
    }
};

std::vector<Report> simple_ways(const MediaStream &s, const FullDecode &full, const std::vector<size_t> &picked) {
    std::vector<Report> out;
    const auto add = [&](const std::string &name, const std::function<Sample(Codec &, size_t)> &way) {
        Report r{name, {}};
        Codec codec(s);
        for (size_t i : picked) {
            Sample x = way(codec, i);
            x.sampled = peak_of_frame(full, i);
            if (x.sparse >= 0) r.samples.push_back(x);
        }
        out.push_back(std::move(r));
    };
    add("lone frame, fresh decoder", [&](Codec &c, size_t i) {
        avcodec_flush_buffers(c.c);
        return Sample{c.decode(s.frames[i].bytes), peak_of_frame(full, i), 0};
    });
    add("lone frame, stale state", [&](Codec &c, size_t i) {
        return Sample{c.decode(s.frames[i].bytes), peak_of_frame(full, i), 0};
    });
    add("lone frame, primed with itself", [&](Codec &c, size_t i) {
        avcodec_flush_buffers(c.c);
        c.decode(s.frames[i].bytes);
        return Sample{c.decode(s.frames[i].bytes), peak_of_frame(full, i), 0};
    });
    add("lone frame, fresh, second half", [&](Codec &c, size_t i) {
        avcodec_flush_buffers(c.c);
        const int half = frame_samples(full, i) / 2;
        return Sample{c.decode(s.frames[i].bytes, half), peak_of_frame(full, i, half), 0};
    });
    add("with the frame before (not at hand)", [&](Codec &c, size_t i) {
        avcodec_flush_buffers(c.c);
        if (i == 0) return Sample{-1, 0, 0};
        c.decode(s.frames[i - 1].bytes);
        return Sample{c.decode(s.frames[i].bytes), peak_of_frame(full, i), 0};
    });
    if (s.codec_id == AV_CODEC_ID_MP3) {
        add("three frames, fresh, third", [&](Codec &c, size_t i) {
            avcodec_flush_buffers(c.c);
            if (i + 2 >= s.frames.size()) return Sample{-1, 0, 0};
            c.decode(s.frames[i].bytes);
            c.decode(s.frames[i + 1].bytes);
            return Sample{c.decode(s.frames[i + 2].bytes), peak_of_frame(full, i + 2), 0};
        });
    }
    return out;
}

// ---- report ----------------------------------------------------------------------------------

void print(const std::string &file, const Report &r) {
    const size_t n = r.samples.size();
    size_t close = 0;
    double diff = 0, sparse = 0, same = 0, sampled = 0;
    for (const Sample &x : r.samples) {
        close += std::abs(x.sparse - x.full) <= 2;
        diff += std::abs(x.sparse - x.full);
        sparse += x.sparse;
        same += x.full;
        sampled += x.sampled;
    }
    const double k = n > 0 ? 1.0 / static_cast<double>(n) : 0.0;
    std::printf("| %-26s | %-31s | %3zu | %5.1f%% | %6.2f | %6.1f | %6.1f | %6.1f |\n", file.c_str(),
                r.method.c_str(), n, 100.0 * static_cast<double>(close) * k, diff * k, sparse * k,
                same * k, sampled * k);
}

}  // namespace

int main(int argc, char **argv) {
    bool strategies = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strategies") == 0) strategies = true;
        else files.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: sparse_accuracy [--strategies] FILE.mp3|.aac|.wma ...\n");
        return 2;
    }
    std::printf("| file                       | decoding                        |   n | within 2 | mean |d| | figure | full, same samples | full, sampled frames |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const std::string &path : files) {
        try {
            const MediaStream s = amplora_test::read_media(path);
            const FullDecode full = amplora_test::decode_all(s);
            const std::string name = path.substr(path.find_last_of('/') + 1);
            std::vector<size_t> picked;
            if (s.codec_id == AV_CODEC_ID_MP3) {
                const auto file = amplora_test::read_file(path);
                print(name, walk_mp3(s, full, file));
                for (size_t i = 99; i < s.frames.size() / 2 && picked.size() < kMaxSamples; i += 100)
                    picked.push_back(i);
            } else if (s.codec_id == AV_CODEC_ID_AAC) {
                picked = demuxed_sampling(s, full, 112, 2048);
                print(name, walk_demuxed(s, full, picked));
            } else if (s.codec_id == AV_CODEC_ID_WMAV1 || s.codec_id == AV_CODEC_ID_WMAV2) {
                picked = demuxed_sampling(s, full, 12, 33000);
                print(name, walk_demuxed(s, full, picked));
            } else {
                std::fprintf(stderr, "%s: not MP3, AAC or WMA\n", path.c_str());
                continue;
            }
            if (strategies)
                for (const Report &r : simple_ways(s, full, picked)) print(name, r);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        }
    }
    return 0;
}
