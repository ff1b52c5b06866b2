// The proof that a tagged copy of a song holds the song's audio, before it may replace the song:
// both files as FFmpeg's demuxer reads them (no decode), their audio streams' parameters and
// every audio packet's bytes, read side by side so that memory stays bounded.
#ifndef AMPLORA_GAIN_PROOF_AUDIO_PROOF_H
#define AMPLORA_GAIN_PROOF_AUDIO_PROOF_H

#include <string>

namespace amplora::gain {

// Why the audio in `copy_fd` is not the audio in `song_fd`, as FFmpeg's demuxer reads each
// file: empty when they are the same. Both descriptors are read with pread from offset 0 and
// their positions are left alone.
//
// The same means: the same input format; the same audio streams, in order, with the same codec,
// codec tag, sample rate, channel layout, sample format, bits per coded and per raw sample,
// block align, frame size, initial and trailing padding and codec data (of a Vorbis stream, its
// identification and setup headers: its comment header is the tags); the same audio packets
// (stream, size, bytes, the discard flag and the samples to skip), other streams (cover art)
// left out; and the same end (both the end of the file, or the same error). Packets are counted
// from 1 in each audio stream. A song that FFmpeg cannot read gives "cannot read the song's
// audio: ..."; a song without audio streams or packets is never proven.
//
// With `opus_output_gain_may_differ`, an Opus header's output gain may differ: the tag write
// set it, and checks it itself.
std::string audio_difference(int song_fd, int copy_fd, bool opus_output_gain_may_differ = false);

}  // namespace amplora::gain

#endif
