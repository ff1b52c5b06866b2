// A standalone SVG picture of an MP3 song: its waveform outline as bars over a time axis, its
// section map as coloured bands behind them, and a title line. The same song gives the same
// bytes.
#ifndef AMPLORA_TOOLS_SONG_PICTURE_H
#define AMPLORA_TOOLS_SONG_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace amplora_cli {

struct SongSection {
    int level;  // 0 quiet, 1 body, 2 highlight
    int start_frame;
    int end_frame;  // exclusive
};

struct SongPicture {
    std::string name;      // shown in the title line: the file name
    int figure = 0;        // the loudness figure; 0 when there is none
    int sample_rate = 0;   // Hz
    int total_frames = 0;  // 1152-sample frames
    std::vector<SongSection> sections;
    int outline_first_frame = 0;   // where the first bar starts
    int outline_interval = 1;      // frames per bar
    std::vector<uint8_t> outline;  // 0..100 per bar
};

std::string render_song_picture(const SongPicture &picture);

// Text for XML character data or an attribute: markup characters escaped, and what XML cannot
// hold (bytes that are not UTF-8, characters XML forbids) replaced by U+FFFD (valid_text).
std::string xml_text(const std::string &text);

}  // namespace amplora_cli

#endif
