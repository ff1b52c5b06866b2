#include "song_picture.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"
#include "stream_facts.h"
#include "utf8_text.h"

namespace amplora_cli {
namespace {

// The drawing, in user units: 960 x 400 (the viewBox), printed 180 mm wide, so a unit is
// 0.1875 mm and 8 pt (2.82 mm) takes 15.05 units: no text is smaller than 16.
constexpr double kWidth = 960, kHeight = 400;
constexpr double kPlotLeft = 56, kPlotRight = 936, kPlotTop = 60, kPlotBottom = 290;
constexpr double kTitleSize = 22;
// Bars stop short of the top, so a strip of every band shows above the loudest bar.
constexpr double kBarMaxHeight = 0.85 * (kPlotBottom - kPlotTop);
// The frame gain is one byte.
constexpr double kGainFullScale = 255;

struct Level {
    const char *name;
    const char *colour;
};
// Light grey, mid blue and orange differ in lightness as well as in hue, so they stay apart
// (CIEDE2000 above 20) for every kind of colour blindness, and dark bars stand out on each.
constexpr Level kLevels[] = {{"quiet", "#f4f4f4"}, {"body", "#80b3d9"}, {"highlight", "#f6a93b"}};
constexpr const char *kBarColour = "#2f4858";
constexpr const char *kInkColour = "#1a1a1a";
constexpr const char *kMiddleDot = "\u00b7";

const Level &level_of(int level) { return kLevels[level >= 0 && level <= 2 ? level : 1]; }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string quoted(const std::string &value) { return "\"" + value + "\""; }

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

class Svg {
public:
    void add(const std::string &text) { out_ += text; }
    void rect(double x, double y, double w, double h, const std::string &attributes) {
        out_ += "<rect x=" + quoted(number(x)) + " y=" + quoted(number(y)) +
                " width=" + quoted(number(w)) + " height=" + quoted(number(h)) +
                (attributes.empty() ? "" : " " + attributes) + "/>\n";
    }
    void text(double x, double y, const std::string &content, const std::string &attributes) {
        out_ += "<text x=" + quoted(number(x)) + " y=" + quoted(number(y)) +
                (attributes.empty() ? "" : " " + attributes) + ">" + xml_text(content) +
                "</text>\n";
    }
    void open_group(const std::string &attributes) { out_ += "<g " + attributes + ">\n"; }
    void close_group() { out_ += "</g>\n"; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

std::string fill(const char *colour) { return "fill=" + quoted(colour); }

// A tick every so many seconds, the smallest step that gives at most ten.
double tick_step(double length_s) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (length_s / step <= 10) return step;
    }
    return 7200;
}

// What the drawing steps share: the song and where its frames lie across the plot.
class PictureLayout {
public:
    explicit PictureLayout(const SongPicture &picture) : picture_(picture) {}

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
    std::string figure_text() const {
        return picture_.figure > 0 ? "loudness " + std::to_string(picture_.figure)
                                   : "no loudness figure";
    }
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
};

void write_header(Svg &svg, const PictureLayout &layout) {
    const SongPicture &song = layout.song();
    svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180mm\" height=\"75mm\" "
            "viewBox=\"0 0 960 400\" role=\"img\" aria-labelledby=\"picture-title picture-desc\" "
            "font-family=\"sans-serif\">\n");
    // The whole name is here, where the title line may show it cut.
    svg.add("<title id=\"picture-title\">" +
            xml_text(song.name + ": " + layout.figure_text() + ", length " +
                     clock_time(layout.length_s())) +
            "</title>\n");
    svg.add("<desc id=\"picture-desc\">" +
            xml_text("Mean frame gain of " + song.name + " in " +
                     std::to_string(song.bar_gains.size()) + " bars of " +
                     std::to_string(song.bar_frames) +
                     " frames, on the gain's full scale of 0 to 255, over a time axis in minutes "
                     "and seconds, in front of its section map (levels relative to the song): " +
                     layout.sections_text() + ".") +
            "</desc>\n");
    svg.rect(0, 0, kWidth, kHeight, fill("#ffffff"));
}

// The name on the left, cut to leave room for the figure and the length on the right; a clip
// keeps any font that is wider still inside.
void draw_title_line(Svg &svg, const PictureLayout &layout) {
    constexpr double kBaseline = 40, kGap = 24;
    const std::string facts =
        layout.figure_text() + "  " + kMiddleDot + "  " + clock_time(layout.length_s());
    const std::string style =
        "font-size=" + quoted(number(kTitleSize)) + " font-weight=\"bold\" " + fill(kInkColour);
    const double name_width = kPlotRight - kPlotLeft - text_width_bound(facts, kTitleSize) - kGap;
    svg.add("<clipPath id=\"name-clip\">");
    svg.rect(kPlotLeft, 0, std::max(name_width, 0.0), kPlotTop, "");
    svg.add("</clipPath>\n");
    svg.text(kPlotLeft, kBaseline,
             ellipsized(valid_text(layout.song().name), kTitleSize, name_width),
             "id=\"name\" clip-path=\"url(#name-clip)\" " + style);
    svg.text(kPlotRight, kBaseline, facts, "id=\"facts\" text-anchor=\"end\" " + style);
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
        const double gain = std::clamp(song.bar_gains[j], 0.0, kGainFullScale);
        const double height = std::max(1.0, gain / kGainFullScale * kBarMaxHeight);
        svg.rect(x0 + gap / 2, kPlotBottom - height, x1 - x0 - gap, height, "");
    }
    svg.close_group();
}

// A few marks of the gain scale on the left, for reading a bar's height.
void draw_gain_axis(Svg &svg) {
    svg.open_group("id=\"gain-axis\" " + fill(kInkColour) +
                   " font-size=\"16\" text-anchor=\"end\"");
    for (const int gain : {0, 128, 255}) {
        const double y = kPlotBottom - gain / kGainFullScale * kBarMaxHeight;
        svg.rect(kPlotLeft - 5, y - 0.5, 5, 1, "");
        svg.text(kPlotLeft - 8, y + 5, std::to_string(gain), "");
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
        svg.text(x, kPlotBottom + 22, clock_time(t), "");
    }
    svg.close_group();
}

void draw_legend(Svg &svg) {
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
    svg.text(x + 22, kBaseline, "bars: mean frame gain, 0 to 255", "");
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
    draw_gain_axis(svg);
    draw_time_axis(svg, layout);
    draw_legend(svg);
    svg.add("</svg>\n");
    return svg.take();
}

}  // namespace amplora_cli
