// A standalone SVG picture of an MP3 song: the mean frame gain as bars over a time axis, its
// section map as coloured bands behind them, and a title line. The bars show the song's own
// swing, in dB below its loudest bar (a frame-gain step is 1.5 dB), or, to compare songs, the
// gain's full scale of 0 to 255. The same song gives the same bytes.
#ifndef AMPLORA_TOOLS_SONG_PICTURE_H
#define AMPLORA_TOOLS_SONG_PICTURE_H

#include <string>
#include <vector>

namespace amplora::cli {

struct SongSection {
    int level;  // 0 quiet, 1 body, 2 highlight
    int start_frame;
    int end_frame;  // exclusive
};

struct SongPicture {
    std::string name;      // the file name, any bytes: the title element holds it whole
    int figure = 0;        // the loudness figure; 0 when there is none
    int sample_rate = 0;   // Hz
    int total_frames = 0;  // 1152-sample frames
    std::vector<SongSection> sections;
    int bar_frames = 1;  // frames per bar, from the first frame on (the last bar shorter)
    std::vector<double> bar_gains;  // mean frame gain of each bar, 0..255
    bool full_scale = false;        // bars on 0..255 rather than in dB below the loudest bar
};

std::string render_song_picture(const SongPicture &picture);

// Text for XML character data or an attribute: markup characters escaped, and what XML cannot
// hold (bytes that are not UTF-8, characters XML forbids) replaced by U+FFFD (valid_text).
std::string xml_text(const std::string &text);

// `text` (valid UTF-8) cut to at most `width` user units at font size `font_size`, ending in
// "…" when cut. The widths are those of a wide bold sans-serif, rounded up, so that the text
// fits in any common font.
std::string ellipsized(const std::string &text, double font_size, double width);
// The width `text` may take at `font_size`, by the same measure.
double text_width_bound(const std::string &text, double font_size);

}  // namespace amplora::cli

#endif
