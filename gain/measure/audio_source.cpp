// Offsets and sizes past 2 GiB in the 32-bit build too (open, fstat, pread, lseek).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "audio_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>
#include <string_view>

#include "format_marker.h"

namespace amplora::gain {
namespace {

// A seek by bytes that lands within this (and a frame) of its time is taken: the window after
// it begins early by at most that much audio, decoded and dropped, or late by as much.
constexpr double kByteSeekTolerance_s = 0.25;
constexpr int kMostByteSeekProbes = 24;
// A landing's time comes with the second packet after it; a stream whose packets say no time
// for this long (damaged, or made to be slow) is not sought.
constexpr int kMostPacketsToLanding = 16;

std::string av_error_text(int av_error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(av_error, text, sizeof text) < 0)
        return "FFmpeg error " + std::to_string(av_error);
    return text;
}

bool known_av_error(int av_error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    return av_strerror(av_error, text, sizeof text) == 0;
}

bool same_parameters(const AVFrame &frame, int format, int rate, const AVChannelLayout &layout) {
    return frame.format == format && frame.sample_rate == rate &&
           av_channel_layout_compare(&frame.ch_layout, &layout) == 0;
}

}  // namespace

AudioSource::~AudioSource() {
    av_channel_layout_uninit(&output_layout_);
    av_channel_layout_uninit(&input_layout_);
}

bool AudioSource::fail(const std::string &what, int av_error) {
    error_ = av_error != 0 ? what + ": " + av_error_text(av_error) : what;
    return false;
}

bool AudioSource::fail_unread(const std::string &path, const std::string &what, int av_error) {
    // A file named like a song that holds nothing of its format: the words every command of
    // the tool gives it, not the error of whichever FFmpeg demuxer tried it.
    if (std::optional<std::string> words = not_of_its_format(path)) return fail(*words, 0);
    return fail(what, av_error);
}

bool AudioSource::open(const std::string &path) {
    // A FIFO or a device would block or never end: only regular files are songs.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return fail("cannot open", AVERROR(errno));
    if (!S_ISREG(info.st_mode)) return fail("cannot open: not a regular file", 0);

    // The path names a file, whatever it looks like: "http:..." or "concat:..." must not make
    // FFmpeg reach for another protocol, nor may a playlist inside the file.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // An MP3's table of contents places a seek only to the nearest 1 % of the song, up to seconds
    // before the point asked for, all of which would be decoded and dropped; its bit rate places
    // the sampled windows closely enough.
    av_dict_set(&options, "usetoc", "0", 0);
    // The tool reads the file itself, so that runs of junk in a raw stream are passed over
    // before FFmpeg's parser would hold them (song_file_reader.h).
    reader_ = SongFileReader::open(path);
    if (!reader_) {
        av_dict_free(&options);
        return fail("cannot open", AVERROR(errno));
    }
    AVFormatContext *opened = avformat_alloc_context();
    if (opened == nullptr) {
        av_dict_free(&options);
        return fail("cannot open", AVERROR(ENOMEM));
    }
    opened->pb = reader_->io();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    const std::string url = "file:" + path;
    // On failure FFmpeg frees the context it was given.
    int status = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        // FFmpeg keeps some header positions in an int: past 2 GiB of metadata the position
        // comes back as the "error", a code it has no words for.
        if (!known_av_error(status) && info.st_size > INT_MAX)
            return fail("cannot open: metadata larger than FFmpeg reads (2 GiB)", 0);
        return fail_unread(path, "cannot open", status);
    }
    container_.reset(opened);
    const std::string_view demuxer = opened->iformat->name;
    if (demuxer == "mp3" || demuxer == "aac" || demuxer == "flac") reader_->pass_over_junk();
    // Where the frames begin, before reading any of them.
    const int64_t first_frame_byte = avio_tell(opened->pb);
    status = avformat_find_stream_info(opened, nullptr);
    if (status < 0) return fail_unread(path, "cannot read", status);

    const int index = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return fail_unread(path, "no audio stream", 0);
    stream_ = opened->streams[index];
    for (unsigned i = 0; i < opened->nb_streams; ++i) {
        if (static_cast<int>(i) != index) opened->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecID codec_id = stream_->codecpar->codec_id;
    const AVCodec *codec = avcodec_find_decoder(codec_id);
    if (codec == nullptr) {
        return fail(std::string("cannot decode: no decoder for ") + avcodec_get_name(codec_id), 0);
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) return fail("cannot decode", AVERROR(ENOMEM));
    status = avcodec_parameters_to_context(decoder_.get(), stream_->codecpar);
    if (status < 0) return fail("cannot decode", status);
    decoder_->pkt_timebase = stream_->time_base;
    // One core per song: the tool measures songs side by side in worker processes.
    decoder_->thread_count = 1;
    status = avcodec_open2(decoder_.get(), codec, nullptr);
    if (status < 0) return fail("cannot decode", status);
    if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0) {
        return fail("cannot decode: the stream gives no sample rate or channel count", 0);
    }
    status = av_channel_layout_copy(&output_layout_, &decoder_->ch_layout);
    if (status < 0) return fail("cannot decode", status);

    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return fail("cannot decode", AVERROR(ENOMEM));

    format_.container = opened->iformat->name;
    format_.codec = codec->name;
    // FFmpeg marks every audio codec intra-only (each packet is a keyframe); these also keep no
    // state from one packet to the next.
    packets_decode_alone_ = codec_id == AV_CODEC_ID_FLAC || codec_id == AV_CODEC_ID_ALAC ||
                            std::string_view(codec->name).starts_with("pcm_");
    format_.sample_rate = decoder_->sample_rate;
    format_.channels = decoder_->ch_layout.nb_channels;
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        duration_s_ = static_cast<double>(stream_->duration) * av_q2d(stream_->time_base);
    } else if (opened->duration != AV_NOPTS_VALUE && opened->duration > 0) {
        duration_s_ = static_cast<double>(opened->duration) / AV_TIME_BASE;
    }
    // FFmpeg finds a time in raw FLAC by parsing frames from byte positions it bisects, a
    // dozen parser fills per seek, more than the sampled mode's windows cost to decode.
    duration_estimated_ = opened->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    first_frame_byte_ = first_frame_byte;
    const int64_t end_byte = avio_size(opened->pb);
    if (std::string_view(opened->iformat->name) == "flac" && duration_s_ > 0.0 &&
        first_frame_byte >= 0 && end_byte > first_frame_byte) {
        byte_map_.emplace(first_frame_byte, end_byte, duration_s_);
    }
    return true;
}

void AudioSource::find_true_timeline() {
    if (!container_ || decoded_any_ || !duration_estimated_ || first_frame_byte_ < 0) return;
    if (std::string_view(container_->iformat->name) != "aac") return;
    std::optional<AdtsTimeline> walked = walk_adts(container_->pb, first_frame_byte_);
    if (!walked || walked->samples == 0) return;
    timeline_ = std::move(walked);
    duration_s_ = timeline_->duration_s();
    duration_estimated_ = false;
    // Back to the first frame, through the demuxer, so that it reads on from there.
    av_seek_frame(container_.get(), -1, first_frame_byte_, AVSEEK_FLAG_BYTE);
}

int64_t AudioSource::stream_origin() const {
    return stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
}

double AudioSource::seconds_of(int64_t timestamp) const {
    return static_cast<double>(timestamp - stream_origin()) * av_q2d(stream_->time_base);
}

double AudioSource::frame_start_s(const AVFrame &frame) const {
    if (frame.best_effort_timestamp == AV_NOPTS_VALUE)
        return std::numeric_limits<double>::quiet_NaN();
    return seconds_of(frame.best_effort_timestamp);
}

bool AudioSource::configure_resampler(const AVFrame &frame) {
    if (resampler_ && same_parameters(frame, input_format_, input_rate_, input_layout_))
        return true;
    // Whatever a frame changes mid-stream, the output keeps the stream's first rate and layout,
    // so one loudness state measures the whole song.
    // FFmpeg 5.1 takes the layouts by mutable pointer but only reads them.
    SwrContext *created = nullptr;
    int status = swr_alloc_set_opts2(
        &created, &output_layout_, AV_SAMPLE_FMT_FLT, format_.sample_rate,
        const_cast<AVChannelLayout *>(&frame.ch_layout), static_cast<AVSampleFormat>(frame.format),
        frame.sample_rate, 0, nullptr);
    resampler_.reset(created);
    if (status < 0) return fail("cannot decode", status);
    status = swr_init(created);
    if (status < 0) return fail("cannot decode", status);
    input_format_ = frame.format;
    input_rate_ = frame.sample_rate;
    av_channel_layout_uninit(&input_layout_);
    status = av_channel_layout_copy(&input_layout_, &frame.ch_layout);
    if (status < 0) return fail("cannot decode", status);
    return true;
}

bool AudioSource::deliver(const AVFrame &frame, const Sink &sink, bool &stop) {
    if (!decoded_any_) {
        // Some decoders learn the true layout or rate only from the first frame.
        if (frame.sample_rate > 0 && frame.ch_layout.nb_channels > 0 &&
            (frame.sample_rate != format_.sample_rate ||
             av_channel_layout_compare(&frame.ch_layout, &output_layout_) != 0)) {
            av_channel_layout_uninit(&output_layout_);
            const int status = av_channel_layout_copy(&output_layout_, &frame.ch_layout);
            if (status < 0) return fail("cannot decode", status);
            format_.sample_rate = frame.sample_rate;
            format_.channels = frame.ch_layout.nb_channels;
        }
        decoded_any_ = true;
    }
    if (frame.nb_samples <= 0) return true;
    double start_s = frame_start_s(frame);
    if (clock_running_) {
        start_s = clock_s_;
        if (frame.sample_rate > 0)
            clock_s_ += static_cast<double>(frame.nb_samples) / frame.sample_rate;
    }
    // Interleaved float at the stream's rate, as most WAV and some PCM decoders give it: as is.
    if (same_parameters(frame, AV_SAMPLE_FMT_FLT, format_.sample_rate, output_layout_)) {
        if (!sink(reinterpret_cast<const float *>(frame.data[0]),
                  static_cast<size_t>(frame.nb_samples), start_s)) {
            stop = true;
        }
        return true;
    }
    if (!configure_resampler(frame)) return false;
    const int capacity = swr_get_out_samples(resampler_.get(), frame.nb_samples);
    if (capacity < 0) return fail("cannot decode", capacity);
    const size_t needed = static_cast<size_t>(capacity) * static_cast<size_t>(format_.channels);
    if (converted_.size() < needed) converted_.resize(needed);
    uint8_t *output[] = {reinterpret_cast<uint8_t *>(converted_.data())};
    const int frames =
        swr_convert(resampler_.get(), output, capacity,
                    const_cast<const uint8_t **>(frame.extended_data), frame.nb_samples);
    if (frames < 0) return fail("cannot decode", frames);
    if (frames > 0 && !sink(converted_.data(), static_cast<size_t>(frames), start_s)) stop = true;
    return true;
}

bool AudioSource::receive_frames(const Sink &sink, bool &stop) {
    while (!stop) {
        const int status = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) {
            // The packet is lost, not the song: the next one is decoded.
            last_decode_error_ = status;
            return true;
        }
        const bool delivered = deliver(*frame_, sink, stop);
        av_frame_unref(frame_.get());
        if (!delivered) return false;
    }
    return true;
}

bool AudioSource::decode_packet(const Sink &sink, bool &stop) {
    const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
    if (sent < 0) {
        last_decode_error_ = sent;
        return true;
    }
    return receive_frames(sink, stop);
}

bool AudioSource::decode(const Sink &sink) {
    bool stop = false;
    if (packet_pending_) {
        packet_pending_ = false;
        const amplora::support::PacketUnref unref(packet_.get());
        if (!decode_packet(sink, stop)) return false;
    }
    while (!stop) {
        const int status = av_read_frame(container_.get(), packet_.get());
        if (status < 0) {
            // A damaged tail ends the stream as its end would; a failing read fails the song.
            if (status != AVERROR_EOF && status != AVERROR_INVALIDDATA) {
                return fail("cannot read", status);
            }
            if (avcodec_send_packet(decoder_.get(), nullptr) == 0 && !receive_frames(sink, stop)) {
                return false;
            }
            break;
        }
        const amplora::support::PacketUnref unref(packet_.get());
        if (packet_->stream_index != stream_->index || before_seek_target(*packet_)) continue;
        if (!decode_packet(sink, stop)) return false;
    }
    if (!decoded_any_) {
        if (last_decode_error_ != 0) return fail("cannot decode", last_decode_error_);
        return fail("cannot decode: no audio in the stream", 0);
    }
    return true;
}

bool AudioSource::seek(double seconds) {
    avcodec_flush_buffers(decoder_.get());
    // Nothing the resampler held belongs after the new position.
    resampler_.reset();
    seek_target_ = AV_NOPTS_VALUE;
    clock_running_ = false;
    if (timeline_) return seek_by_frame(seconds);
    if (byte_map_) return seek_by_bytes(seconds);
    const auto target =
        stream_origin() + static_cast<int64_t>(std::llround(seconds / av_q2d(stream_->time_base)));
    if (av_seek_frame(container_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    seek_target_ = target;
    return true;
}

bool AudioSource::seek_by_frame(double seconds) {
    if (packet_pending_) {
        av_packet_unref(packet_.get());
        packet_pending_ = false;
    }
    const size_t frame = timeline_->frame_at(seconds);
    if (av_seek_frame(container_.get(), -1, timeline_->frame_bytes[frame], AVSEEK_FLAG_BYTE) < 0)
        return false;
    clock_s_ = timeline_->seconds_of(frame);
    clock_running_ = true;
    return true;
}

bool AudioSource::seek_by_bytes(double seconds) {
    int64_t last_byte = -1;
    int last_side = 0;  // -1 early, +1 late
    bool halfway = false;
    for (int probe = 0; probe < kMostByteSeekProbes; ++probe) {
        const int64_t byte = byte_map_->estimate(seconds, halfway);
        if (byte == last_byte) break;
        last_byte = byte;
        if (packet_pending_) {
            av_packet_unref(packet_.get());
            packet_pending_ = false;
        }
        if (av_seek_frame(container_.get(), -1, byte, AVSEEK_FLAG_BYTE) < 0) return false;
        double landed = 0.0;
        const Landing landing = read_first_timed_packet(landed);
        if (landing == Landing::kFailed) return false;
        byte_map_->learn(byte, landed);
        const int side = landed < seconds ? -1 : 1;
        halfway = side == last_side;
        last_side = side;
        if (landing == Landing::kAtEnd) continue;
        const double frame_s = static_cast<double>(std::max<int64_t>(packet_->duration, 0)) *
                               av_q2d(stream_->time_base);
        if (std::fabs(landed - seconds) <= kByteSeekTolerance_s + frame_s) return true;
    }
    // No landing close to the time: the stream has a hole or ends before its length says. A
    // window decoded from a landing far off would read through the hole, and measure what
    // other windows measure.
    return false;
}

AudioSource::Landing AudioSource::read_first_timed_packet(double &seconds) {
    for (int read = 0; read < kMostPacketsToLanding; ++read) {
        const int status = av_read_frame(container_.get(), packet_.get());
        if (status == AVERROR_EOF || status == AVERROR_INVALIDDATA) {
            seconds = duration_s_;
            return Landing::kAtEnd;
        }
        if (status < 0) {
            fail("cannot read", status);
            return Landing::kFailed;
        }
        // The bytes up to the first frame header after the seek come out as a packet without a
        // time (part of a frame); the frames after it have times.
        if (packet_->stream_index == stream_->index && packet_->pts != AV_NOPTS_VALUE) {
            seconds = seconds_of(packet_->pts);
            packet_pending_ = true;
            return Landing::kTimed;
        }
        av_packet_unref(packet_.get());
    }
    return Landing::kFailed;
}

bool AudioSource::before_seek_target(const AVPacket &packet) {
    if (seek_target_ == AV_NOPTS_VALUE) return false;
    // A container lands at a point it can resume from (an Ogg page, a keyframe), often well
    // before the target; the packets that end before the target only feed the decoder what the
    // caller's pre-roll would drop, so they are not decoded. The first one that reaches it, or
    // one whose time is not known, ends the skipping.
    if (packet.pts != AV_NOPTS_VALUE && packet.duration > 0 &&
        packet.pts + packet.duration <= seek_target_) {
        return true;
    }
    seek_target_ = AV_NOPTS_VALUE;
    return false;
}

}  // namespace amplora::gain
