#include "verification/far_field_comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "verification/statistical_tests.h"
#include "verification/target_integration.h"

namespace lumiva {

namespace {

// The measured, target and difference maps, and the cuts through the middle row (along
// x) and the middle column (along y); values relative to the target's peak.
void showFarField(CheckResult& r, const Grid& grid, const std::vector<ComparedBin>& bins,
                  const std::vector<BinSums>& sums, const std::vector<TargetBin>& target,
                  double peak) {
    BinMap measured = grid.emptyMap(), expected = grid.emptyMap(), difference = grid.emptyMap();
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const ComparedBin& b = bins[i];
        if (sums[i].rays > 0 && b.omega > 0) measured.values[i] = b.measured / b.omega / peak;
        if (target[i].solidAngle > 0 && !target[i].excluded)
            expected.values[i] = b.target / b.omega / peak;
        if (b.judged) difference.values[i] = (b.measured - b.target) / b.omega / peak;
    }
    const auto cutPoint = [&](int ix, int iy, double angle) {
        const std::size_t i = static_cast<std::size_t>(iy) * grid.nx + ix;
        const ComparedBin& b = bins[i];
        CutPoint point;
        point.angle = angle * kDegreesPerRadian;
        if (b.omega > 0) {
            point.measured = b.measured / b.omega / peak;
            const double variance = std::isfinite(b.variance) ? b.variance : 0;
            point.uncertainty = std::sqrt(variance) / b.omega / peak;
        }
        if (target[i].solidAngle > 0 && !target[i].excluded)
            point.target = b.target / b.omega / peak;
        point.compared = b.judged;
        return point;
    };
    Cut alongX{"x-z", {}}, alongY{"y-z", {}};
    for (int ix = 0; ix < grid.nx; ++ix)
        alongX.points.push_back(cutPoint(ix, grid.ny / 2, grid.xLow + (ix + 0.5) * grid.xWidth()));
    for (int iy = 0; iy < grid.ny; ++iy)
        alongY.points.push_back(cutPoint(grid.nx / 2, iy, grid.yLow + (iy + 0.5) * grid.yWidth()));
    r.cuts = {alongX, alongY};
    inDegrees(measured, "relative intensity (measured)");
    inDegrees(expected, "relative intensity (target)");
    inDegrees(difference, "measured - target");
    r.farMeasured = std::move(measured);
    r.farTarget = std::move(expected);
    r.farDifference = std::move(difference);
}

}  // namespace

void compareFarField(CheckResult& r, const FarFieldBins& farField,
                     const RelativeIntensity& intensity, double tolerance) {
    if (farField.empty()) {
        r.farFieldNote = "the aperture limits and the extent enclose no solid angle";
        return;
    }
    std::vector<TargetBin> target = integrateTarget(farField.grid(), intensity);
    std::vector<BinSums> sums = farField.sums();
    const std::size_t gridBins = target.size();
    // A grid fitted to the beam leaves the rest of the domain as one more bin.
    if (farField.fitted()) {
        target.push_back(integrateOutside(farField.limits(), farField.grid(), intensity));
        sums.push_back(farField.outside());
    }
    // Both are taken as shares of their flux over the bins the target defines, in which
    // the comparison is of shape alone.
    long double targetFlux = 0, measuredFlux = 0, allFlux = 0, allSquares = 0;
    int excluded = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        allFlux += sums[i].flux;
        allSquares += sums[i].squares;
        if (target[i].solidAngle <= 0) continue;
        if (target[i].excluded) {
            ++excluded;
            continue;
        }
        targetFlux += target[i].flux;
        measuredFlux += sums[i].flux;
    }
    FarFieldComparison c;
    c.excludedBins = excluded;
    if (!(targetFlux > 0)) {
        r.farFieldNote = "the target's intensity is 0 everywhere on the domain";
        c.comparable = false;
        r.comparison = c;
        return;
    }
    if (!(measuredFlux > 0)) {
        r.farFieldNote = "the rays carry no flux inside the domain";
        c.comparable = false;
        r.comparison = c;
        return;
    }
    c.fluxScale = static_cast<double>(targetFlux / measuredFlux);
    // The flux of a typical ray as a share of the total (flux-weighted): the Poisson
    // variance of a bin's share is about its expected share times this.
    const long double typical = allFlux > 0 ? allSquares / (allFlux * measuredFlux) : 0;
    double peak = 0;
    for (std::size_t i = 0; i < gridBins; ++i)
        if (target[i].solidAngle > 0 && !target[i].excluded)
            peak = std::max(
                peak, static_cast<double>(target[i].flux / targetFlux) / target[i].solidAngle);

    std::vector<ComparedBin> bins(target.size());
    bool anyWhole = false;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const TargetBin& t = target[i];
        const BinSums& m = sums[i];
        ComparedBin& b = bins[i];
        b.omega = t.solidAngle > 0 ? t.solidAngle : t.fullSolidAngle;
        b.measured = static_cast<double>(m.flux / measuredFlux);
        b.target = static_cast<double>(t.flux / targetFlux);
        // The bin's own sum of squares, but never less than what its expected share
        // implies: a bin whose rays carry nothing, or that holds none, is then a clear
        // deviation, not a bin without noise.
        const long double own = m.squares / (measuredFlux * measuredFlux);
        const long double fromCount = m.rays > 0
                                          ? static_cast<long double>(b.target) * b.target / m.rays
                                          : std::numeric_limits<long double>::infinity();
        b.variance = static_cast<double>(
            std::max(own, std::min(fromCount, static_cast<long double>(b.target) * typical)));
        // Judged where the bin's sum is close to normal (its fluxes weigh as at least
        // kWellSampledRays equal ones), or where the target expects as many typical rays.
        const bool sampled = m.flux * m.flux >= kWellSampledRays * m.squares && m.squares > 0;
        const bool enough =
            b.variance > 0 &&
            (sampled || b.target >= kWellSampledRays * static_cast<double>(typical));
        if (i == gridBins) {
            // The domain outside the fitted grid: faint by construction, and judged as
            // a whole, so that flux where the target has almost none is seen.
            b.judged = !t.excluded && t.solidAngle > 0 && enough;
            continue;
        }
        const bool inDomain = !t.excluded && t.solidAngle > 0 &&
                              t.solidAngle >= kWellSampledDomainShare * t.fullSolidAngle;
        anyWhole = anyWhole || inDomain;
        b.judged = inDomain && b.target / t.solidAngle >= kFaintest * peak && enough;
    }

    const TestResult chiSquare = chiSquareTest(bins);
    const TestResult rms = rmsDeviationTest(bins, peak, tolerance);
    c.wellSampledBins = chiSquare.bins;
    c.brightBins = rms.bins;
    c.degreesOfFreedom = chiSquare.bins - 1;
    if (c.degreesOfFreedom >= 1 && rms.bins >= 1) {
        c.reducedChiSquare = chiSquare.value;
        c.chiSquareLimit = chiSquare.limit;
        c.plainRms = rms.withNoise;
        c.rmsDeviation = rms.value;
        c.comparable = std::isfinite(c.reducedChiSquare) && std::isfinite(c.rmsDeviation);
        c.withinNoise = c.comparable && c.reducedChiSquare <= c.chiSquareLimit;
        c.withinTolerance = c.comparable && c.rmsDeviation <= rms.limit;
        if (!c.comparable) r.farFieldNote = "the comparison did not give finite numbers";
    } else {
        c.comparable = false;
        c.tooFew = true;
        r.farFieldNote = anyWhole
                             ? "too few rays for a far-field comparison (fewer than 2 bins of " +
                                   std::to_string(kWellSampledRays) + " rays)"
                             : "the domain is narrower than a far-field bin: no bin lies a quarter "
                               "inside it";
    }
    r.comparison = c;
    showFarField(r, farField.grid(), bins, sums, target, peak);
}

}  // namespace lumiva
