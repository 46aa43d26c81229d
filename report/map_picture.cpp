// The map pictures: bins in the colours of a scale, with axes and a colour bar.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"

namespace lumiva {

using namespace plot;

namespace {

// Margins in pixels around the map: room for the title above, the x ticks and label below, and the
// y ticks and label on the left.
constexpr int kMapTop = 48;
constexpr int kMapBottom = 64;
constexpr int kMapLeft = 84;
constexpr int kMapRight = 10;

// Needs a positive grid with exactly nx·ny values, multiplied in size_t so large grids cannot
// overflow int, and finite, increasing ranges on both axes.
bool drawable(const BinMap& map) {
    return map.nx > 0 && map.ny > 0 &&
           map.values.size() ==
               static_cast<std::size_t>(map.nx) * static_cast<std::size_t>(map.ny) &&
           std::isfinite(map.xHigh - map.xLow) && std::isfinite(map.yHigh - map.yLow) &&
           map.xHigh > map.xLow && map.yHigh > map.yLow;
}

std::string orDefault(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

PlotArea mapPlotArea(const BinMap& map) {
    if (!drawable(map)) return {};
    const double roomX = kPictureWidth - kMapLeft - kBarBlock - kMapRight;
    const double roomY = kPictureHeight - kMapTop - kMapBottom;
    const double spanX = map.xHigh - map.xLow;
    const double spanY = map.yHigh - map.yLow;
    // One scale for both axes keeps a unit as long across as up. With 600 by 400 pixels of room
    // and spans of 180 by 90, the scale is 3.33 pixels a unit and the map is 600 by 300.
    const double pixelsPerUnit = std::min(roomX / spanX, roomY / spanY);
    // Clamped, as a map of extreme proportions could round to nothing or overflow.
    PlotArea area;
    area.width = static_cast<int>(std::lround(std::clamp(spanX * pixelsPerUnit, 1.0, roomX)));
    area.height = static_cast<int>(std::lround(std::clamp(spanY * pixelsPerUnit, 1.0, roomY)));
    // The leftover room is split evenly, so in that example the map moves down 50 pixels.
    area.left = kMapLeft + static_cast<int>(std::lround((roomX - area.width) / 2));
    area.top = kMapTop + static_cast<int>(std::lround((roomY - area.height) / 2));
    return area;
}

void writeMapPicture(const std::string& path, const BinMap& map, const std::string& title,
                     const MapScale& givenScale, bool degrees) {
    if (!drawable(map)) pictureFailure(path, "the map's bins do not fill its grid");
    MapScale scale = givenScale;
    // scaleColour divides by top, so a zero, negative or non-finite top is replaced by 1.
    if (!std::isfinite(scale.top) || !(scale.top > 0)) scale.top = 1;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, title);

    const PlotArea area = mapPlotArea(map);
    const Frame frame{static_cast<double>(area.left),
                      static_cast<double>(area.top),
                      static_cast<double>(area.width),
                      static_cast<double>(area.height),
                      map.xLow,
                      map.xHigh,
                      map.yLow,
                      map.yHigh};

    // Bins on whole pixels without smoothing: no seams between them, and each bin in its
    // colour exactly.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Bins take their edges from these shared integer positions, so neighbours meet exactly; a
    // width of 100 over 3 bins gives 0, 33, 67 and 100.
    const auto edgeX = [&](int i) {
        return area.left +
               static_cast<int>(std::lround(static_cast<double>(i) * area.width / map.nx));
    };
    // Rows count up from the area's bottom, so row 0 holds the lowest y values.
    const auto edgeY = [&](int j) {
        return area.top + area.height -
               static_cast<int>(std::lround(static_cast<double>(j) * area.height / map.ny));
    };
    bool anyMissing = false;
    for (int iy = 0; iy < map.ny; ++iy) {
        for (int ix = 0; ix < map.nx; ++ix) {
            const std::optional<double>& value = map.at(ix, iy);
            const bool known = value.has_value() && std::isfinite(*value);
            // A bin without a finite value is grey and is reported to drawColourBar through
            // anyMissing.
            anyMissing = anyMissing || !known;
            canvas.setColour(known ? scaleColour(scale, *value) : kNoValue);
            cairo_rectangle(cr, edgeX(ix), edgeY(iy + 1), edgeX(ix + 1) - edgeX(ix),
                            edgeY(iy) - edgeY(iy + 1));
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    const TickKind axisTicks = degrees ? TickKind::Angle : TickKind::Plain;
    // Asks for about one x tick per 70 pixels and one y tick per 55, never fewer than 3.
    const Ticks xTicks = niceTicks(map.xLow, map.xHigh, std::max(3, area.width / 70), axisTicks);
    const Ticks yTicks = niceTicks(map.yLow, map.yHigh, std::max(3, area.height / 55), axisTicks);
    drawAxes(canvas, frame, xTicks, yTicks, orDefault(map.xLabel, "x"), orDefault(map.yLabel, "y"));

    drawColourBar(canvas, area, scale, orDefault(map.valueLabel, "value"), anyMissing);

    canvas.write(path);
}

}  // namespace lumiva
