/*
 * Turns a loudness curve into the text of one SVG document. A layout object fixes the vertical
 * scale and converts seconds and LUFS to drawing units, and it words the figures so that the
 * title, plot and legend agree. The curve is first reduced to at most one point per column of the
 * plot, with runs of high true peak gathered on the way. The drawing steps then append to a shared
 * Svg in painting order, where later shapes cover earlier ones.
 */
#include "loudness_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cli.h"
#include "song_picture.h"
#include "svg_writer.h"
#include "utf8_text.h"

namespace amplora::cli {
namespace {

using amplora::gain::LoudnessCurve;

// The drawing, in user units: 960 x 440, printed 180 mm wide (no text under 8 pt, 15.05 units).
constexpr double kWidth = 960, kHeight = 440;
// The plot is 824 units wide and 240 high. The left margin holds the LUFS labels, the space above
// the plot the title and peak marks, and the space below it the time labels and legend.
constexpr double kPlotLeft = 112, kPlotRight = 936, kPlotTop = 60, kPlotBottom = 300;
constexpr double kTitleSize = 22, kFactsSize = 18, kTextSize = 16;
constexpr double kTopLufs = 0;
// Ten LU between marks leaves room for the labels even on the deepest scale: 240 units over 90 LU
// is about 26.7 units a mark, for text of 16.
constexpr double kLufsStep = 10;

constexpr const char *kInkColour = "#1a1a1a";
constexpr const char *kShortTermColour = "#1f4e79";
constexpr const char *kMomentaryColour = "#8fb3d3";
constexpr const char *kRangeColour = "#e3dcef";
constexpr const char *kTargetColour = "#d55e00";
constexpr const char *kPeakColour = "#b2182b";
constexpr const char *kMiddleDot = "\u00b7";
constexpr const char *kMinus = "\u2212";

// "−12.34" with a true minus sign, and "+5.66" with `plus`.
std::string signed_figure(double value, int decimals, bool plus = false) {
    char text[32];
    // The digits are printed without a sign, which is then chosen from the rounded text. So -0.004
    // with two decimals gives "0.00" and not a negative zero, or "+0.00" with plus set.
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value));
    const bool negative =
        value < 0 && std::string(text).find_first_not_of("0.") != std::string::npos;
    return (negative ? kMinus : plus ? "+" : "") + std::string(text);
}

// A loudness that is not finite stands for no measurable loudness and is worded, not printed as a
// number.
std::string lufs_text(double lufs) {
    return std::isfinite(lufs) ? signed_figure(lufs, 2) + " LUFS" : "none";
}

// For amplitudes above 0: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero would give minus infinity,
// so peak_text tests for it first.
double decibels(double linear) { return 20.0 * std::log10(linear); }

// Keeps a reference to the curve, not a copy, so the curve must outlive the layout.
class LoudnessLayout {
public:
    LoudnessLayout(const LoudnessCurve &curve, double target_lufs)
        : curve_(curve), target_lufs_(target_lufs) {
        // Deep enough for the range, the integrated loudness and the target with 20 LU below
        // the lowest, in whole steps, and never shallower than -40 LUFS.
        double lowest = target_lufs;
        // Values that are not finite are passed over, or a silent song would drag the scale to
        // minus infinity.
        for (const double lufs : {curve.integrated_lufs, curve.range_low_lufs}) {
            if (std::isfinite(lufs)) lowest = std::min(lowest, lufs);
        }
        // A lowest value of -23 gives -43 and rounds down to -50; -18 gives -38 and so -40; -75
        // would give -100 and is held at -90. The limits are multiples of the step, so the bottom
        // edge always falls on a mark.
        bottom_lufs_ = std::clamp(std::floor((lowest - 20) / kLufsStep) * kLufsStep, -90.0, -40.0);
    }

    const LoudnessCurve &curve() const { return curve_; }
    double target_lufs() const { return target_lufs_; }
    double bottom_lufs() const { return bottom_lufs_; }
    double length_s() const { return curve_.duration_s; }
    bool has_loudness() const { return std::isfinite(curve_.integrated_lufs); }
    // Meaningful only when has_loudness holds. A song at -23.5 LUFS with a target of -18 gets +5.5
    // dB.
    double gain_db() const { return target_lufs_ - curve_.integrated_lufs; }
    bool has_range() const {
        return std::isfinite(curve_.range_low_lufs) && std::isfinite(curve_.range_high_lufs);
    }

    // The floor on the length avoids dividing by zero for an empty song, and the clamp keeps each
    // point inside the plot. In a song of 240 s, second 60 lies at 112 + 0.25 * 824 = 318.
    double x_of(double seconds) const {
        const double length = std::max(length_s(), 1e-9);
        return kPlotLeft + std::clamp(seconds / length, 0.0, 1.0) * (kPlotRight - kPlotLeft);
    }
    // Silence and anything below the scale sit on its floor.
    double y_of(double lufs) const {
        // Plus infinity passes the second test and is clamped to the top; minus infinity and NaN
        // fail both and go to the floor.
        const double clamped = std::isfinite(lufs) || lufs > 0
                                   ? std::clamp(lufs, bottom_lufs_, kTopLufs)
                                   : bottom_lufs_;
        // SVG's y grows downwards, so louder means a smaller y. With the bottom at -50, -18 LUFS
        // lies at 60 + 18 / 50 * 240 = 146.4.
        return kPlotTop +
               (kTopLufs - clamped) / (kTopLufs - bottom_lufs_) * (kPlotBottom - kPlotTop);
    }

    std::string gain_text() const {
        return has_loudness() ? "gain " + signed_figure(gain_db(), 2, true) + " dB" : "no gain";
    }
    std::string peak_text() const {
        return curve_.max_true_peak > 0
                   ? "true peak " + signed_figure(decibels(curve_.max_true_peak), 2) + " dBTP"
                   : "no peak";
    }
    std::string range_text() const {
        return has_range() ? "loudness range " + signed_figure(curve_.range_lu, 1) + " LU"
                           : "no loudness range";
    }

private:
    const LoudnessCurve &curve_;
    double target_lufs_;
    double bottom_lufs_;
};

// One point per step, or, when there are more steps than columns of the plot, one per column:
// the loudest momentary value of the column (its envelope) and the short-term value at its end.
struct CurvePoints {
    // Pairs "x,y" separated by spaces, ready for the points attribute of a polyline.
    std::string momentary, short_term;
    std::vector<std::pair<double, double>> peaks;  // x from, x to, of runs above the threshold
};

// The momentary and true peak series are read with indices of the short-term one, so they must be
// at least as long. A curve without steps yields empty strings and no runs.
CurvePoints curve_points(const LoudnessLayout &layout) {
    const LoudnessCurve &curve = layout.curve();
    const size_t steps = curve.short_term_lufs.size();
    const auto columns = static_cast<size_t>(kPlotRight - kPlotLeft);
    const size_t groups = std::min(steps, columns);
    // The mark is converted once to a linear amplitude, about 0.891 for -1 dBTP, to compare with
    // the curve's linear peaks.
    const double threshold = std::pow(10.0, kTruePeakMarkDbtp / 20.0);
    CurvePoints points;
    for (size_t g = 0; g < groups; ++g) {
        // Integer division spreads the steps with no gap or overlap. For 2000 steps in 824 groups
        // the first three are 0 to 2, 2 to 4 and 4 to 7, ends excluded. There are never more
        // groups than steps, so no group is empty and end - 1 is a valid index.
        const size_t first = g * steps / groups, end = (g + 1) * steps / groups;
        double momentary = -std::numeric_limits<double>::infinity(), peak = 0;
        for (size_t k = first; k < end; ++k) {
            momentary = std::max(momentary, static_cast<double>(curve.momentary_lufs[k]));
            peak = std::max(peak, static_cast<double>(curve.true_peak[k]));
        }
        // A point stands at the end of its group, held to the song's length in case the last step
        // reaches beyond it.
        const double x = layout.x_of(std::min(
            static_cast<double>(end) * amplora::gain::kLoudnessCurveStepS, layout.length_s()));
        const std::string at = svg_number(x) + ",";
        points.momentary += (g ? " " : "") + at + svg_number(layout.y_of(momentary));
        points.short_term +=
            (g ? " " : "") + at + svg_number(layout.y_of(curve.short_term_lufs[end - 1]));
        if (peak >= threshold) {
            const double x0 =
                layout.x_of(static_cast<double>(first) * amplora::gain::kLoudnessCurveStepS);
            // A loud group that starts where the last run ended extends that run; the 0.01 absorbs
            // rounding. Three loud groups in a row thus become one mark.
            if (!points.peaks.empty() && points.peaks.back().second >= x0 - 0.01) {
                points.peaks.back().second = x;
            } else {
                points.peaks.emplace_back(x0, x);
            }
        }
    }
    return points;
}

void write_header(Svg &svg, const std::string &name, const LoudnessLayout &layout) {
    svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // The size and viewBox repeat kWidth and kHeight as text and must change with them: 180 mm *
    // 440 / 960 = 82.5 mm. The element stays open until render_loudness_picture closes it.
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"180mm\" height=\"82.5mm\" "
            "viewBox=\"0 0 960 440\" role=\"img\" aria-labelledby=\"picture-title picture-desc\" "
            "font-family=\"sans-serif\">\n");
    const LoudnessCurve &curve = layout.curve();
    svg.add("<title id=\"picture-title\">" +
            xml_text(name + ": integrated " + lufs_text(curve.integrated_lufs) + ", " +
                     layout.gain_text() + " to " + lufs_text(layout.target_lufs()) + ", " +
                     layout.peak_text() + ", " + layout.range_text() + ", length " +
                     clock_time(layout.length_s())) +
            "</title>\n");
    // The peak mark is printed without decimals here and in the legend, so a mark that is not a
    // whole number would be shown rounded.
    svg.add("<desc id=\"picture-desc\">" +
            xml_text("Loudness of " + name +
                     " over time in LUFS: the short-term loudness (3 s) as a dark line, the "
                     "momentary loudness (400 ms) as a light one, the integrated loudness and the "
                     "target as horizontal lines with the gain between them, the loudness range "
                     "as a band, and marks where the true peak reaches " +
                     signed_figure(kTruePeakMarkDbtp, 0) + " dBTP.") +
            "</desc>\n");
    // The white page comes first, since anything drawn before it would be hidden.
    svg.rect(0, 0, kWidth, kHeight, fill("#ffffff"));
}

void draw_title_line(Svg &svg, const std::string &name, const LoudnessLayout &layout) {
    constexpr double kBaseline = 40, kGap = 24;
    const std::string dot = std::string("  ") + kMiddleDot + "  ";
    // The gain is drawn in the plot, beside its arrow.
    const std::string facts = layout.peak_text() + dot + clock_time(layout.length_s());
    const std::string style =
        "font-size=" + quoted(svg_number(kTitleSize)) + " font-weight=\"bold\" " + fill(kInkColour);
    // The name gets what the facts leave over, less a gap. The result can be negative when the
    // facts are wide, hence the maximum of 0 for the clip's width.
    const double name_width = kPlotRight - kPlotLeft - text_width_bound(facts, kFactsSize) - kGap;
    svg.add("<clipPath id=\"name-clip\">");
    svg.rect(kPlotLeft, 0, std::max(name_width, 0.0), kPlotTop, "");
    svg.add("</clipPath>\n");
    // The name is passed through valid_text before it is shortened, because ellipsized steps
    // through the text by UTF-8 lead bytes. The clip cuts off whatever a wider font still draws
    // too far.
    svg.text(kPlotLeft, kBaseline, ellipsized(valid_text(name), kTitleSize, name_width),
             "id=\"name\" clip-path=\"url(#name-clip)\" " + style);
    svg.text(kPlotRight, kBaseline, facts,
             "id=\"facts\" text-anchor=\"end\" font-size=" + quoted(svg_number(kFactsSize)) + " " +
                 fill(kInkColour));
}

void draw_range(Svg &svg, const LoudnessLayout &layout) {
    if (!layout.has_range()) return;
    const double y0 = layout.y_of(layout.curve().range_high_lufs);
    const double y1 = layout.y_of(layout.curve().range_low_lufs);
    // The high end of the range has the smaller y, so it is the top of the band. A range of no
    // width still shows as a band one unit high.
    svg.rect(kPlotLeft, y0, kPlotRight - kPlotLeft, std::max(y1 - y0, 1.0),
             "id=\"range\" " + fill(kRangeColour));
}

void draw_curves(Svg &svg, const CurvePoints &points) {
    // The momentary line goes first so that the heavier short-term line lies over it.
    svg.add("<polyline id=\"momentary\" fill=\"none\" stroke=" + quoted(kMomentaryColour) +
            " stroke-width=\"1\" points=" + quoted(points.momentary) + "/>\n");
    svg.add("<polyline id=\"short-term\" fill=\"none\" stroke=" + quoted(kShortTermColour) +
            " stroke-width=\"2.5\" stroke-linejoin=\"round\" points=" + quoted(points.short_term) +
            "/>\n");
}

void draw_levels(Svg &svg, const LoudnessLayout &layout) {
    const double target_y = layout.y_of(layout.target_lufs());
    svg.line(kPlotLeft, target_y, kPlotRight, target_y,
             "id=\"target\" stroke=" + quoted(kTargetColour) +
                 " stroke-width=\"2\" stroke-dasharray=\"10 5\"");
    // A song without loudness shows the target alone, with neither an integrated line nor a gain.
    if (!layout.has_loudness()) return;
    const double integrated_y = layout.y_of(layout.curve().integrated_lufs);
    svg.line(kPlotLeft, integrated_y, kPlotRight, integrated_y,
             "id=\"integrated\" stroke=" + quoted(kInkColour) +
                 " stroke-width=\"2\" stroke-dasharray=\"4 3\"");
    // The gain: an arrow from the song's loudness to the target, near the right edge.
    constexpr double kArrowX = kPlotRight - 24;
    svg.open_group("id=\"gain\" " + fill(kTargetColour));
    // The arrow head is 8 units tall, so closer lines get the text alone. On a scale down to -40
    // LUFS, 6 units to the LU, that is a gain of up to about 1.3 dB either way.
    if (std::fabs(target_y - integrated_y) > 8) {
        const double tip = target_y > integrated_y ? -1 : 1;  // -1: the arrow points down
        // The shaft stops 6 units short of the target and the head's base lies at 8, so the two
        // overlap without the shaft blunting the point.
        svg.line(kArrowX, integrated_y, kArrowX, target_y + tip * 6,
                 "stroke=" + quoted(kTargetColour) + " stroke-width=\"2.5\"");
        svg.add("<polygon points=\"" + svg_number(kArrowX - 6) + "," +
                svg_number(target_y + tip * 8) + " " + svg_number(kArrowX + 6) + "," +
                svg_number(target_y + tip * 8) + " " + svg_number(kArrowX) + "," +
                svg_number(target_y) + "\"/>\n");
    }
    // The text stands left of the arrow, midway between the lines; the 5 units lower its baseline
    // so that the letters look centred there.
    svg.text(kArrowX - 10, (target_y + integrated_y) / 2 + 5, layout.gain_text(),
             "text-anchor=\"end\" font-size=\"16\" font-weight=\"bold\"");
    svg.close_group();
}

void draw_peaks(Svg &svg, const CurvePoints &points) {
    svg.open_group("id=\"true-peaks\" " + fill(kPeakColour));
    for (const auto &[x0, x1] : points.peaks) {
        // The marks fill a strip just above the plot, clear of the curves. A lone column is about
        // one unit wide and is widened to 2 to stay visible.
        svg.rect(x0, kPlotTop - 10, std::max(x1 - x0, 2.0), 10, "");
    }
    svg.close_group();
}

void draw_axes(Svg &svg, const LoudnessLayout &layout) {
    svg.rect(kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, kPlotBottom - kPlotTop,
             "id=\"plot\" fill=\"none\" stroke=" + quoted(kInkColour) + " stroke-width=\"1\"");
    svg.open_group("id=\"lufs-axis\" " + fill(kInkColour) +
                   " font-size=\"16\" text-anchor=\"end\"");
    // The small allowance keeps the last mark, on the bottom edge, from being lost to rounding. A
    // bottom of -50 gives six marks, from 0 to -50.
    for (double lufs = kTopLufs; lufs >= layout.bottom_lufs() - 1e-9; lufs -= kLufsStep) {
        const double y = layout.y_of(lufs);
        svg.rect(kPlotLeft - 5, y - 0.5, 5, 1, "");
        svg.text(kPlotLeft - 8, y + 5, signed_figure(lufs, 0) + " LUFS", "");
    }
    svg.close_group();
    svg.open_group("id=\"time-axis\" " + fill(kInkColour) +
                   " font-size=\"16\" text-anchor=\"middle\"");
    const double length_s = layout.length_s();
    const double step = tick_step(length_s);
    // A song of no length gets no ticks. The allowance keeps a tick that falls exactly on the
    // song's end.
    for (double t = 0; length_s > 0 && t <= length_s + 1e-9; t += step) {
        const double x = layout.x_of(t);
        svg.rect(x - 0.5, kPlotBottom, 1, 5, "");
        const std::string label = clock_time(t);
        // The anchor is chosen for each label, with a right limit 4 units inside the picture,
        // because a label centred near the right edge could run out of it.
        svg.text(x, kPlotBottom + 22, label, tick_label_anchor(x, label, kTextSize, kWidth - 4));
    }
    svg.close_group();
}

void draw_legend(Svg &svg, const LoudnessLayout &layout) {
    constexpr double kRowTop[] = {340, 372}, kColumn = 280;
    const auto at = [&](int item) {
        // Items fill three columns row by row: item 4 lands in the second column at 112 + 280 =
        // 392, in the row at 372.
        return std::pair{kPlotLeft + (item % 3) * kColumn, kRowTop[item / 3]};
    };
    svg.open_group("id=\"legend\" font-size=\"16\" " + fill(kInkColour));
    // The order here must match the cases of the switch below, which draws each item's sample by
    // its index. The loop's bound and the two rows of three also depend on there being six.
    const std::string items[] = {
        "short-term loudness (3 s)",
        "momentary loudness (0.4 s)",
        layout.range_text(),
        "integrated " + lufs_text(layout.curve().integrated_lufs),
        "target " + lufs_text(layout.target_lufs()),
        "true peak " + signed_figure(kTruePeakMarkDbtp, 0) + " dBTP or more",
    };
    for (int item = 0; item < 6; ++item) {
        const auto [x, top] = at(item);
        // The samples repeat the colours and dash patterns of draw_range, draw_curves, draw_levels
        // and draw_peaks by hand, so a change of style there has to be made here too.
        switch (item) {
        case 0: svg.rect(x, top + 6, 24, 3, fill(kShortTermColour)); break;
        case 1: svg.rect(x, top + 7, 24, 1.5, fill(kMomentaryColour)); break;
        case 2: svg.rect(x, top, 24, 16, fill(kRangeColour)); break;
        case 3:
            svg.line(x, top + 8, x + 24, top + 8,
                     "stroke=" + quoted(kInkColour) +
                         " stroke-width=\"2\" stroke-dasharray=\"4 3\"");
            break;
        case 4:
            svg.line(x, top + 8, x + 24, top + 8,
                     "stroke=" + quoted(kTargetColour) +
                         " stroke-width=\"2\" stroke-dasharray=\"10 5\"");
            break;
        default: svg.rect(x + 8, top + 2, 4, 12, fill(kPeakColour)); break;
        }
        svg.text(x + 32, top + 14, items[item], "");
    }
    svg.close_group();
}

}  // namespace

std::string render_loudness_picture(const std::string &name, const LoudnessCurve &curve,
                                    double target_lufs) {
    const LoudnessLayout layout(curve, target_lufs);
    const CurvePoints points = curve_points(layout);
    Svg svg;
    write_header(svg, name, layout);
    draw_title_line(svg, name, layout);
    // The order is the stacking: the band lies behind the curves, the level lines and gain cross
    // over them, and the frame comes after these so that its edge stays whole.
    draw_range(svg, layout);
    draw_curves(svg, points);
    draw_levels(svg, layout);
    draw_peaks(svg, points);
    draw_axes(svg, layout);
    draw_legend(svg, layout);
    svg.add("</svg>\n");
    return svg.take();
}

}  // namespace amplora::cli
