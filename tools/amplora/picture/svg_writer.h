// What the tool's SVG pictures share: numbers as they are written, an SVG text under
// construction, and the steps of a time axis.
#ifndef AMPLORA_TOOLS_SVG_WRITER_H
#define AMPLORA_TOOLS_SVG_WRITER_H

#include <cstdio>
#include <string>
#include <utility>

#include "song_picture.h"

namespace amplora::cli {

// Two decimals: the same bytes for the same picture, fine enough at any print size.
inline std::string svg_number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

inline std::string quoted(const std::string &value) { return "\"" + value + "\""; }

inline std::string fill(const char *colour) { return "fill=" + quoted(colour); }

class Svg {
public:
    void add(const std::string &text) { out_ += text; }
    void rect(double x, double y, double w, double h, const std::string &attributes) {
        out_ += "<rect x=" + quoted(svg_number(x)) + " y=" + quoted(svg_number(y)) +
                " width=" + quoted(svg_number(w)) + " height=" + quoted(svg_number(h)) +
                (attributes.empty() ? "" : " " + attributes) + "/>\n";
    }
    void line(double x1, double y1, double x2, double y2, const std::string &attributes) {
        out_ += "<line x1=" + quoted(svg_number(x1)) + " y1=" + quoted(svg_number(y1)) +
                " x2=" + quoted(svg_number(x2)) + " y2=" + quoted(svg_number(y2)) +
                (attributes.empty() ? "" : " " + attributes) + "/>\n";
    }
    // `content` is any text: it is escaped here.
    void text(double x, double y, const std::string &content, const std::string &attributes) {
        out_ += "<text x=" + quoted(svg_number(x)) + " y=" + quoted(svg_number(y)) +
                (attributes.empty() ? "" : " " + attributes) + ">" + xml_text(content) +
                "</text>\n";
    }
    void open_group(const std::string &attributes) { out_ += "<g " + attributes + ">\n"; }
    void close_group() { out_ += "</g>\n"; }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A tick every so many seconds, the smallest step that gives at most ten.
inline double tick_step(double length_s) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (length_s / step <= 10) return step;
    }
    return 7200;
}

// The attributes of a tick's label at `x`, centred on it unless that would run past
// `right_edge` (the last label of a long song, "2:00:00"): then it ends at its tick.
inline std::string tick_label_anchor(double x, const std::string &label, double font_size,
                                     double right_edge) {
    return x + text_width_bound(label, font_size) / 2 <= right_edge ? "" : "text-anchor=\"end\"";
}

}  // namespace amplora::cli

#endif
