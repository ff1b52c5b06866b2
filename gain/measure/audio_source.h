// One song's audio stream decoded by FFmpeg into interleaved float samples at the stream's own
// rate and channel layout, from the start or from a point it seeks to.
#ifndef AMPLORA_GAIN_MEASURE_AUDIO_SOURCE_H
#define AMPLORA_GAIN_MEASURE_AUDIO_SOURCE_H

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adts_timeline.h"
#include "byte_seek_map.h"
#include "gain_types.h"
#include "song_file_reader.h"
#include "support/ffmpeg_owners.h"

namespace amplora::gain {

class AudioSource {
public:
    // Takes `samples` (frames x channels, interleaved) whose first frame plays at `start_s`
    // seconds from the stream's start (NaN when the stream does not say); returns false to stop.
    using Sink = std::function<bool(const float *samples, size_t frames, double start_s)>;

    AudioSource() = default;
    AudioSource(const AudioSource &) = delete;
    AudioSource &operator=(const AudioSource &) = delete;
    ~AudioSource();

    // Opens `path` as a local file (never through another protocol), takes its best audio
    // stream and opens that stream's decoder. On failure error() says why.
    bool open(const std::string &path);

    // Decodes from the current position until the stream ends or `sink` returns false. A packet
    // that does not decode is passed over, as players pass over it; false when reading fails, or
    // the stream ends with nothing decoded since open() because nothing would decode.
    bool decode(const Sink &sink);

    // Moves to `seconds` from the stream's start (to a point at or before it where the container
    // allows) and drops what the decoder held. False when the container cannot seek, or (raw
    // FLAC, sought by bytes) no seek lands close to the time: the stream has a hole there.
    bool seek(double seconds);

    const std::string &error() const { return error_; }
    const SongFormat &format() const { return format_; }
    const AVChannelLayout &layout() const { return output_layout_; }
    // Whether each packet decodes to the same samples whatever came before it (PCM, FLAC,
    // ALAC), so that a decoder needs no warming after a seek.
    bool packets_decode_alone() const { return packets_decode_alone_; }

    // The container's length of the stream (an estimate in some containers); 0 when unknown.
    // After find_true_timeline(), the frames' own length where they were walked.
    double duration_s() const { return duration_s_; }
    // Whether duration_s() is the container's guess from the bit rate, not the frames' length.
    bool duration_estimated() const { return duration_estimated_; }

    // Where the container knows its length only from the bit rate and its frames can be walked
    // (ADTS), walks them: duration_s() becomes their length and seek() goes to the frame that
    // holds the time, by its byte. Before the first decode; for the sampled mode, which places
    // windows by time (the full mode counts what it decodes).
    void find_true_timeline();

private:
    bool fail(const std::string &what, int av_error);
    bool fail_unread(const std::string &path, const std::string &what, int av_error);
    bool configure_resampler(const AVFrame &frame);
    bool deliver(const AVFrame &frame, const Sink &sink, bool &stop);
    bool receive_frames(const Sink &sink, bool &stop);
    int64_t stream_origin() const;
    double seconds_of(int64_t timestamp) const;  // from the stream's start
    double frame_start_s(const AVFrame &frame) const;
    bool before_seek_target(const AVPacket &packet);
    bool seek_by_bytes(double seconds);
    bool seek_by_frame(double seconds);
    enum class Landing { kTimed, kAtEnd, kFailed };
    Landing read_first_timed_packet(double &seconds);
    bool decode_packet(const Sink &sink, bool &stop);

    std::unique_ptr<SongFileReader> reader_;  // outlives the container that reads through it
    amplora::support::FormatContextPtr container_;
    amplora::support::CodecContextPtr decoder_;
    amplora::support::ResamplerPtr resampler_;
    amplora::support::PacketPtr packet_;
    amplora::support::FramePtr frame_;
    AVStream *stream_ = nullptr;
    AVChannelLayout output_layout_{};
    AVChannelLayout input_layout_{};
    int input_format_ = -1;
    int input_rate_ = 0;
    std::vector<float> converted_;
    std::string error_;
    SongFormat format_;
    double duration_s_ = 0.0;
    bool packets_decode_alone_ = false;
    bool duration_estimated_ = false;
    int64_t first_frame_byte_ = -1;
    std::optional<AdtsTimeline> timeline_;  // the walked frames, for seeks by frame
    // After a seek by frame, the time of the next decoded sample: raw ADTS packets carry times
    // from the bit rate, not from the frame the seek went to.
    bool clock_running_ = false;
    double clock_s_ = 0.0;
    int64_t seek_target_ = AV_NOPTS_VALUE;  // the last seek's, until a packet reaches it
    std::optional<ByteSeekMap> byte_map_;   // for a container sought by bytes
    bool packet_pending_ = false;           // a seek by bytes read the packet to decode first
    bool decoded_any_ = false;
    int last_decode_error_ = 0;
};

}  // namespace amplora::gain

#endif
