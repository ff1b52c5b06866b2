// What the header commands check before they hand a path to the MP3 header functions, which
// open it again by name and tell no more than "no result": a path that is not a readable
// regular file, holds no MP3 frame header or is too short gets its own reason on stderr.
#ifndef AMPLORA_TOOLS_MP3_SONG_CHECK_H
#define AMPLORA_TOOLS_MP3_SONG_CHECK_H

#include <optional>
#include <string>

#include "stream_facts.h"

namespace amplora::cli {

// Why `path` cannot be read as a song, or empty when it is a regular file this process may
// read. A FIFO, socket or device is refused without being opened, so nothing waits on it.
std::string unreadable_reason(const char *path);

// The stream facts of the MP3 song at `path`; nullopt, with the reason printed, when it
// cannot be read or holds no MP3 frame header.
std::optional<StreamFacts> mp3_song_facts(char *path);

// Frames a song needs for a section map: more than 5 chunks of 300 frames are measured, and
// the measured stretch starts 100 frames into the song and ends 300 frames before its end.
constexpr int kSectionMapMinFrames = 5 * 300 + 1 + 100 + 300;
// A waveform needs one measured frame.
constexpr int kWaveformMinFrames = 1 + 100 + 300;

// Prints "amplora: PATH: REASON" and returns 1, the exit status of a file that fails.
int file_failed(const char *path, const std::string &reason);

// Prints that the song is too short for `what`, with the frames it needs and their length at
// the song's rate, and returns 1.
int too_short(const char *path, const char *what, int min_frames, int sample_rate);

}  // namespace amplora::cli

#endif
