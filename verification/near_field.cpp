#include "verification/near_field.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "generation/spatial_law.h"
#include "verification/check_text.h"
#include "verification/far_field_comparison.h"
#include "verification/statistical_tests.h"
#include "verification/target_integration.h"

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
    // Nor is an emitter whose law spreads its flux otherwise: its near field is tested.
    if (oneEmitter_ && emitters_.empty() && whole >= 2 && rays >= kFewestRaysPerCell * whole) {
        const double mean = rays / whole;
        const double spread = std::sqrt(std::max(0.0, squares / whole - mean * mean));
        // The spread exceeds the mean when the rays crowd into a few cells and leave the
        // rest empty (rays that start off this emitter): a fill that uniform is 0, never
        // below.
        r.fillUniformity = std::max(0.0, 1 - spread / mean);
        r.fillUniformityNoise = 1 - 1 / std::sqrt(mean);
    }
}

std::optional<FarFieldTest> NearFieldBins::compare(CheckResult& r, double falseAlarm) const {
    if (!judged()) return std::nullopt;
    const double cellArea = grid_.xWidth() * grid_.yWidth();
    // The flux each bin holds of the target's: the emitters' laws integrated over it, each
    // emitter's over its own total, weighed by its share; and the bin's area on them.
    std::vector<double> expected(sums_.size(), 0), areas(sums_.size(), 0);
    for (int iy = 0; iy < grid_.ny; ++iy)
        for (int ix = 0; ix < grid_.nx; ++ix) {
            const std::size_t i = static_cast<std::size_t>(iy) * grid_.nx + ix;
            const double x0 = grid_.xLow + ix * grid_.xWidth(), x1 = x0 + grid_.xWidth();
            const double y0 = grid_.yLow + iy * grid_.yWidth(), y1 = y0 + grid_.yWidth();
            for (const NearFieldEmitter& e : emitters_) {
                const Emittance& law = *e.emittance;
                const double total = law.total();
                const double dx = e.xOffset, dy = e.yOffset;
                if (total > 0)
                    expected[i] += e.share * law.over(x0 - dx, x1 - dx, y0 - dy, y1 - dy) / total;
                areas[i] += law.over(x0 - dx, x1 - dx, y0 - dy, y1 - dy, true);
            }
            areas[i] = std::min(areas[i], cellArea);
        }
    // Both as shares of their flux over the bins compared: those at least a quarter on the
    // emitters, where the target puts flux.
    const auto compared = [&](std::size_t i) {
        return areas[i] >= kWellSampledDomainShare * cellArea && expected[i] > 0;
    };
    long double measuredFlux = 0, targetFlux = 0, squares = 0, allFlux = 0, allSquares = 0;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        allFlux += sums_[i].flux;
        allSquares += sums_[i].squares;
        if (!compared(i)) continue;
        measuredFlux += sums_[i].flux;
        targetFlux += expected[i];
        squares += sums_[i].squares;
    }
    if (!(measuredFlux > 0) || !(targetFlux > 0)) return std::nullopt;
    const long double S = measuredFlux;
    const long double typicalRay = allFlux > 0 ? allSquares / allFlux : 0;
    const double squaresShare = static_cast<double>(squares / (S * S));
    double peak = 0;
    for (std::size_t i = 0; i < sums_.size(); ++i)
        if (compared(i))
            peak = std::max(peak, static_cast<double>(expected[i] / targetFlux) / areas[i]);
    std::vector<ComparedBin> bins(sums_.size());
    BinMap target = grid_.emptyMap();
    target.xLabel = "x (mm)";
    target.yLabel = "y (mm)";
    target.valueLabel = "flux per area / the uniform value (target)";
    // Judged cells' difference over the standard deviation of their measured share,
    // sqrt(Σw²) / S, as the far field's picture in σ takes it (difference_in_sigma.h).
    BinMap sigma = target;
    sigma.valueLabel = "(measured - target) / σ";
    double emitterArea = 0;
    for (const NearFieldEmitter& e : emitters_) emitterArea += e.emittance->area();
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        const BinSums& m = sums_[i];
        ComparedBin& b = bins[i];
        b.compared = compared(i);
        b.omega = areas[i] > 0 ? areas[i] : cellArea;
        b.tx = grid_.xLow + (static_cast<double>(i % grid_.nx) + 0.5) * grid_.xWidth();
        b.ty = grid_.yLow + (static_cast<double>(i / grid_.nx) + 0.5) * grid_.yWidth();
        if (!b.compared) continue;
        b.measured = static_cast<double>(m.flux / S);
        b.target = static_cast<double>(expected[i] / targetFlux);
        target.values[i] = b.target / areas[i] * emitterArea;
        // The share's variance as the far field takes it (far_field_comparison.cpp), from the
        // flux the target expects here times the bin's own flux per ray.
        const long double ownRay = m.flux > 0 && m.squares > 0 ? m.squares / m.flux : typicalRay;
        b.squares = static_cast<double>(static_cast<long double>(b.target) * S * ownRay / (S * S));
        b.measuredSquares = static_cast<double>(m.squares / (S * S));
        b.variance = shareVariance(b.target, b.squares, squaresShare);
        const bool enough =
            ownRay > 0 && static_cast<long double>(b.target) * S >= kWellSampledRays * ownRay;
        const bool sampled = m.flux * m.flux >= kWellSampledRays * m.squares && m.squares > 0;
        if (!enough && sampled)
            b.variance =
                std::max(b.variance, shareVariance(b.measured, b.measuredSquares, squaresShare));
        b.judged = b.variance > 0 && (enough || sampled) && b.target / areas[i] >= kFaintest * peak;
        if (b.judged && b.measuredSquares > 0)
            sigma.values[i] = (b.measured - b.target) / std::sqrt(b.measuredSquares);
    }
    r.nearTarget = std::move(target);
    r.nearDifferenceSigma = std::move(sigma);
    const TestResult chiSquare = chiSquareTest(bins, falseAlarm);
    const TestResult rms = rmsDeviationTest(bins, peak, r.tolerance);
    if (chiSquare.bins < 2 || rms.bins < 1) return std::nullopt;
    std::string where;
    if (chiSquare.worst >= 0) {
        const ComparedBin& b = bins[static_cast<std::size_t>(chiSquare.worst)];
        where = "at x = " + figureText(b.tx) + " mm, y = " + figureText(b.ty) + " mm";
    }
    DeviationEstimate estimate = rms.estimate;
    // The grid is sized to the rays, as the far field's is.
    estimate.binGrowth =
        static_cast<double>(kMostBins) * kMostBins / (static_cast<double>(grid_.nx) * grid_.ny);
    FarFieldTest test{kNearFieldTestName,
                      "RMS over the peak",
                      chiSquare.bins,
                      chiSquare.value,
                      chiSquare.limit,
                      estimate.deviation(),
                      where,
                      false,
                      estimate};
    test.significant = std::isfinite(chiSquare.value) && chiSquare.value > chiSquare.limit;
    return test;
}

}  // namespace lumiva
