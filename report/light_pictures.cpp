// The pictures of the light of rays with wavelengths: the spectrum over the target's, the
// colour against polar angle, and the far field in the light's own colour.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"
#include "verification/light_sums.h"

namespace lumiva {

using namespace plot;

namespace {

// The second measured series (y beside x) and its target.
constexpr Rgb kSecondInk = rgb(0x2e8b57);
constexpr Rgb kSecondTargetInk = rgb(0xb0207a);

// A polyline through the finite points, broken at the others.
void strokeCurve(const Canvas& canvas, const Frame& frame, const std::vector<double>& xs,
                 const std::vector<double>& ys, const Rgb& colour, bool dashed) {
    // Pairs xs and ys by index, up to the shorter of the two.
    cairo_t* cr = canvas.cr();
    bool drawing = false;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        // A NaN or infinite y ends the current piece, and the next finite point starts a new one
        // with move_to.
        if (!std::isfinite(ys[i])) {
            drawing = false;
            continue;
        }
        (drawing ? cairo_line_to : cairo_move_to)(cr, frame.px(xs[i]), frame.py(ys[i]));
        drawing = true;
    }
    canvas.setColour(colour);
    cairo_set_line_width(cr, dashed ? 2 : 1.5);
    // Dashed curves are a little heavier. The dash is cleared after the stroke, so later lines
    // stay solid.
    setDashed(canvas, dashed);
    cairo_stroke(cr);
    setDashed(canvas, false);
}

// A ring counts as sampled when it has at least kColourRays effective rays; it is then drawn
// filled and may set the y scale.
bool sampled(const ColourRing& ring) { return ring.effectiveRays >= kColourRays; }

// sRGB's transfer function of a linear value in [0, 1].
double encoded(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    // Clamping first makes values below 0 or above 1 encode as 0 or 1. For example, 0.5 encodes to
    // about 0.735, and 0.002 to 0.02584.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace

void writeSpectrumPicture(const std::string& path, const SpectralFigures& f) {
    std::vector<double> nm, low, high;
    for (std::size_t i = 0; i < f.measured.size(); ++i) {
        // Sample i lies at from + i nanometres, one per nanometre. The band's edges are the
        // measured value minus and plus its uncertainty.
        nm.push_back(f.from + static_cast<double>(i));
        low.push_back(f.measured[i] - f.uncertainty[i]);
        high.push_back(f.measured[i] + f.uncertainty[i]);
    }
    // Pads one nanometre beyond the first and last samples, or uses 380 to 780 when there are
    // none.
    const double xLow = nm.empty() ? 380 : nm.front() - 1, xHigh = nm.empty() ? 780 : nm.back() + 1;
    double yHigh = 1;
    for (const double v : high) yHigh = std::max(yHigh, v);
    // At least 1, then 5% above the band's top, so a top of 1.4 gives 1.47.
    yHigh *= 1.05;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Spectrum");
    const Ticks yTicks = niceTicks(0, yHigh, 6);
    const Frame frame = plotFrame(canvas, kPlotTopUnderLegend, yTicks, xLow, xHigh, 0, yHigh);
    const Ticks xTicks = niceTicks(xLow, xHigh, 8, TickKind::Whole);
    drawGrid(canvas, frame, xTicks, yTicks);
    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_clip(cr);
    // One standard deviation of sampling as a pale band around the measured curve.
    if (!nm.empty()) {
        cairo_move_to(cr, frame.px(nm.front()), frame.py(high.front()));
        for (std::size_t i = 1; i < nm.size(); ++i) cairo_line_to(cr, frame.px(nm[i]), frame.py(high[i]));
        // Runs forward along the upper edge and back along the lower one, so closing the path
        // encloses the band.
        for (std::size_t i = nm.size(); i-- > 0;) cairo_line_to(cr, frame.px(nm[i]), frame.py(low[i]));
        cairo_close_path(cr);
        // At 22% opacity the grid drawn earlier still shows through the band.
        cairo_set_source_rgba(cr, kMeasuredInk.r, kMeasuredInk.g, kMeasuredInk.b, 0.22);
        cairo_fill(cr);
    }
    strokeCurve(canvas, frame, nm, f.measured, kMeasuredInk, false);
    if (!f.target.empty()) strokeCurve(canvas, frame, nm, f.target, kTargetInk, true);
    cairo_restore(cr);
    drawAxes(canvas, frame, xTicks, yTicks, "wavelength (nm)", "relative spectral flux");
    std::vector<LegendEntry> legend{{LegendEntry::Line, "measured (band: ±1σ)", kMeasuredInk, false}};
    if (!f.target.empty()) legend.push_back({LegendEntry::Line, "target", kTargetInk, true});
    drawLegend(canvas, frame, kLegendRowY, legend);
    canvas.write(path);
}

void writeColourAnglePicture(const std::string& path, const SpectralFigures& f) {
    // yLow starts above yHigh, so only the rings set the range; with no rings it stays inverted
    // and is reset below.
    double xHigh = 10, yLow = 1, yHigh = 0;
    std::vector<double> angles, targetX, targetY;
    // The scale from the rings of enough rays, where there are any: a ring of a few rays
    // far out would flatten the rest.
    const bool anySampled = std::any_of(f.rings.begin(), f.rings.end(), sampled);
    for (const ColourRing& ring : f.rings) {
        // Ends at the outermost ring's edge rounded up to tens of degrees, and at least 10; a ring
        // ending at 37 gives 40.
        xHigh = std::max(xHigh, std::ceil(ring.to / 10) * 10);
        angles.push_back((ring.from + ring.to) / 2);
        // A missing target becomes NaN, which breaks the dashed curve at that ring.
        targetX.push_back(ring.targetX.value_or(NAN));
        targetY.push_back(ring.targetY.value_or(NAN));
        // Angles and targets are kept for every ring, but when some ring is sampled only sampled
        // rings widen the y range.
        if (anySampled && !sampled(ring)) continue;
        for (const double v : {ring.x - ring.sigmaX, ring.y - ring.sigmaY}) yLow = std::min(yLow, v);
        for (const double v : {ring.x + ring.sigmaX, ring.y + ring.sigmaY}) yHigh = std::max(yHigh, v);
        for (const std::optional<double>& v : {ring.targetX, ring.targetY})
            if (v) yLow = std::min(yLow, *v), yHigh = std::max(yHigh, *v);
    }
    if (!(yHigh > yLow)) yLow = 0, yHigh = 1;
    // The span is at least 0.01, with 5% padding each side; values from 0.30 to 0.34 give 0.298 to
    // 0.342.
    const double span = std::max(yHigh - yLow, 0.01);
    yLow -= 0.05 * span;
    yHigh += 0.05 * span;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Colour over polar angle (CIE 1931 x, y)");
    const Ticks yTicks = niceTicks(yLow, yHigh, 6);
    const Frame frame = plotFrame(canvas, kPlotTopUnderLegend, yTicks, 0, xHigh, yLow, yHigh);
    const Ticks xTicks = niceTicks(0, xHigh, 8, TickKind::Angle);
    drawGrid(canvas, frame, xTicks, yTicks);
    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_clip(cr);
    // Target curves are drawn only when some ring has a target x; a ring with x but no y still
    // breaks the y curve.
    const bool target = std::any_of(f.rings.begin(), f.rings.end(),
                                    [](const ColourRing& r) { return r.targetX.has_value(); });
    if (target) {
        strokeCurve(canvas, frame, angles, targetX, kTargetInk, true);
        strokeCurve(canvas, frame, angles, targetY, kSecondTargetInk, true);
    }
    for (const ColourRing& ring : f.rings) {
        const double a = frame.px((ring.from + ring.to) / 2);
        // Every ring is drawn, the unsampled ones hollow with grey bars; under the clip, those
        // that fall outside the scale are cut off.
        const bool filled = sampled(ring);
        drawErrorBar(canvas, a, frame.py(ring.x - ring.sigmaX), frame.py(ring.x + ring.sigmaX),
                     filled ? kMeasuredInk : kNotComparedInk);
        drawMarker(canvas, a, frame.py(ring.x), filled, kMeasuredInk);
        drawErrorBar(canvas, a, frame.py(ring.y - ring.sigmaY), frame.py(ring.y + ring.sigmaY),
                     filled ? kSecondInk : kNotComparedInk);
        drawMarker(canvas, a, frame.py(ring.y), filled, kSecondInk);
    }
    cairo_restore(cr);
    drawAxes(canvas, frame, xTicks, yTicks, "polar angle θ (deg)", "chromaticity");
    std::vector<LegendEntry> legend{{LegendEntry::Line, "x", kMeasuredInk, false},
                                    {LegendEntry::Line, "y", kSecondInk, false}};
    if (!std::all_of(f.rings.begin(), f.rings.end(), sampled))
        legend.push_back({LegendEntry::HollowPoint, "< " + std::to_string(kColourRays) + " rays"});
    if (target) {
        legend.push_back({LegendEntry::Line, "target x", kTargetInk, true});
        legend.push_back({LegendEntry::Line, "target y", kSecondTargetInk, true});
    }
    drawLegend(canvas, frame, kLegendRowY, legend);
    canvas.write(path);
}

void writeColourMapPicture(const std::string& path, const ColourMap& map) {
    // Copies the colour map's grid and ranges into a BinMap with sized but empty values, so
    // mapPlotArea lays it out as for the other maps.
    BinMap shape;
    shape.nx = map.nx;
    shape.ny = map.ny;
    shape.xLow = map.xLow;
    shape.xHigh = map.xHigh;
    shape.yLow = map.yLow;
    shape.yHigh = map.yHigh;
    shape.values.resize(map.values.size());
    const PlotArea area = mapPlotArea(shape);
    // A zero width from mapPlotArea, like a value count other than nx·ny, stops the picture with a
    // Failure.
    if (area.width == 0 || map.values.size() != static_cast<std::size_t>(map.nx) * map.ny)
        pictureFailure(path, "the colour map's bins do not fill its grid");

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Far field in the light's colour");
    const Frame frame{static_cast<double>(area.left), static_cast<double>(area.top),
                      static_cast<double>(area.width), static_cast<double>(area.height),
                      map.xLow, map.xHigh, map.yLow, map.yHigh};
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int iy = 0; iy < map.ny; ++iy)
        for (int ix = 0; ix < map.nx; ++ix) {
            // Values are stored row by row from iy = 0, and that row is drawn at the bottom.
            const Tristimulus& t = map.values[static_cast<std::size_t>(iy) * map.nx + ix];
            // The bin's chromaticity at full brightness in linear sRGB (out-of-gamut parts
            // cut to 0), scaled by its intensity relative to the brightest bin.
            double r = 0, g = 0, b = 0;
            if (t.Y > 0) {
                // The standard CIE XYZ to linear sRGB coefficients. A negative result, a colour
                // outside sRGB, is cut to zero.
                r = std::max(0.0, 3.2406 * t.X - 1.5372 * t.Y - 0.4986 * t.Z);
                g = std::max(0.0, -0.9689 * t.X + 1.8758 * t.Y + 0.0415 * t.Z);
                b = std::max(0.0, 0.0557 * t.X - 0.2040 * t.Y + 1.0570 * t.Z);
                const double top = std::max({r, g, b});
                const double brightness = std::min(1.0, t.Y);
                // Dividing by the largest channel and scaling by Y, capped at 1, puts the
                // strongest channel of a bin with Y = 0.5 at 0.5 before encoding. A Y of 0 or
                // below leaves the bin black.
                if (top > 0) r *= brightness / top, g *= brightness / top, b *= brightness / top;
            }
            cairo_set_source_rgb(cr, encoded(r), encoded(g), encoded(b));
            // Neighbouring bins round the same expression, so they meet without gaps or overlaps;
            // rows rise from the frame's bottom.
            const double x0 = std::round(frame.left + ix * frame.width / map.nx);
            const double x1 = std::round(frame.left + (ix + 1) * frame.width / map.nx);
            const double y0 = std::round(frame.bottom() - (iy + 1) * frame.height / map.ny);
            const double y1 = std::round(frame.bottom() - iy * frame.height / map.ny);
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            cairo_fill(cr);
        }
    cairo_restore(cr);
    // The same tick density as the other maps. This picture gets no colour bar.
    const Ticks xTicks = niceTicks(map.xLow, map.xHigh, std::max(3, area.width / 70), TickKind::Angle);
    const Ticks yTicks = niceTicks(map.yLow, map.yHigh, std::max(3, area.height / 55), TickKind::Angle);
    drawAxes(canvas, frame, xTicks, yTicks, "θx (deg)", "θy (deg)");
    canvas.write(path);
}

}  // namespace lumiva
