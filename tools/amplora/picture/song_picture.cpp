#include "song_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "stream_facts.h"
#include "svg_writer.h"
#include "utf8_text.h"

namespace amplora::cli {
namespace {

// The drawing, in user units: 960 x 400 (the viewBox), printed 180 mm wide, so a unit is
// 0.1875 mm and 8 pt (2.82 mm) takes 15.05 units: no text is smaller than 16.
constexpr double kWidth = 960, kHeight = 400;
// The left margin holds the scale's marks ("−24 dB").
constexpr double kPlotLeft = 88, kPlotRight = 936, kPlotTop = 60, kPlotBottom = 290;
constexpr double kTitleSize = 22, kFactsSize = 18;
// Bars stop short of the top, so a strip of every band shows above the loudest bar.
constexpr double kBarMaxHeight = 0.85 * (kPlotBottom - kPlotTop);
// The frame gain is one byte; a step of it is a factor of 2^(1/4) in amplitude, 1.5 dB.
constexpr double kGainFullScale = 255;
constexpr double kDecibelsPerGainStep = 1.5;
// On the song's own scale, the bottom of the plot is at most this far below its loudest bar (a
// silent passage, gain 0, would otherwise squash the rest).
constexpr double kDeepestShownDb = 72;

struct Level {
    const char *name;
    const char *colour;
};
// Light grey, mid blue and orange differ in lightness as well as in hue, so they stay apart
// (CIEDE2000 above 20) for every kind of colour blindness, and dark bars stand out on each.
// The grey stands out from the white page too.
constexpr Level kLevels[] = {{"quiet", "#d6d6d6"}, {"body", "#5b9bd5"}, {"highlight", "#f6a93b"}};
constexpr const char *kBarColour = "#2f4858";
constexpr const char *kInkColour = "#1a1a1a";
constexpr const char *kMiddleDot = "\u00b7";
constexpr const char *kMinus = "\u2212";

const Level &level_of(int level) { return kLevels[level >= 0 && level <= 2 ? level : 1]; }

// Bytes of the UTF-8 character whose lead byte is `lead`.
size_t character_bytes(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Advance of one character in em, at least that of DejaVu Sans Bold (the widest of the common
// sans-serif faces) for ASCII; 1.1 em for anything else (a CJK character is 1 em).
double character_em(const std::string &text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return 1.1;
    if (c == ' ') return 0.4;
    if (std::string_view("iljtfrI!.,:;'|()[]").find(static_cast<char>(c)) != std::string::npos)
        return 0.5;
    if (std::string_view("mwMW@%").find(static_cast<char>(c)) != std::string::npos) return 1.15;
    if (c >= 'A' && c <= 'Z') return 0.86;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return 0.72;
    return 0.9;
}

// How high a bar of a given mean gain stands, and the marks that read it: the gain's full
// scale, or decibels below the song's loudest bar, to a depth that holds the song's swing.
class BarScale {
public:
    struct Mark {
        double gain;
        std::string label;
    };

    explicit BarScale(const SongPicture &picture) : full_scale_(picture.full_scale) {
        if (picture.bar_gains.empty()) return;
        const auto [low, high] =
            std::minmax_element(picture.bar_gains.begin(), picture.bar_gains.end());
        top_gain_ = std::clamp(*high, 0.0, kGainFullScale);
        swing_db_ = (top_gain_ - std::clamp(*low, 0.0, kGainFullScale)) * kDecibelsPerGainStep;
        step_db_ = swing_db_ <= 24 ? 6 : swing_db_ <= 48 ? 12 : 24;
        depth_db_ = std::min(kDeepestShownDb,
                             std::max(step_db_, std::ceil(swing_db_ / step_db_) * step_db_));
    }

    double swing_db() const { return swing_db_; }
    // Where a gain lies on the scale, 0 at the bottom of the plot to kBarMaxHeight.
    double level_of(double gain) const {
        gain = std::clamp(gain, 0.0, kGainFullScale);
        const double fraction = full_scale_
                                    ? gain / kGainFullScale
                                    : 1.0 - (top_gain_ - gain) * kDecibelsPerGainStep / depth_db_;
        return std::clamp(fraction, 0.0, 1.0) * kBarMaxHeight;
    }
    // A bar is never thinner than a line, so that the quietest still shows.
    double height_of(double gain) const { return std::max(1.0, level_of(gain)); }
    std::vector<Mark> marks() const {
        if (full_scale_) return {{0, "0"}, {128, "128"}, {255, "255"}};
        std::vector<Mark> marks;
        for (double db = 0; db <= depth_db_ + 1e-9; db += step_db_) {
            char label[32];
            std::snprintf(label, sizeof label, "%s%.0f dB", db > 0 ? kMinus : "", db);
            marks.push_back({top_gain_ - db / kDecibelsPerGainStep, label});
        }
        return marks;
    }
    std::string description() const {
        return full_scale_ ? "on the gain's full scale of 0 to 255"
                           : "in decibels below its loudest bar (a gain step is 1.5 dB)";
    }
    const char *legend() const {
        return full_scale_ ? "bars: frame gain, 0 to 255" : "bars: frame gain, dB below loudest";
    }

private:
    bool full_scale_;
    double top_gain_ = 0;
    double swing_db_ = 0;
    double step_db_ = 6;
    double depth_db_ = 6;
};

std::string decibels_text(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

// What the drawing steps share: the song, where its frames lie across the plot, and the bars'
// scale.
class PictureLayout {
public:
    explicit PictureLayout(const SongPicture &picture) : picture_(picture), scale_(picture) {}

    const BarScale &scale() const { return scale_; }

    const SongPicture &song() const { return picture_; }
    double x_of(double frame) const {
        const double frames = std::max(picture_.total_frames, 1);
        return kPlotLeft + std::clamp(frame / frames, 0.0, 1.0) * (kPlotRight - kPlotLeft);
    }
    // The second at which a frame starts, in the library's whole seconds: the rule the
    // sections command prints too.
    double seconds_at(int frame) const { return frame_seconds(frame, picture_.sample_rate); }
    double length_s() const { return seconds_at(picture_.total_frames); }
    // The frame at which `seconds` begins, as a fraction, for placing the time axis.
    double frame_at(double seconds) const { return seconds * picture_.sample_rate / 1152.0; }
    // The figure is an index of 0 to 268, not a level in any unit: said with its range.
    std::string figure_text() const {
        return picture_.figure > 0 ? "figure " + std::to_string(picture_.figure) + "/268"
                                   : "no loudness figure";
    }
    std::string swing_text() const { return "swing " + decibels_text(scale_.swing_db()); }
    std::string sections_text() const {
        std::string text;
        for (const SongSection &section : picture_.sections) {
            if (section.end_frame <= section.start_frame) continue;
            text += std::string(text.empty() ? "" : ", ") + level_of(section.level).name + " " +
                    clock_time(seconds_at(section.start_frame)) + " to " +
                    clock_time(seconds_at(section.end_frame));
        }
        return text.empty() ? "none" : text;
    }

private:
    const SongPicture &picture_;
    BarScale scale_;
};

void write_header(Svg &svg, const PictureLayout &layout) {
    const SongPicture &song = layout.song();
    svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180mm\" height=\"75mm\" "
            "viewBox=\"0 0 960 400\" role=\"img\" aria-labelledby=\"picture-title picture-desc\" "
            "font-family=\"sans-serif\">\n");
    // The whole name is here, where the title line may show it cut.
    svg.add("<title id=\"picture-title\">" +
            xml_text(song.name + ": loudness " + layout.figure_text() + ", " + layout.swing_text() +
                     ", length " + clock_time(layout.length_s())) +
            "</title>\n");
    svg.add("<desc id=\"picture-desc\">" +
            xml_text("Mean frame gain of " + song.name + " in " +
                     std::to_string(song.bar_gains.size()) + " bars of " +
                     std::to_string(song.bar_frames) + " frames, " + layout.scale().description() +
                     ", over a time axis in minutes and seconds, in front of its section map "
                     "(levels relative to the song): " +
                     layout.sections_text() + ".") +
            "</desc>\n");
    svg.rect(0, 0, kWidth, kHeight, fill("#ffffff"));
}

// The name on the left, cut to leave room for the figure and the length on the right; a clip
// keeps any font that is wider still inside.
void draw_title_line(Svg &svg, const PictureLayout &layout) {
    constexpr double kBaseline = 40, kGap = 24;
    const std::string dot = std::string("  ") + kMiddleDot + "  ";
    const std::string facts =
        layout.figure_text() + dot + layout.swing_text() + dot + clock_time(layout.length_s());
    const std::string style =
        "font-size=" + quoted(svg_number(kTitleSize)) + " font-weight=\"bold\" " + fill(kInkColour);
    const double name_width = kPlotRight - kPlotLeft - text_width_bound(facts, kFactsSize) - kGap;
    svg.add("<clipPath id=\"name-clip\">");
    svg.rect(kPlotLeft, 0, std::max(name_width, 0.0), kPlotTop, "");
    svg.add("</clipPath>\n");
    svg.text(kPlotLeft, kBaseline,
             ellipsized(valid_text(layout.song().name), kTitleSize, name_width),
             "id=\"name\" clip-path=\"url(#name-clip)\" " + style);
    svg.text(kPlotRight, kBaseline, facts,
             "id=\"facts\" text-anchor=\"end\" font-size=" + quoted(svg_number(kFactsSize)) + " " +
                 fill(kInkColour));
}

void draw_sections(Svg &svg, const PictureLayout &layout) {
    svg.open_group("id=\"sections\"");
    for (const SongSection &section : layout.song().sections) {
        if (section.end_frame <= section.start_frame) continue;
        const double x0 = layout.x_of(section.start_frame), x1 = layout.x_of(section.end_frame);
        const Level &level = level_of(section.level);
        svg.rect(x0, kPlotTop, x1 - x0, kPlotBottom - kPlotTop,
                 fill(level.colour) + " class=" + quoted(level.name));
    }
    svg.close_group();
}

void draw_bars(Svg &svg, const PictureLayout &layout) {
    const SongPicture &song = layout.song();
    svg.open_group("id=\"bars\" " + fill(kBarColour));
    for (size_t j = 0; j < song.bar_gains.size(); ++j) {
        const double start = static_cast<double>(j) * song.bar_frames;
        const double x0 = layout.x_of(start), x1 = layout.x_of(start + song.bar_frames);
        if (x1 <= x0) continue;
        const double gap = x1 - x0 > 2 ? 0.2 * (x1 - x0) : 0;
        const double height = layout.scale().height_of(song.bar_gains[j]);
        svg.rect(x0 + gap / 2, kPlotBottom - height, x1 - x0 - gap, height, "");
    }
    svg.close_group();
}

// A few marks of the bars' scale on the left, for reading a bar's height.
void draw_gain_axis(Svg &svg, const PictureLayout &layout) {
    svg.open_group("id=\"gain-axis\" " + fill(kInkColour) +
                   " font-size=\"16\" text-anchor=\"end\"");
    for (const BarScale::Mark &mark : layout.scale().marks()) {
        const double y = kPlotBottom - layout.scale().level_of(mark.gain);
        svg.rect(kPlotLeft - 5, y - 0.5, 5, 1, "");
        svg.text(kPlotLeft - 8, y + 5, mark.label, "");
    }
    svg.close_group();
}

void draw_time_axis(Svg &svg, const PictureLayout &layout) {
    svg.rect(kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop,
             "id=\"plot\" fill=\"none\" stroke=" + quoted(kInkColour) + " stroke-width=\"1\"");
    svg.open_group("id=\"time-axis\" " + fill(kInkColour) +
                   " font-size=\"16\" text-anchor=\"middle\"");
    const double length_s = layout.length_s();
    const double step = tick_step(length_s);
    for (double t = 0; length_s > 0 && t <= length_s + 1e-9; t += step) {
        const double x = layout.x_of(layout.frame_at(t));
        svg.rect(x - 0.5, kPlotBottom, 1, 5, "");
        // A label centred on a tick near the right edge would run out of the picture
        // ("2:00:00" at the end of a 2-hour song): it ends at its tick instead.
        const std::string label = clock_time(t);
        svg.text(x, kPlotBottom + 22, label, tick_label_anchor(x, label, 16, kWidth - 4));
    }
    svg.close_group();
}

void draw_legend(Svg &svg, const PictureLayout &layout) {
    constexpr double kSwatchTop = 324, kBaseline = 338, kNoteBaseline = 374, kItemWidth = 140;
    svg.open_group("id=\"legend\" font-size=\"16\" " + fill(kInkColour));
    double x = kPlotLeft;
    for (const Level &level : kLevels) {
        svg.rect(x, kSwatchTop, 16, 16,
                 fill(level.colour) + " stroke=\"#8a8a8a\" stroke-width=\"0.5\"");
        svg.text(x + 22, kBaseline, level.name, "");
        x += kItemWidth;
    }
    svg.rect(x, kSwatchTop, 16, 16, fill(kBarColour));
    svg.text(x + 22, kBaseline, layout.scale().legend(), "");
    svg.text(kPlotLeft, kNoteBaseline,
             "The bands are relative to this song: its own quietest and loudest passages.",
             "id=\"bands-note\"");
    svg.close_group();
}

}  // namespace

std::string xml_text(const std::string &text) {
    std::string out;
    for (const char c : valid_text(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // A parser would read a raw carriage return as a line feed.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

double text_width_bound(const std::string &text, double font_size) {
    double em = 0;
    for (size_t i = 0; i < text.size(); i += character_bytes(static_cast<unsigned char>(text[i])))
        em += character_em(text, i);
    return em * font_size;
}

std::string ellipsized(const std::string &text, double font_size, double width) {
    if (text_width_bound(text, font_size) <= width) return text;
    const std::string ellipsis = "\u2026";
    double used = text_width_bound(ellipsis, font_size);
    size_t end = 0;
    while (end < text.size()) {
        const double advance = character_em(text, end) * font_size;
        if (used + advance > width) break;
        used += advance;
        end += character_bytes(static_cast<unsigned char>(text[end]));
    }
    return text.substr(0, std::min(end, text.size())) + ellipsis;
}

std::string render_song_picture(const SongPicture &picture) {
    const PictureLayout layout(picture);
    Svg svg;
    write_header(svg, layout);
    draw_title_line(svg, layout);
    draw_sections(svg, layout);
    draw_bars(svg, layout);
    draw_gain_axis(svg, layout);
    draw_time_axis(svg, layout);
    draw_legend(svg, layout);
    svg.add("</svg>\n");
    return svg.take();
}

}  // namespace amplora::cli
