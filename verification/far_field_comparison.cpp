#include "verification/far_field_comparison.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "verification/check_bins.h"
#include "verification/check_text.h"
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

// Whether any test sees a deviation beyond the noise, and where each such one stands
// against the tolerance: a deviation is beyond or within it only by more than its noise
// allows at each test's share of the false-alarm rate, so that the noise of few rays
// decides neither way.
void judge(FarFieldComparison& c, const CheckResult& r) {
    c.withinNoise = c.comparable;
    c.withinTolerance = c.comparable;
    c.beyondTolerance = false;
    c.toleranceZ =
        c.tests.empty() ? 0 : normalQuantile(c.falseAlarm / static_cast<double>(c.tests.size()));
    for (FarFieldTest& t : c.tests) {
        t.standing = standing(t.estimate, r.tolerance, c.toleranceZ);
        if (!t.significant) continue;
        c.withinNoise = false;
        if (r.strict || t.standing != Standing::Within) c.withinTolerance = false;
        if (r.strict || t.standing == Standing::Beyond) c.beyondTolerance = true;
    }
}

}  // namespace

bool farFieldCompared(const CheckResult& r) {
    return r.comparison && r.comparison->comparable && !r.comparison->tests.empty();
}

void joinTests(CheckResult& r, const std::vector<FarFieldTest>& tests) {
    if (!farFieldCompared(r)) return;
    FarFieldComparison& c = *r.comparison;
    c.tests.insert(c.tests.end(), tests.begin(), tests.end());
    c.withColour = true;
    judge(c, r);
}

void joinNearFieldTest(CheckResult& r, const FarFieldTest& test) {
    if (!farFieldCompared(r)) {
        // The emitter is still judged where the far field cannot be: a law's near field
        // tells a wrong emitter whatever the directions.
        FarFieldComparison alone;
        alone.wellSampledBins = test.bins;
        alone.tests = {test};
        alone.falseAlarm = kFalseAlarm;
        alone.withNearField = true;
        judge(alone, r);
        r.nearAlone = std::move(alone);
        return;
    }
    FarFieldComparison& c = *r.comparison;
    c.tests.push_back(test);
    c.withNearField = true;
    judge(c, r);
}

std::vector<TargetBin> integrateFarField(const FarFieldBins& farField,
                                         const TargetIntensity& intensity) {
    if (farField.empty()) return {};
    std::vector<TargetBin> target = integrateTarget(farField.grid(), intensity);
    // A grid fitted to the beam leaves the rest of the domain as one more bin.
    if (farField.fitted())
        target.push_back(integrateOutside(farField.limits(), farField.grid(), intensity));
    return target;
}

void compareFarField(CheckResult& r, const FarFieldBins& farField, std::vector<TargetBin> target,
                     int otherTests) {
    if (farField.empty()) {
        r.farFieldNote = "the aperture limits and the extent enclose no solid angle";
        return;
    }
    std::vector<BinSums> sums = farField.sums();
    const std::size_t gridBins = farField.grid().size();
    if (farField.fitted()) sums.push_back(farField.outside());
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
    // Σw² over the compared bins, and per unit of flux over the whole domain: a typical
    // ray's flux, which stands in for a bin's own where the bin holds no flux.
    long double comparedSquares = 0;
    for (std::size_t i = 0; i < target.size(); ++i)
        if (target[i].solidAngle > 0 && !target[i].excluded) comparedSquares += sums[i].squares;
    const long double typicalRay = allFlux > 0 ? allSquares / allFlux : 0;
    const double squaresShare =
        static_cast<double>(comparedSquares / (measuredFlux * measuredFlux));
    double peak = 0;
    for (std::size_t i = 0; i < gridBins; ++i)
        if (target[i].solidAngle > 0 && !target[i].excluded)
            peak = std::max(
                peak, static_cast<double>(target[i].flux / targetFlux) / target[i].solidAngle);

    // Rays that carry profile values over (a target whose bins hold their mean square,
    // TargetBin::squares): each bin's flux per ray, Σw² / Σw, from the target's mean square
    // over its mean (on one scale, which the compared bins' Σw² set) rather than from the
    // bin's own rays. Their weights jump between the profiles' values, so one bin's own
    // ratio is noisy and rises with its own deviation, and χ² with it.
    long double carriedScale = 0, expected = 0, measured = 0;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const TargetBin& t = target[i];
        if (t.solidAngle <= 0 || t.excluded || !(t.flux > 0) || !(t.squares > 0)) continue;
        expected +=
            static_cast<long double>(t.flux) / targetFlux * measuredFlux * (t.squares / t.flux);
        measured += sums[i].squares;
    }
    if (expected > 0 && measured > 0) carriedScale = measured / expected;

    std::vector<ComparedBin> bins(target.size());
    bool anyWhole = false;
    const long double S = measuredFlux;
    for (std::size_t i = 0; i < target.size(); ++i) {
        const TargetBin& t = target[i];
        const BinSums& m = sums[i];
        ComparedBin& b = bins[i];
        b.omega = t.solidAngle > 0 ? t.solidAngle : t.fullSolidAngle;
        b.measured = static_cast<double>(m.flux / measuredFlux);
        b.target = static_cast<double>(t.flux / targetFlux);
        // The variance of the share m = S_i / S if the target is right. With N rays drawn
        // independently, Var S_i ≈ Σ_i w², Cov(S_i, S) ≈ Σ_i w² and Var S ≈ Σ w² (the
        // −S_i S / N terms cancel), so Var m ≈ (Σ_i w² (1 − 2t) + t² Σ w²) / S². Σ_i w² is
        // taken as the flux the target expects, t S, times the bin's own flux per ray
        // (Σ_i w² / S_i): the bin's sum itself would move with its deviation and make the
        // variance large where the rays are many, which lowers χ² below its mean.
        long double ownRay = m.flux > 0 && m.squares > 0 ? m.squares / m.flux : typicalRay;
        if (carriedScale > 0 && t.flux > 0 && t.squares > 0)
            ownRay = carriedScale * (t.squares / t.flux);
        const long double expectedSquares = static_cast<long double>(b.target) * S * ownRay;
        b.squares = static_cast<double>(expectedSquares / (S * S));
        b.measuredSquares = static_cast<double>(m.squares / (S * S));
        b.variance = shareVariance(b.target, b.squares, squaresShare);
        b.compared = t.solidAngle > 0 && !t.excluded;
        if (i < gridBins) {
            const Grid& g = farField.grid();
            b.tx = g.xLow + (static_cast<double>(i % g.nx) + 0.5) * g.xWidth();
            b.ty = g.yLow + (static_cast<double>(i / g.nx) + 0.5) * g.yWidth();
            b.theta = std::hypot(b.tx, b.ty);
            b.faint = b.compared && b.target / t.solidAngle < kOutsideBeam * peak;
        } else {
            b.theta = -1;
            b.faint = true;
        }
        // Judged where the bin's sum is close to normal: the target expects at least
        // kWellSampledRays rays' worth of its flux per ray, or the rays put as many there.
        const bool expected =
            ownRay > 0 && static_cast<long double>(b.target) * S >= kWellSampledRays * ownRay;
        const bool sampled = m.flux * m.flux >= kWellSampledRays * m.squares && m.squares > 0;
        if (!expected && sampled) {
            // Flux where the target expects little: its own sum is the better measure.
            b.variance =
                std::max(b.variance, shareVariance(b.measured, b.measuredSquares, squaresShare));
        }
        const bool enough = b.variance > 0 && (expected || sampled);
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

    const double each = eachTestsFalseAlarm(otherTests);
    const TestResult chiSquare = chiSquareTest(bins, each);
    const TestResult rms = rmsDeviationTest(bins, peak, r.tolerance);
    c.wellSampledBins = chiSquare.bins;
    c.brightBins = rms.bins;
    c.degreesOfFreedom = chiSquare.bins - 1;
    c.falseAlarm = kFalseAlarm;
    if (c.degreesOfFreedom >= 1 && rms.bins >= 1) {
        c.reducedChiSquare = chiSquare.value;
        c.chiSquareLimit = chiSquare.limit;
        c.plainRms = rms.withNoise;
        c.rmsDeviation = rms.value;
        c.rmsUncertainty = rms.estimate.uncertainty();
        c.meanSquare = rms.estimate.estimate;
        c.meanSquareUncertainty = std::sqrt(rms.estimate.variance());
        c.comparable = std::isfinite(c.reducedChiSquare) && std::isfinite(c.rmsDeviation);
        if (!c.comparable) r.farFieldNote = "the comparison did not give finite numbers";
        const std::vector<ComparedBin> rings = ringsOf(bins, kRings, squaresShare, kWellSampledRays);
        double ringPeak = 0;
        for (const ComparedBin& ring : rings)
            if (ring.omega > 0 && ring.theta >= 0) ringPeak = std::max(ringPeak, ring.target / ring.omega);
        const TestResult ringChi = chiSquareTest(rings, each);
        const TestResult ringRms = rmsDeviationTest(rings, ringPeak, r.tolerance);
        const TestResult encircled = encircledFluxTest(rings, squaresShare, each, kWellSampledRays);
        const TestResult outside = outsideBeamTest(bins, squaresShare, each);
        const auto ringAt = [&rings](int k) {
            if (k < 0) return std::string();
            const double theta = rings[static_cast<std::size_t>(k)].theta;
            return theta < 0 ? std::string("outside the fitted grid")
                             : "at θ = " + figureText(theta * kDegreesPerRadian) + "°";
        };
        std::string mapWhere;
        if (chiSquare.worst >= 0) {
            const ComparedBin& b = bins[static_cast<std::size_t>(chiSquare.worst)];
            mapWhere = b.theta < 0 ? "outside the fitted grid"
                                   : "at θx = " + figureText(b.tx * kDegreesPerRadian) +
                                         "°, θy = " + figureText(b.ty * kDegreesPerRadian) + "°";
        }
        const auto add = [&c](const char* name, const char* measure, const TestResult& t,
                              const DeviationEstimate& estimate, std::string where, bool defined) {
            FarFieldTest test{
                name,  measure, t.bins, t.value, t.limit, estimate.deviation(), std::move(where),
                false, estimate};
            test.significant = defined && std::isfinite(t.value) && t.value > t.limit;
            c.tests.push_back(std::move(test));
        };
        // The grid is sized to the rays, up to kMostBins a side: more rays, more bins.
        DeviationEstimate mapEstimate = rms.estimate;
        const Grid& grid = farField.grid();
        mapEstimate.binGrowth =
            static_cast<double>(kMostBins) * kMostBins / (static_cast<double>(grid.nx) * grid.ny);
        add("far-field map", "RMS over the peak", chiSquare, mapEstimate, mapWhere,
            chiSquare.bins >= 2);
        add("rings", "RMS over the peak", ringChi, ringRms.estimate, ringAt(ringChi.worst),
            ringChi.bins >= 2 && ringRms.bins >= 1);
        add("encircled flux", "largest |dF|", encircled, encircled.estimate,
            ringAt(encircled.worst), encircled.bins >= 1);
        add("flux outside the beam", "|d share|", outside, outside.estimate,
            "where the target is below 1e-4 of its peak", outside.bins >= 1);
        judge(c, r);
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
