// A curve against polar angle, measured beside target: the profile averaged over
// azimuth, or the share of the flux within each angle.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"
#include "verification/check_result.h"

namespace lumiva {

using namespace plot;

namespace {

// The last angle where a curve still changes: beyond it both are flat, and the plot
// stops a little after, at a multiple of 10°.
double reach(const AngleCurve& curve) {
    const auto last = [&](const std::vector<double>& values) {
        if (values.empty()) return 0.0;
        const double top = *std::max_element(values.begin(), values.end());
        const double end = values.back();
        for (std::size_t i = values.size(); i-- > 0;)
            if (std::fabs(values[i] - end) > 1e-3 * top)
                return curve.from + curve.step * static_cast<double>(i + 1);
        return 0.0;
    };
    const double angle = std::max(last(curve.measured), last(curve.target));
    return std::clamp(std::ceil(angle * 1.1 / 10) * 10, 10.0, 180.0);
}

}  // namespace

void writeAngleCurvePicture(const std::string& path, const AngleCurve& curve,
                            const std::string& title, const std::string& valueLabel) {
    const double xHigh = reach(curve);
    // A curve of rays with their noise: each point drawn with its ±1σ band, and a point
    // from few rays marked and left out of the scale, which it would otherwise set.
    const bool banded = !curve.sigma.empty() && curve.sigma.size() == curve.measured.size() &&
                        curve.effectiveRays.size() == curve.measured.size();
    const auto few = [&](std::size_t i) {
        return banded && curve.effectiveRays[i] < kFewProfileRays;
    };
    const auto angleOf = [&](std::size_t i) {
        return curve.from + curve.step * static_cast<double>(i);
    };
    double yHigh = 0;
    for (const double v : curve.target)
        if (std::isfinite(v)) yHigh = std::max(yHigh, v);
    for (std::size_t i = 0; i < curve.measured.size(); ++i)
        if (std::isfinite(curve.measured[i]) && !few(i)) yHigh = std::max(yHigh, curve.measured[i]);
    if (!(yHigh > 0))
        for (const double v : curve.measured)
            if (std::isfinite(v)) yHigh = std::max(yHigh, v);
    yHigh = yHigh > 0 ? yHigh * 1.05 : 1;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, title);
    const Ticks yTicks = niceTicks(0, yHigh, 6);
    const Frame frame = plotFrame(canvas, kPlotTopUnderLegend, yTicks, 0, xHigh, 0, yHigh);
    const Ticks xTicks = niceTicks(0, xHigh, 8, TickKind::Angle);
    drawGrid(canvas, frame, xTicks, yTicks);

    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_clip(cr);
    if (banded) {
        // The band between value − σ and value + σ, one closed run of finite points at a time.
        std::vector<std::size_t> run;
        const auto fillRun = [&] {
            if (run.size() > 1) {
                for (const std::size_t i : run)
                    cairo_line_to(cr, frame.px(angleOf(i)),
                                  frame.py(curve.measured[i] + curve.sigma[i]));
                for (auto it = run.rbegin(); it != run.rend(); ++it)
                    cairo_line_to(cr, frame.px(angleOf(*it)),
                                  frame.py(std::max(0.0, curve.measured[*it] - curve.sigma[*it])));
                cairo_close_path(cr);
                canvas.setColour(bandColour(kMeasuredInk));
                cairo_fill(cr);
            }
            cairo_new_path(cr);
            run.clear();
        };
        for (std::size_t i = 0; i < curve.measured.size(); ++i) {
            if (!std::isfinite(curve.measured[i]) || !std::isfinite(curve.sigma[i]) ||
                angleOf(i) > xHigh + curve.step) {
                fillRun();
                continue;
            }
            run.push_back(i);
        }
        fillRun();
    }
    std::vector<LegendEntry> legend;
    for (const bool target : {true, false}) {
        const std::vector<double>& values = target ? curve.target : curve.measured;
        if (values.empty()) continue;
        bool drawing = false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double angle = angleOf(i);
            if (!std::isfinite(values[i]) || angle > xHigh + curve.step) {
                drawing = false;
                continue;
            }
            const double x = frame.px(angle), y = frame.py(values[i]);
            if (drawing)
                cairo_line_to(cr, x, y);
            else
                cairo_move_to(cr, x, y);
            drawing = true;
        }
        canvas.setColour(target ? kTargetInk : kMeasuredInk);
        cairo_set_line_width(cr, 2);
        setDashed(canvas, target);
        cairo_stroke(cr);
        setDashed(canvas, false);
        legend.push_back({target || !banded ? LegendEntry::Line : LegendEntry::Band,
                          target   ? "target"
                          : banded ? "measured, ±1σ"
                                   : "measured",
                          target ? kTargetInk : kMeasuredInk, target});
    }
    cairo_restore(cr);
    // Points from few rays, on top of everything; one beyond the top sits on the frame's
    // edge, so that it is seen rather than cut off.
    bool anyFew = false;
    for (std::size_t i = 0; i < curve.measured.size(); ++i) {
        if (!few(i) || !std::isfinite(curve.measured[i]) || angleOf(i) > xHigh) continue;
        drawMarker(canvas, frame.px(angleOf(i)), std::max(frame.top, frame.py(curve.measured[i])),
                   false);
        anyFew = true;
    }
    if (anyFew)
        legend.push_back(
            {LegendEntry::HollowPoint,
             "from fewer than " + std::to_string(static_cast<int>(kFewProfileRays)) + " rays"});
    drawAxes(canvas, frame, xTicks, yTicks, "polar angle θ (deg)", valueLabel);
    std::reverse(legend.begin(), legend.end());
    drawLegend(canvas, frame, kLegendRowY, legend);
    canvas.write(path);
}

}  // namespace lumiva
