// Measures songs through FFmpeg (libavformat, libavcodec, libswresample) into a one-pass BS.1770
// meter (loudness_meter.h) and a true-peak search: every format FFmpeg reads. The whole song in
// full mode; in sampled mode K windows of W seconds spread evenly over the song, each decoded
// after a short pre-roll so that the decoder and the K-weighting filter start warm, then gated
// over the union of their 400 ms blocks.
#ifndef AMPLORA_GAIN_MEASURE_SONG_METER_H
#define AMPLORA_GAIN_MEASURE_SONG_METER_H

#include <memory>
#include <string>
#include <vector>

#include "gain_types.h"

namespace amplora_gain {

// The measured state of one song: its figures, and what an album measurement combines.
class MeasuredSong {
public:
    virtual ~MeasuredSong() = default;
    virtual const SongMeasurement &result() const = 0;
};

// Measures one song. Never null; a failure is a MeasuredSong whose result() has !ok.
std::unique_ptr<MeasuredSong> measure_song(const std::string &path, MeasureMode mode);

// The album figures of measured songs (failed ones are left out): integrated loudness and range
// over all their blocks together, the largest sample and true peak, durations summed. !ok when
// no song was measured.
SongMeasurement measure_album(const std::vector<const MeasuredSong *> &songs);

// FFmpeg's own messages (damaged frames, guesses of a demuxer) go to stderr only when asked
// for; by default the measurement keeps FFmpeg quiet. Process-wide.
void set_decoder_log(bool verbose);

}  // namespace amplora_gain

#endif
