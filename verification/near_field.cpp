#include "verification/near_field.h"

#include <algorithm>
#include <cmath>

namespace lumiva {

namespace {

// The emitter's fill uniformity is given from this mean number of rays a cell up.
constexpr double kFewestRaysPerCell = 10;

}  // namespace

NearFieldBins::NearFieldBins(const RunParameters& p)
    : ellipse_(p.shape == Shape::Elliptical),
      oneEmitter_(p.components.empty()),
      xSize_(p.xSize),
      ySize_(p.ySize) {
    if (!(p.xSize > 0 && p.ySize > 0)) return;
    grid_.xLow = -p.xSize / 2;
    grid_.xHigh = p.xSize / 2;
    grid_.yLow = -p.ySize / 2;
    grid_.yHigh = p.ySize / 2;
}

void NearFieldBins::size(double rays) {
    if (!(grid_.xHigh > 0)) return;
    const double area =
        (ellipse_ ? kPi / 4 : 1.0) * (grid_.xHigh - grid_.xLow) * (grid_.yHigh - grid_.yLow);
    const double width = std::sqrt(area / (rays / kRaysPerBin));
    grid_.nx = oddBinCount((grid_.xHigh - grid_.xLow) / width);
    grid_.ny = oddBinCount((grid_.yHigh - grid_.yLow) / width);
    sums_.assign(grid_.size(), {});
}

void NearFieldBins::show(CheckResult& r) const {
    if (sums_.empty()) return;
    BinMap map = grid_.emptyMap();
    map.xLabel = "x (mm)";
    map.yLabel = "y (mm)";
    map.valueLabel = "flux per area / the uniform value";
    const double cellArea = grid_.xWidth() * grid_.yWidth();
    const double emitterArea = (ellipse_ ? kPi / 4 : 1.0) * xSize_ * ySize_;
    double total = 0;
    for (const BinSums& b : sums_) total += b.flux;
    const double uniform = total / emitterArea;
    double rays = 0, squares = 0;
    int whole = 0;
    const double h = 1.0 / kSubsamples;
    for (int iy = 0; iy < grid_.ny; ++iy) {
        for (int ix = 0; ix < grid_.nx; ++ix) {
            // Cells cut by an elliptical emitter's rim count only their part on it.
            int inside = 0;
            for (int sy = 0; sy < kSubsamples; ++sy)
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    const double u =
                        (grid_.xLow + (ix + (sx + 0.5) * h) * grid_.xWidth()) / (xSize_ / 2);
                    const double v =
                        (grid_.yLow + (iy + (sy + 0.5) * h) * grid_.yWidth()) / (ySize_ / 2);
                    inside += !ellipse_ || u * u + v * v <= 1;
                }
            if (inside == 0) continue;
            const std::size_t i = static_cast<std::size_t>(iy) * grid_.nx + ix;
            const double area = cellArea * inside / (kSubsamples * kSubsamples);
            if (uniform != 0) map.values[i] = sums_[i].flux / area / uniform;
            if (inside == kSubsamples * kSubsamples) {
                ++whole;
                rays += static_cast<double>(sums_[i].rays);
                squares += static_cast<double>(sums_[i].rays) * static_cast<double>(sums_[i].rays);
            }
        }
    }
    r.nearMeasured = std::move(map);
    // Below a few rays a cell, the spread is the counting's alone and says nothing. The
    // emitters of several components, each lit by its share, are no one uniform surface.
    if (oneEmitter_ && whole >= 2 && rays >= kFewestRaysPerCell * whole) {
        const double mean = rays / whole;
        const double spread = std::sqrt(std::max(0.0, squares / whole - mean * mean));
        // The spread exceeds the mean when the rays crowd into a few cells and leave the
        // rest empty (rays that start off this emitter): a fill that uniform is 0, never
        // below.
        r.fillUniformity = std::max(0.0, 1 - spread / mean);
        r.fillUniformityNoise = 1 - 1 / std::sqrt(mean);
    }
}

}  // namespace lumiva
