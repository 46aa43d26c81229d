#pragma once
// What every report picture draws around its data, one way for all: the title, ticks at
// round values, the frame with its ticks, labels and grid, the legend and its marks, and
// the colour scales of the maps with their colour bar.

#include <array>
#include <string>
#include <vector>

#include "report/canvas.h"
#include "report/pictures.h"

namespace lumiva::plot {

// A plot's margins in pixels, above the frame (under the title), below it (its tick
// labels and axis label) and right of it.
inline constexpr double kPlotTop = 52;
inline constexpr double kPlotBottom = 64;
inline constexpr double kPlotRight = 24;
// A plot with a legend row between the title and the frame: the legend's height and
// where the frame starts under it.
inline constexpr double kLegendRowY = 52;
inline constexpr double kPlotTopUnderLegend = 72;

// Tick values at 1, 2 or 5 times a power of ten (angles also at 15, 30, 45 and 90
// degrees), about `most` of them or fewer, within [low, high].
enum class TickKind { Plain, Whole, Angle };

struct Ticks {
    std::vector<double> values;
    double step = 1;
    // Labels show value / 10^exponent, and the axis label says so, when the values are too
    // small or too large to read as plain decimals.
    int exponent = 0;

    // A tick's label with as many decimals as the step needs, and a true minus sign.
    std::string label(double value) const;
    // What the axis label gets: "" or " (×10⁻⁵)".
    std::string axisSuffix() const;
};

Ticks niceTicks(double low, double high, int most, TickKind kind = TickKind::Plain);
double widestLabel(const Canvas& canvas, const Ticks& ticks);

// A plot's area in pixels and the values at its edges.
struct Frame {
    double left, top, width, height;
    double xLow, xHigh, yLow, yHigh;

    double px(double x) const { return left + (x - xLow) / (xHigh - xLow) * width; }
    double py(double y) const { return top + height - (y - yLow) / (yHigh - yLow) * height; }
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

void drawTitle(const Canvas& canvas, const std::string& title);
void drawGrid(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks);
// The frame around the area, ticks pointing out with their labels, and the axis labels.
void drawAxes(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks,
              const std::string& xLabel, const std::string& yLabel);
// The left margin a plot needs for its y tick labels and its y label.
double leftMargin(const Canvas& canvas, const Ticks& yTicks);
// The frame of a plot from `top` down to the bottom margin, and from the left margin its
// y ticks need across to the right one, over [xLow, xHigh] × [yLow, yHigh].
Frame plotFrame(const Canvas& canvas, double top, const Ticks& yTicks, double xLow, double xHigh,
                double yLow, double yHigh);

// A measured point: filled in the measured ink (or `ink`), or hollow grey when left out of a
// comparison.
void drawMarker(const Canvas& canvas, double x, double y, bool filled,
                const Rgb& ink = kMeasuredInk);
// A vertical bar from yLow to yHigh, capped when long enough to show the caps.
void drawErrorBar(const Canvas& canvas, double x, double yLow, double yHigh, const Rgb& colour);

struct LegendEntry {
    // Band: a line in a lighter band of its colour (a curve with its ±1σ).
    enum Mark { FilledPoint, HollowPoint, Line, Band } mark;
    std::string text;
    // A line's colour and whether it is dashed.
    Rgb colour = kTargetInk;
    bool dashed = false;
};
// `colour` lightened towards white, for a band behind a curve of that colour.
Rgb bandColour(const Rgb& colour);
// The dashes of a dashed curve.
void setDashed(const Canvas& canvas, bool dashed);
// The legend in one row at height y, centred over the frame.
void drawLegend(const Canvas& canvas, const Frame& frame, double y,
                const std::vector<LegendEntry>& entries);

// The colour bar beside a map: the gap before it, its width, and all the room it takes
// with its labels.
inline constexpr int kBarGap = 22;
inline constexpr int kBarWidth = 18;
inline constexpr int kBarBlock = kBarGap + kBarWidth + 84;

// The scale's colour of a finite value.
Rgb scaleColour(const MapScale& scale, double value);
// The bar of `scale` right of a map drawn in `area`, as tall as the map unless the map is
// very flat, its values labelled `label`; with `anyMissing`, a swatch under it says what
// the grey of a bin without a value means.
void drawColourBar(const Canvas& canvas, const PlotArea& area, const MapScale& scale,
                   const std::string& label, bool anyMissing);

}  // namespace lumiva::plot
