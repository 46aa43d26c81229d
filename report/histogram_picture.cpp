// The flux histogram: a bar a bin, with the count of rays of zero flux.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"

namespace lumiva {

using namespace plot;

namespace {

// The fill colour of every bar.
constexpr Rgb kBarInk = rgb(0x4a7fb5);

}  // namespace

void writeHistogramPicture(const std::string& path, const FluxHistogram& histogram) {
    double low = histogram.low, high = histogram.high;
    // Non-finite bounds would make every pixel position meaningless, so the axis falls back to 0
    // to 1.
    if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
    if (!(high > low)) {
        // All rays of one flux: a range around it.
        const double half = low != 0 ? std::abs(low) * 0.5 : 0.5;
        // All rays at flux 4 give 2 to 6, and all at 0 give −0.5 to 0.5.
        low -= half;
        high += half;
    }
    std::uint64_t most = 0;
    for (const std::uint64_t count : histogram.counts) most = std::max(most, count);
    // The fullest bin reaches about 93% of the axis; 250 rays give 270, and an empty histogram
    // still gets a range of 1.
    const double yHigh = std::max(1.0, static_cast<double>(most) * 1.08);

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Flux per ray");

    const Ticks yTicks = niceTicks(0, yHigh, 6, TickKind::Whole);
    const Frame frame = plotFrame(canvas, kPlotTop, yTicks, low, high, 0, yHigh);
    const Ticks xTicks = niceTicks(low, high, 7);
    // Ticks{} draws no vertical grid lines, so only count lines lie behind the bars.
    drawGrid(canvas, frame, Ticks{}, yTicks);

    // Bars on whole pixels, a pixel apart when they are wide enough to show it.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    canvas.setColour(kBarInk);
    const std::size_t bins = histogram.counts.size();
    const double binWidth = bins > 0 ? (high - low) / static_cast<double>(bins) : 0;
    const double bottom = std::round(frame.bottom());
    for (std::size_t i = 0; i < bins; ++i) {
        if (histogram.counts[i] == 0) continue;
        const double x0 = std::round(frame.px(low + binWidth * static_cast<double>(i)));
        double x1 = std::round(frame.px(low + binWidth * static_cast<double>(i + 1)));
        // A bar from pixel 100 to 110 is drawn 9 wide, leaving a gap before the next; narrower
        // bars touch.
        if (x1 - x0 >= 5) x1 -= 1;
        const double top = std::round(frame.py(static_cast<double>(histogram.counts[i])));
        // Each bar is at least a pixel wide and tall, so a bin holding one ray still shows.
        cairo_rectangle(cr, x0, top, std::max(1.0, x1 - x0), std::max(1.0, bottom - top));
    }
    // The bars form one path and are filled at once.
    cairo_fill(cr);
    cairo_restore(cr);

    drawAxes(canvas, frame, xTicks, yTicks, "flux per ray", "rays");

    canvas.setColour(kInk);
    canvas.font(kTickSize);
    canvas.text("rays of zero flux: " + std::to_string(histogram.zero), frame.right(), kPlotTop - 8,
                1);

    canvas.write(path);
}
}  // namespace lumiva
