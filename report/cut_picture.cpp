// The cut pictures: measured bins with their uncertainty bars, the target as steps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"

namespace lumiva {

using namespace plot;

namespace {

// A point with a non-finite angle, value or uncertainty is dropped whole, its target included.
bool finitePoint(const CutPoint& p) {
    return std::isfinite(p.angle) && std::isfinite(p.measured) && std::isfinite(p.uncertainty);
}

// Only a finite target counts; a point without one breaks the steps.
bool hasTarget(const CutPoint& p) { return p.target.has_value() && std::isfinite(*p.target); }

}  // namespace

void writeCutPicture(const std::string& path, const Cut& cut, const std::string& title,
                     const std::string& axisLabel) {
    std::vector<CutPoint> points;
    for (const CutPoint& p : cut.points)
        if (finitePoint(p)) points.push_back(p);
    // Sorted by angle, because the search for the bin width and the joining of steps both compare
    // neighbours.
    std::sort(points.begin(), points.end(),
              [](const CutPoint& a, const CutPoint& b) { return a.angle < b.angle; });

    // Half a bin's width, from the closest spacing of the centres.
    double halfBin = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double gap = points[i].angle - points[i - 1].angle;
        // Centres at 0, 2 and 3 give gaps 2 and 1, so halfBin is 0.5; a zero gap from a repeated
        // angle is skipped.
        if (gap > 0 && (halfBin == 0 || gap / 2 < halfBin)) halfBin = gap / 2;
    }
    // Fewer than two distinct angles leaves no spacing, so the bin is taken as 1 wide.
    if (halfBin == 0) halfBin = 0.5;

    // With no points the x range is −1 to 1; y starts from 0, so the scale always includes zero.
    double xLow = -1, xHigh = 1, yLow = 0, yHigh = 0;
    if (!points.empty()) {
        xLow = points.front().angle - halfBin;
        xHigh = points.back().angle + halfBin;
    }
    for (const CutPoint& p : points) {
        const double spread = std::abs(p.uncertainty);
        yLow = std::min(yLow, p.measured - spread);
        yHigh = std::max(yHigh, p.measured + spread);
        if (hasTarget(p)) {
            yLow = std::min(yLow, *p.target);
            yHigh = std::max(yHigh, *p.target);
        }
    }
    // All values at zero give the range 0 to 1.
    if (!(yHigh > yLow)) yHigh = yLow + 1;
    // A little room above the highest point and below the lowest negative one.
    const double span = yHigh - yLow;
    // yLow −2, yHigh 8: span 10, so yHigh becomes 8.5 and yLow −2.3.
    yHigh += 0.05 * span;
    if (yLow < 0) yLow -= 0.03 * span;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, title);

    const Ticks yTicks = niceTicks(yLow, yHigh, 6);
    const Frame frame = plotFrame(canvas, kPlotTopUnderLegend, yTicks, xLow, xHigh, yLow, yHigh);
    const Ticks xTicks = niceTicks(xLow, xHigh, 8, TickKind::Angle);
    drawGrid(canvas, frame, xTicks, yTicks);
    if (yLow < 0) {
        canvas.setColour(kFrameInk);
        // Rounded and moved half a pixel, so the one-pixel zero line covers a single row.
        const double zero = std::round(frame.py(0)) + 0.5;
        canvas.pixelLine(frame.left, zero, frame.right(), zero);
    }

    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_clip(cr);

    // The target as steps over the bins, broken where it has no value or a bin is missing.
    bool drawing = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CutPoint& p = points[i];
        if (!hasTarget(p)) {
            drawing = false;
            continue;
        }
        // Joined when the previous point was drawn and lies within three half-bins, i.e. 1.5 of
        // the smallest spacings; a wider gap means a missing bin. Since drawing is only true after
        // an earlier point, i − 1 is in range.
        const bool joined = drawing && p.angle - points[i - 1].angle <= 3 * halfBin;
        // Joined steps meet halfway between centres: centres 0 and 2 give an edge at 1.
        const double start = joined ? (points[i - 1].angle + p.angle) / 2 : p.angle - halfBin;
        const bool nextJoined = i + 1 < points.size() && hasTarget(points[i + 1]) &&
                                points[i + 1].angle - p.angle <= 3 * halfBin;
        const double end = nextJoined ? (points[i + 1].angle + p.angle) / 2 : p.angle + halfBin;
        // Continuing the path draws the vertical riser from the previous level to this one.
        if (joined)
            cairo_line_to(cr, frame.px(start), frame.py(*p.target));
        else
            cairo_move_to(cr, frame.px(start), frame.py(*p.target));
        cairo_line_to(cr, frame.px(end), frame.py(*p.target));
        // Carries whether the next point goes on from this step's end.
        drawing = nextJoined;
    }
    canvas.setColour(kTargetInk);
    cairo_set_line_width(cr, 2);
    // Mitred joins keep the corners of the steps square.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);

    // The points left out of the comparison first, so that those compared stay on top.
    bool anyCompared = false, anyLeftOut = false;
    // Both passes note which kinds occur, so that the legend lists only markers actually drawn.
    for (const bool compared : {false, true}) {
        for (const CutPoint& p : points) {
            if (p.compared != compared) continue;
            (compared ? anyCompared : anyLeftOut) = true;
            const double x = frame.px(p.angle);
            const double spread = std::abs(p.uncertainty);
            // No bar is drawn for a zero uncertainty, only the marker.
            if (spread > 0)
                drawErrorBar(canvas, x, frame.py(p.measured - spread),
                             frame.py(p.measured + spread),
                             compared ? kMeasuredInk : kNotComparedInk);
            drawMarker(canvas, x, frame.py(p.measured), compared);
        }
    }
    cairo_restore(cr);

    drawAxes(canvas, frame, xTicks, yTicks, axisLabel, "relative intensity");

    std::vector<LegendEntry> legend;
    if (anyCompared) legend.push_back({LegendEntry::FilledPoint, "measured ± 1σ"});
    if (anyLeftOut) legend.push_back({LegendEntry::HollowPoint, "measured, not compared"});
    // A target entry only when some point has a finite target, as the steps need.
    if (std::any_of(points.begin(), points.end(), hasTarget))
        legend.push_back({LegendEntry::Line, "target"});
    drawLegend(canvas, frame, kLegendRowY, legend);

    canvas.write(path);
}
}  // namespace lumiva
