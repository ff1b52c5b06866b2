/*
 * Steps through two files together and returns the first difference found as a sentence, or an
 * empty string when there is none. AudioProof opens both, compares input formats and audio stream
 * parameters, then takes one packet from each AudioPackets per round. A reader holds just its
 * current packet, so a pair has to be compared before either moves on. A packet of a stream not
 * compared yet sends control back to the parameter check first, with compared_streams_ remembering
 * how far that check has come. When a file runs out, the way both ended decides the result.
 */
#include "audio_proof.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "descriptor_demuxer.h"
#include "stream_parameters.h"

namespace amplora::gain {
namespace {

std::string av_error_text(int av_error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(av_error, text, sizeof text) < 0) return "error " + std::to_string(av_error);
    return text;
}

std::string ending(int status) {
    return status == AVERROR_EOF ? "the end of the file"
                                 : "an error (" + av_error_text(status) + ")";
}

std::string counted(int64_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One file's audio packets in the demuxer's order; the packets of other streams (cover art) are
// read past. Each stream is named by its place among the file's audio streams.
class AudioPackets {
public:
    // 0, or the AVERROR that keeps the file from being read.
    int open(int fd) {
        const int status = demuxer_.open(fd);
        if (status < 0) return status;
        packet_.reset(av_packet_alloc());
        if (!packet_) return AVERROR(ENOMEM);
        AVFormatContext *context = demuxer_.context();
        // Nothing but the audio needs to be read.
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            // The setting reaches just the streams known now; one that the demuxer adds later
            // keeps its default, which is why next() checks the type again.
            if (context->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                context->streams[i]->discard = AVDISCARD_ALL;
        }
        return 0;
    }

    const char *format_name() const { return demuxer_.context()->iformat->name; }

    // The audio streams so far (a demuxer may find more while it reads).
    std::vector<const AVStream *> audio_streams() const {
        std::vector<const AVStream *> streams;
        const AVFormatContext *context = demuxer_.context();
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                streams.push_back(context->streams[i]);
        }
        return streams;
    }

    // Reads the next audio packet: 0, or the AVERROR that ends the file's packets (AVERROR_EOF
    // at the end of the file).
    int next() {
        AVFormatContext *context = demuxer_.context();
        for (;;) {
            // Drops the previous packet's data, skipped packets included, so what packet() refers
            // to holds only until the following next().
            av_packet_unref(packet_.get());
            const int status = av_read_frame(context, packet_.get());
            if (status < 0) return status;
            const int index = packet_->stream_index;
            if (context->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            // Counts the audio streams ahead of this one: with cover art at index 0 and audio at 1
            // and 2, a packet of index 2 gets place 1. Cover art present in just one of the files
            // therefore does not shift the numbers.
            audio_stream_ = 0;
            for (int i = 0; i < index; ++i) {
                if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    ++audio_stream_;
            }
            return 0;
        }
    }

    // The packets left, the one read included.
    int64_t count_rest() {
        // Starts at 1 for the packet in hand: with two more behind it, the loop runs twice and
        // gives 3. An error ends the count just as the end of the file does.
        int64_t count = 1;
        while (next() == 0) ++count;
        return count;
    }

    const AVPacket &packet() const { return *packet_; }
    // The packet's stream, by its place among the audio streams.
    size_t audio_stream() const { return audio_stream_; }

private:
    DescriptorDemuxer demuxer_;
    amplora::support::PacketPtr packet_;
    size_t audio_stream_ = 0;
};

// The view points into the packet's own side data and must not outlive it. A packet without such
// data gives an empty view, which equals another empty one.
std::string_view skip_samples(const AVPacket &packet) {
    size_t size = 0;
    const uint8_t *data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (data == nullptr) return {};
    return {reinterpret_cast<const char *>(data), size};
}

// How the copy's packet differs from the song's packet of the same stream: empty when it
// does not.
std::string packet_difference(const AVPacket &song, const AVPacket &copy) {
    // Sizes go first, since the memcmp below reads song.size bytes from both packets. Timestamps
    // and durations are not looked at.
    if (song.size != copy.size) {
        return "(" + std::to_string(copy.size) + " bytes in the copy, " +
               std::to_string(song.size) + " in the song)";
    }
    if (song.size > 0 && std::memcmp(song.data, copy.data, static_cast<size_t>(song.size)) != 0)
        return "(its bytes)";
    // Of the flags this one alone counts; a differing key frame flag passes.
    if ((song.flags & AV_PKT_FLAG_DISCARD) != (copy.flags & AV_PKT_FLAG_DISCARD))
        return "(the discard flag)";
    if (skip_samples(song) != skip_samples(copy)) return "(the samples to skip)";
    return "";
}

// Serves one run(): the readers move only forward and compared_streams_ is never set back.
class AudioProof {
public:
    explicit AudioProof(bool opus_output_gain_may_differ)
        : opus_output_gain_may_differ_(opus_output_gain_may_differ) {}

    std::string run(int song_fd, int copy_fd) {
        if (const int status = song_.open(song_fd); status < 0)
            return "cannot read the song's audio: " + av_error_text(status);
        if (const int status = copy_.open(copy_fd); status < 0)
            return "cannot read the copy's audio: " + av_error_text(status);
        // One side as a string_view makes this a comparison of the text; two char pointers would
        // compare addresses.
        if (std::string_view(song_.format_name()) != copy_.format_name()) {
            return std::string("the copy's input format is ") + copy_.format_name() +
                   ", the song's " + song_.format_name();
        }
        // Has to come before the stream comparison, which would find zero streams on both sides
        // equal.
        if (song_.audio_streams().empty()) return "the song has no audio stream";
        if (std::string difference = streams_difference(); !difference.empty()) return difference;
        return packets_difference();
    }

private:
    // Compares the audio streams not compared yet.
    std::string streams_difference() {
        const std::vector<const AVStream *> song = song_.audio_streams();
        const std::vector<const AVStream *> copy = copy_.audio_streams();
        if (song.size() != copy.size()) {
            return "the copy has " +
                   counted(static_cast<int64_t>(copy.size()), "audio stream", "audio streams") +
                   ", the song " + std::to_string(song.size());
        }
        // Goes on from where the last call stopped: with one stream compared after opening and a
        // second found later, only index 1 is checked then. On a difference the counter stays at
        // the stream named in the message.
        for (; compared_streams_ < song.size(); ++compared_streams_) {
            const std::string parameter = parameter_difference(*song[compared_streams_]->codecpar,
                                                               *copy[compared_streams_]->codecpar,
                                                               opus_output_gain_may_differ_);
            if (!parameter.empty()) {
                return "the copy's stream parameters differ (" + parameter + " of audio stream " +
                       std::to_string(compared_streams_) + ")";
            }
        }
        return "";
    }

    std::string packets_difference() {
        std::vector<int64_t> packets_of_stream;
        for (;;) {
            // Both readers step before either result is looked at, so end_difference() gets both
            // statuses and the packets in hand have the same rank in their files.
            const int song_end = song_.next();
            const int copy_end = copy_.next();
            if (song_end < 0 || copy_end < 0) {
                // Nothing is proven of a song without audio.
                if (song_end < 0 && copy_end < 0 && packets_of_stream.empty())
                    return "the song has no audio packets";
                return end_difference(song_end, copy_end);
            }
            // The streams must also be interleaved alike: another order across streams is a
            // difference even if each stream's own packets agree.
            const size_t stream = song_.audio_stream();
            if (copy_.audio_stream() != stream) {
                return "an audio packet of stream " + std::to_string(stream) +
                       " in the song is of stream " + std::to_string(copy_.audio_stream()) +
                       " in the copy";
            }
            // A stream found while reading is compared at its first packet.
            if (stream >= compared_streams_) {
                if (std::string difference = streams_difference(); !difference.empty())
                    return difference;
            }
            // New counters start at 0, also for streams passed over: a first packet of stream 2
            // makes three counters, and its own goes to 1.
            if (packets_of_stream.size() <= stream) packets_of_stream.resize(stream + 1);
            const int64_t number = ++packets_of_stream[stream];
            const std::string difference = packet_difference(song_.packet(), copy_.packet());
            if (!difference.empty()) {
                return "packet " + std::to_string(number) + " of audio stream " +
                       std::to_string(stream) + " differs " + difference;
            }
        }
    }

    // Both files' audio must end alike: at the end of the file, or with the same error.
    std::string end_difference(int song_end, int copy_end) {
        if (song_end < 0 && copy_end < 0) {
            // A song that breaks off with an error passes if the copy breaks off with the same one
            // after the same packets.
            if (song_end == copy_end) return "";
            return "the copy's audio ends with " + ending(copy_end) + ", the song's with " +
                   ending(song_end);
        }
        if (copy_end < 0) {
            // The song's packet without a partner is already read and belongs to the count: with
            // 10 packets against 7, the copy ends in round 8, and packets 8, 9 and 10 give 3.
            const int64_t missing = song_.count_rest();
            std::string difference =
                "the copy has " + counted(missing, "fewer packet", "fewer packets");
            if (copy_end != AVERROR_EOF) difference += ": its audio ends with " + ending(copy_end);
            return difference;
        }
        const int64_t extra = copy_.count_rest();
        std::string difference = "the copy has " + counted(extra, "more packet", "more packets");
        if (song_end != AVERROR_EOF)
            difference += ": the song's audio ends with " + ending(song_end);
        return difference;
    }

    bool opus_output_gain_may_differ_;
    AudioPackets song_;
    AudioPackets copy_;
    size_t compared_streams_ = 0;
};

}  // namespace

std::string audio_difference(int song_fd, int copy_fd, bool opus_output_gain_may_differ) {
    return AudioProof(opus_output_gain_may_differ).run(song_fd, copy_fd);
}

}  // namespace amplora::gain
