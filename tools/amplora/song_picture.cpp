#include "song_picture.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"
#include "utf8_text.h"

namespace amplora_cli {
namespace {

// The drawing, in user units: 960 x 360 (the viewBox), printed 180 mm wide.
constexpr double kWidth = 960, kHeight = 360;
constexpr double kPlotLeft = 56, kPlotRight = 936, kPlotTop = 56, kPlotBottom = 276;
// Bars stop short of the top, so a strip of every band shows above the loudest bar.
constexpr double kBarMaxHeight = 0.85 * (kPlotBottom - kPlotTop);

struct Level {
    const char *name;
    const char *colour;
};
constexpr Level kLevels[] = {{"quiet", "#dbe4ee"}, {"body", "#cfe8d0"}, {"highlight", "#ffcf91"}};
constexpr const char *kBarColour = "#2f4858";
constexpr const char *kInkColour = "#1a1a1a";

const Level &level_of(int level) { return kLevels[level >= 0 && level <= 2 ? level : 1]; }

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

class Svg {
public:
    void add(const std::string &text) { out_ += text; }
    void rect(double x, double y, double w, double h, const char *fill,
              const std::string &extra = "") {
        out_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
                "\" height=\"" + number(h) + "\" fill=\"" + fill + "\"" + extra + "/>\n";
    }
    void text(double x, double y, const std::string &content, const std::string &style) {
        out_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" +
                (style.empty() ? "" : " " + style) + ">" + xml_text(content) + "</text>\n";
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A tick every so many seconds, the smallest step that gives at most ten.
double tick_step(double length_s) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (length_s / step <= 10) return step;
    }
    return 7200;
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

std::string render_song_picture(const SongPicture &picture) {
    const double seconds_per_frame = picture.sample_rate > 0 ? 1152.0 / picture.sample_rate : 0.0;
    const double length_s = picture.total_frames * seconds_per_frame;
    const double frames = std::max(picture.total_frames, 1);
    const auto x_of = [&](double frame) {
        return kPlotLeft + std::clamp(frame / frames, 0.0, 1.0) * (kPlotRight - kPlotLeft);
    };
    const std::string figure =
        picture.figure > 0 ? "loudness " + std::to_string(picture.figure) : "no loudness figure";

    std::string sections_text;
    for (const SongSection &section : picture.sections) {
        if (section.end_frame <= section.start_frame) continue;
        sections_text += std::string(sections_text.empty() ? "" : ", ") +
                         level_of(section.level).name + " " +
                         clock_time(section.start_frame * seconds_per_frame) + " to " +
                         clock_time(section.end_frame * seconds_per_frame);
    }

    Svg svg;
    svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180mm\" height=\"67.5mm\" "
            "viewBox=\"0 0 960 360\" role=\"img\" aria-labelledby=\"picture-title picture-desc\" "
            "font-family=\"sans-serif\">\n");
    svg.add("<title id=\"picture-title\">" +
            xml_text(picture.name + ": " + figure + ", length " + clock_time(length_s)) +
            "</title>\n");
    svg.add(
        "<desc id=\"picture-desc\">" +
        xml_text("Waveform outline of " + picture.name + " in " +
                 std::to_string(picture.outline.size()) + " bars of " +
                 std::to_string(picture.outline_interval) +
                 " frames over a time axis in minutes and seconds, in front of its section map: " +
                 (sections_text.empty() ? "none" : sections_text) + ".") +
        "</desc>\n");
    svg.rect(0, 0, kWidth, kHeight, "#ffffff");
    svg.text(kPlotLeft, 36,
             picture.name + "  \u00b7  " + figure + "  \u00b7  " + clock_time(length_s),
             "font-size=\"20\" font-weight=\"bold\" fill=\"" + std::string(kInkColour) + "\"");

    svg.add("<g id=\"sections\">\n");
    for (const SongSection &section : picture.sections) {
        if (section.end_frame <= section.start_frame) continue;
        const double x0 = x_of(section.start_frame), x1 = x_of(section.end_frame);
        svg.rect(x0, kPlotTop, x1 - x0, kPlotBottom - kPlotTop, level_of(section.level).colour,
                 std::string(" class=\"") + level_of(section.level).name + "\"");
    }
    svg.add("</g>\n<g id=\"waveform\" fill=\"" + std::string(kBarColour) + "\">\n");
    for (size_t j = 0; j < picture.outline.size(); ++j) {
        const double start =
            picture.outline_first_frame + static_cast<double>(j) * picture.outline_interval;
        const double x0 = x_of(start),
                     x1 = x_of(std::min(start + picture.outline_interval, frames));
        if (x1 <= x0) continue;
        const double gap = x1 - x0 > 2 ? 0.2 * (x1 - x0) : 0;
        const double height =
            std::max(1.0, std::min<int>(picture.outline[j], 100) / 100.0 * kBarMaxHeight);
        svg.add("<rect x=\"" + number(x0 + gap / 2) + "\" y=\"" + number(kPlotBottom - height) +
                "\" width=\"" + number(x1 - x0 - gap) + "\" height=\"" + number(height) + "\"/>\n");
    }
    svg.add("</g>\n");

    // The plot's frame and the time axis.
    svg.add("<rect id=\"plot\" x=\"" + number(kPlotLeft) + "\" y=\"" + number(kPlotTop) +
            "\" width=\"" + number(kPlotRight - kPlotLeft) + "\" height=\"" +
            number(kPlotBottom - kPlotTop) + "\" fill=\"none\" stroke=\"" + kInkColour +
            "\" stroke-width=\"1\"/>\n");
    svg.add("<g id=\"time-axis\" fill=\"" + std::string(kInkColour) +
            "\" font-size=\"12\" text-anchor=\"middle\">\n");
    const double step = tick_step(length_s);
    for (double t = 0; length_s > 0 && t <= length_s + 1e-9; t += step) {
        const double x = x_of(t / seconds_per_frame);
        svg.rect(x - 0.5, kPlotBottom, 1, 5, kInkColour);
        svg.text(x, kPlotBottom + 19, clock_time(t), "");
    }
    svg.add("</g>\n");

    svg.add("<g id=\"legend\" font-size=\"13\" fill=\"" + std::string(kInkColour) + "\">\n");
    double x = kPlotLeft;
    for (const Level &level : kLevels) {
        svg.rect(x, 318, 16, 16, level.colour, " stroke=\"#8a8a8a\" stroke-width=\"0.5\"");
        svg.text(x + 22, 331, level.name, "");
        x += 110;
    }
    svg.rect(x, 318, 16, 16, kBarColour);
    svg.text(x + 22, 331,
             "waveform outline, " + std::to_string(picture.outline_interval) + " frames a bar", "");
    svg.add("</g>\n</svg>\n");
    return svg.take();
}

}  // namespace amplora_cli
