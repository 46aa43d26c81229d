/*
 * Works out axis ticks and their labels, and draws the parts that all plots share on a Canvas
 * through cairo: frames, grids, tick marks, axis labels, legends, markers, error bars and the
 * colour bar of a map. niceTicks chooses a step and the tick values, and Ticks::label and
 * axisSuffix print them against one shared power of ten. leftMargin and plotFrame size the frame
 * from the widest y tick label, and drawGrid and drawAxes then place their lines through the
 * frame's px and py. Text is measured in whatever font the canvas currently has, so each function
 * sets the tick font before it measures. scaleColour and drawColourBar use the same anchor
 * colours, so the bins of a map and its bar agree.
 */
#include "report/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "report/report_text.h"

namespace lumiva::plot {

namespace {

// Length in pixels of a tick mark outside the frame; the label offsets in drawAxes, leftMargin and
// drawColourBar all include it.
constexpr double kTickLength = 5;
// The colour bar's least height, for a very flat map.
constexpr int kShortestBar = 150;

// Viridis at eleven even steps: dark for little, bright for much, and readable in grey.
constexpr std::array<Rgb, 11> kSequential = {
    rgb(0x440154), rgb(0x482475), rgb(0x414487), rgb(0x355f8d), rgb(0x2a788e), rgb(0x21918c),
    rgb(0x22a884), rgb(0x44bf70), rgb(0x7ad151), rgb(0xbddf26), rgb(0xfde725)};
// Blue below zero, red above, white at zero itself.
constexpr std::array<Rgb, 7> kDiverging = {rgb(0x2166ac), rgb(0x67a9cf), rgb(0xd1e5f0),
                                           rgb(0xffffff), rgb(0xfddbc7), rgb(0xef8a62),
                                           rgb(0xb2182b)};

// Linear blend between neighbouring anchors. For N = 11 and t = 0.37, position is 3.7, i is 3 and
// f is 0.7. At t = 1, position is 10 and min keeps i at 9 with f = 1, so the last anchor comes
// back exactly and anchors[11] is never read.
template <std::size_t N>
Rgb interpolated(const std::array<Rgb, N>& anchors, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double position = t * static_cast<double>(N - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(position), N - 2);
    const double f = position - static_cast<double>(i);
    const Rgb& a = anchors[i];
    const Rgb& b = anchors[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

}  // namespace

// Divides by 10^exponent and takes the decimals from the step. A scaled step of 0.2 gives 1
// decimal, 0.05 gives 2, and 30 gives 0. The 1e-9 keeps a step such as 0.1 from getting an extra
// decimal through rounding in log10. Values within a millionth of a step of zero become 0, so a
// tick of k*step cannot print as a negative zero.
std::string Ticks::label(double value) const {
    const double unit = std::pow(10.0, exponent);
    const double scaledStep = step / unit;
    double scaled = value / unit;
    if (std::abs(scaled) < scaledStep * 1e-6) scaled = 0;
    const int decimals =
        static_cast<int>(std::clamp(-std::floor(std::log10(scaledStep) + 1e-9), 0.0, 10.0));
    std::string text = fixedText(scaled, decimals);
    // A leading hyphen becomes the typographic minus sign U+2212.
    if (!text.empty() && text.front() == '-') text.replace(0, 1, "\u2212");
    return text;
}

// Gives the power that label divides by. For example, exponent -4 gives " (×10⁻⁴)", with
// superscript digits and sign.
std::string Ticks::axisSuffix() const {
    if (exponent == 0) return "";
    static const char* const kSuperscripts[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string power;
    for (const char c : std::to_string(exponent)) power += c == '-' ? "⁻" : kSuperscripts[c - '0'];
    return " (×10" + power + ")";
}

// Rounds span/most up to 1, 2, 5 or 10 times a power of ten. For 0 to 73 with most 5, rough is
// 14.6, so the step is 20 and the ticks are 0, 20, 40, 60. For Angle the same rough gives 15 and
// the ticks 0, 15, 30, 45, 60. A non-finite or non-positive span returns ticks with no values.
Ticks niceTicks(double low, double high, int most, TickKind kind) {
    Ticks ticks;
    const double span = high - low;
    if (!std::isfinite(span) || !(span > 0)) return ticks;
    const double rough = span / most;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * magnitude;
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * magnitude >= rough * (1 - 1e-9)) {
            step = multiple * magnitude;
            break;
        }
    }
    if (kind == TickKind::Angle && rough > 5 && rough <= 90) {
        for (const double angle : {10.0, 15.0, 30.0, 45.0, 90.0}) {
            if (angle >= rough * (1 - 1e-9)) {
                step = angle;
                break;
            }
        }
    }
    // Whole keeps the step at least 1, so whole-number axes get no fractional ticks.
    if (kind == TickKind::Whole) step = std::max(step, 1.0);
    ticks.step = step;
    double largest = 0;
    // Starts at the first multiple of the step at or above low, and ends at the last at or below
    // high, within a small tolerance. The cap of 2*most+2 values bounds the loop.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
        ticks.values.push_back(k * step);
        largest = std::max(largest, std::abs(k * step));
        if (ticks.values.size() > 2 * static_cast<std::size_t>(most) + 2) break;
    }
    // A power of ten is factored out only when the largest tick is below 1e-3 or at least 1e6. For
    // a largest tick of 2.5e-5 the exponent is -5.
    if (largest > 0 && (largest < 1e-3 || largest >= 1e6))
        ticks.exponent = static_cast<int>(std::floor(std::log10(largest)));
    return ticks;
}

// Measures in the canvas's current font, so callers must set the tick font first.
double widestLabel(const Canvas& canvas, const Ticks& ticks) {
    double widest = 0;
    for (const double v : ticks.values) widest = std::max(widest, canvas.textWidth(ticks.label(v)));
    return widest;
}

void drawTitle(const Canvas& canvas, const std::string& title) {
    canvas.setColour(kInk);
    canvas.font(kTitleSize, true);
    canvas.text(title, kPictureWidth / 2.0, 30, 0.5);
}

// Each line sits on a whole pixel plus 0.5, so cairo draws a one-pixel line on a single pixel
// column or row instead of spreading it over two.
void drawGrid(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks) {
    canvas.setColour(kGridInk);
    for (const double v : xTicks.values) {
        const double x = std::round(frame.px(v)) + 0.5;
        canvas.pixelLine(x, frame.top, x, frame.bottom());
    }
    for (const double v : yTicks.values) {
        const double y = std::round(frame.py(v)) + 0.5;
        canvas.pixelLine(frame.left, y, frame.right(), y);
    }
}

// The frame's outline is set half a pixel outside its rounded edges so that it surrounds the
// plotted area. Tick labels are moved down by half a digit height so that they sit centred on
// their ticks.
void drawAxes(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks,
              const std::string& xLabel, const std::string& yLabel) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(kFrameInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, std::round(frame.left) - 0.5, std::round(frame.top) - 0.5,
                    std::round(frame.width) + 1, std::round(frame.height) + 1);
    cairo_stroke(cr);

    canvas.font(kTickSize);
    const double digit = canvas.digitHeight();
    const double bottom = std::round(frame.bottom()) + 0.5;
    for (const double v : xTicks.values) {
        const double x = std::round(frame.px(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(x, bottom, x, bottom + kTickLength);
        canvas.setColour(kInk);
        canvas.text(xTicks.label(v), x, bottom + kTickLength + 4 + digit, 0.5);
    }
    const double left = std::round(frame.left) - 0.5;
    for (const double v : yTicks.values) {
        const double y = std::round(frame.py(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(left, y, left - kTickLength, y);
        canvas.setColour(kInk);
        canvas.text(yTicks.label(v), left - kTickLength - 4, y + digit / 2, 1);
    }
    const double yLabelsWidth = widestLabel(canvas, yTicks);

    canvas.setColour(kInk);
    canvas.font(kLabelSize);
    canvas.text(xLabel + xTicks.axisSuffix(), frame.left + frame.width / 2,
                bottom + kTickLength + 4 + digit + 24, 0.5);
    canvas.upwardText(yLabel + yTicks.axisSuffix(), left - kTickLength - 4 - yLabelsWidth - 10,
                      frame.top + frame.height / 2);
}

// Adds up the space that drawAxes uses left of the frame: a 12 px pad, the label font's ascent for
// the rotated y label, a 10 px gap, the widest tick label, a 4 px gap, the tick and 2 px. If
// either function's offsets change, the other must change too. Leaves the canvas in the label
// font.
double leftMargin(const Canvas& canvas, const Ticks& yTicks) {
    canvas.font(kTickSize);
    const double labels = widestLabel(canvas, yTicks);
    canvas.font(kLabelSize);
    return 12 + canvas.ascent() + 10 + labels + 4 + kTickLength + 2;
}

// The left edge and width are rounded so that the frame's edges fall on whole pixels. The y ticks
// must be known before the frame, since they set its left margin.
Frame plotFrame(const Canvas& canvas, double top, const Ticks& yTicks, double xLow, double xHigh,
                double yLow, double yHigh) {
    const double left = std::round(leftMargin(canvas, yTicks));
    const double width = std::round(kPictureWidth - left - kPlotRight);
    return {left, top, width, kPictureHeight - top - kPlotBottom, xLow, xHigh, yLow, yHigh};
}

// new_sub_path keeps the arc from joining the current point. A hollow marker ignores ink and is
// drawn white with a kNotComparedInk outline; fill_preserve keeps the path for that stroke.
void drawMarker(const Canvas& canvas, double x, double y, bool filled, const Rgb& ink) {
    cairo_t* cr = canvas.cr();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, 3.6, 0, 2 * std::numbers::pi);
    if (filled) {
        canvas.setColour(ink);
        cairo_fill(cr);
    } else {
        canvas.setColour(kWhite);
        cairo_fill_preserve(cr);
        canvas.setColour(kNotComparedInk);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
    }
}

// yLow is the lower point on screen and so the larger pixel y. Caps are drawn only when the bar is
// longer than 6 px; the legend's bars are 14 px, so they get caps.
void drawErrorBar(const Canvas& canvas, double x, double yLow, double yHigh, const Rgb& colour) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(colour);
    cairo_set_line_width(cr, 1.3);
    cairo_move_to(cr, x, yLow);
    cairo_line_to(cr, x, yHigh);
    if (yLow - yHigh > 6) {
        cairo_move_to(cr, x - 3, yLow);
        cairo_line_to(cr, x + 3, yLow);
        cairo_move_to(cr, x - 3, yHigh);
        cairo_line_to(cr, x + 3, yHigh);
    }
    cairo_stroke(cr);
}

// Moves each channel 72% of the way to white; for example, 0.2 becomes 0.776.
Rgb bandColour(const Rgb& colour) {
    const auto lighter = [](double c) { return c + (1 - c) * 0.72; };
    return {lighter(colour.r), lighter(colour.g), lighter(colour.b)};
}

// 6 px on, 4 px off; a count of 0 turns dashing off. Callers switch it off after their stroke so
// that later lines stay solid.
void setDashed(const Canvas& canvas, bool dashed) {
    const double dashes[] = {6, 4};
    cairo_set_dash(canvas.cr(), dashes, dashed ? 2 : 0, 0);
}

// Centres the whole row in the frame: each entry takes 30 px for its mark plus its text, with 26
// px between entries. The advance at the end repeats this sum, so the centring holds.
void drawLegend(const Canvas& canvas, const Frame& frame, double y,
                const std::vector<LegendEntry>& entries) {
    cairo_t* cr = canvas.cr();
    canvas.font(kTickSize);
    constexpr double kMarkWidth = 30, kEntryGap = 26;
    double width = 0;
    for (const LegendEntry& e : entries) width += kMarkWidth + canvas.textWidth(e.text);
    if (!entries.empty()) width += kEntryGap * static_cast<double>(entries.size() - 1);
    double x = std::round(frame.left + (frame.width - width) / 2);
    const double digit = canvas.digitHeight();
    for (const LegendEntry& entry : entries) {
        const double markX = x + 10;
        switch (entry.mark) {
            case LegendEntry::FilledPoint:
                drawErrorBar(canvas, markX, y + 7, y - 7, kMeasuredInk);
                drawMarker(canvas, markX, y, true);
                break;
            case LegendEntry::HollowPoint:
                drawErrorBar(canvas, markX, y + 7, y - 7, kNotComparedInk);
                drawMarker(canvas, markX, y, false);
                break;
            case LegendEntry::Band:
                canvas.setColour(bandColour(entry.colour));
                cairo_rectangle(cr, x, y - 6, 20, 12);
                cairo_fill(cr);
                // A band is a light rectangle with the line drawn over it.
                [[fallthrough]];
            case LegendEntry::Line:
                canvas.setColour(entry.colour);
                cairo_set_line_width(cr, 2);
                setDashed(canvas, entry.dashed);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + 20, y);
                cairo_stroke(cr);
                setDashed(canvas, false);
                break;
        }
        canvas.setColour(kInk);
        canvas.text(entry.text, x + kMarkWidth, y + digit / 2, 0);
        x += kMarkWidth + canvas.textWidth(entry.text) + kEntryGap;
    }
}

// Diverging maps -top..top onto 0..1, so 0 lands on the white middle anchor. With top 2 and value
// -1, t is 0.25, halfway between anchors 1 and 2. Values beyond ±top clamp to the end colours.
Rgb scaleColour(const MapScale& scale, double value) {
    if (scale.kind == MapScale::Sequential) return interpolated(kSequential, value / scale.top);
    return interpolated(kDiverging, 0.5 + 0.5 * value / scale.top);
}

void drawColourBar(const Canvas& canvas, const PlotArea& area, const MapScale& scale,
                   const std::string& label, bool anyMissing) {
    cairo_t* cr = canvas.cr();
    // The bar is at least kShortestBar tall and centred on the area's height, so a flat map still
    // gets a readable bar.
    const double barHeight = std::max(area.height, kShortestBar);
    const double barTop = std::round(area.top + area.height / 2.0 - barHeight / 2);
    const double barLeft = area.left + area.width + kBarGap;
    const double low = scale.kind == MapScale::Sequential ? 0 : -scale.top;
    const double high = scale.top;
    // The gradient runs from the bar's bottom (low) to its top (high). Its stops are evenly spaced
    // like the positions in interpolated, so the bar shows the same colours as the bins.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, barTop + barHeight, 0, barTop);
    const auto addStops = [&](const auto& anchors) {
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const Rgb& c = anchors[i];
            cairo_pattern_add_color_stop_rgb(
                gradient, static_cast<double>(i) / (anchors.size() - 1), c.r, c.g, c.b);
        }
    };
    if (scale.kind == MapScale::Sequential)
        addStops(kSequential);
    else
        addStops(kDiverging);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, barLeft, barTop, kBarWidth, barHeight);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    canvas.setColour(kFrameInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, barLeft - 0.5, barTop - 0.5, kBarWidth + 1, barHeight + 1);
    cairo_stroke(cr);

    // x's range 0 to 1 is a placeholder; only py is used, to place ticks between low and high.
    const Frame bar{barLeft, barTop, kBarWidth, barHeight, 0, 1, low, high};
    // About one tick per 45 px, and no fewer than 3; a 300 px bar asks for at most 6.
    const Ticks barTicks = niceTicks(low, high, std::max(3, static_cast<int>(barHeight / 45)));
    canvas.font(kTickSize);
    const double digit = canvas.digitHeight();
    const double barRight = barLeft + kBarWidth + 0.5;
    for (const double v : barTicks.values) {
        const double y = std::round(bar.py(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(barRight, y, barRight + kTickLength, y);
        canvas.setColour(kInk);
        canvas.text(barTicks.label(v), barRight + kTickLength + 4, y + digit / 2, 0);
    }
    const double labelsWidth = widestLabel(canvas, barTicks);
    canvas.font(kLabelSize);
    canvas.upwardText(label + barTicks.axisSuffix(),
                      barRight + kTickLength + 4 + labelsWidth + 10 + canvas.ascent(),
                      barTop + barHeight / 2);

    if (anyMissing) {
        // What the grey bins mean, under the colour bar.
        const double swatchTop = barTop + barHeight + 16;
        canvas.setColour(kNoValue);
        cairo_rectangle(cr, barLeft, swatchTop, 12, 12);
        cairo_fill(cr);
        canvas.setColour(kFrameInk);
        cairo_rectangle(cr, barLeft - 0.5, swatchTop - 0.5, 13, 13);
        cairo_stroke(cr);
        canvas.setColour(kInk);
        canvas.font(kTickSize);
        canvas.text("no value", barLeft + 18, swatchTop + 6 + digit / 2, 0);
    }
}

}  // namespace lumiva::plot
