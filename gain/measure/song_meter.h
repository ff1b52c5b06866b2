// Measures songs through FFmpeg (libavformat, libavcodec, libswresample) into a one-pass BS.1770
// meter (loudness_meter.h) and a true-peak search: every format FFmpeg reads. The whole song in
// full mode; in sampled mode windows of W seconds in equal parts of the song, each decoded after
// a short pre-roll so that the decoder and the K-weighting filter start warm, added where they
// disagree until the loudness is known within the limit asked for (stratified_loudness.h).
#ifndef AMPLORA_GAIN_MEASURE_SONG_METER_H
#define AMPLORA_GAIN_MEASURE_SONG_METER_H

#include <memory>
#include <string>
#include <vector>

#include "gain_types.h"

namespace amplora::gain {

// The measured state of one song: its figures, and what an album measurement combines.
class MeasuredSong {
public:
    virtual ~MeasuredSong() = default;
    virtual const SongMeasurement &result() const = 0;
};

// Measures one song. Never null; a failure is a MeasuredSong whose result() has !ok.
std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode);
// The same, the sampled mode aiming for `limits` rather than the default ones.
std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode,
                                           const SampledLimits &limits);

// The album figures of measured songs (failed ones are left out): integrated loudness and range
// over all their blocks together, the largest sample and true peak, durations summed. !ok when
// no song was measured.
SongMeasurement measure_album(const std::vector<const MeasuredSong *> &songs);

// FFmpeg's own messages (damaged frames, guesses of a demuxer) go to stderr only when asked
// for; by default the measurement keeps FFmpeg quiet. Process-wide.
void set_decoder_log(bool verbose);

}  // namespace amplora::gain

#endif
