#include "verification/statistical_tests.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lumiva {

namespace {

// The RMS deviation is taken over the bright part: bins of at least this share of the peak.
constexpr double kBright = 0.05;

}  // namespace

double DeviationEstimate::deviation() const {
    return meanSquare ? std::sqrt(std::max(0.0, estimate)) : std::fabs(estimate);
}

double DeviationEstimate::uncertainty() const {
    const double sigma = std::sqrt(std::max(0.0, variance()));
    if (!meanSquare) return sigma;
    const double square = std::max(0.0, estimate);
    return std::sqrt(square + sigma) - std::sqrt(square);
}

Standing standing(const DeviationEstimate& e, double tolerance, double z) {
    const double against = e.meanSquare ? tolerance * tolerance : tolerance;
    const double margin = z * std::sqrt(std::max(0.0, e.variance()));
    // NaN falls to neither side: it is undecided, never within.
    if (e.estimate - against > margin) return Standing::Beyond;
    if (against - e.estimate > margin) return Standing::Within;
    return Standing::Undecided;
}

double raysFactorToDecide(const DeviationEstimate& e, double tolerance, double z) {
    const double against = e.meanSquare ? tolerance * tolerance : tolerance;
    const double gap = std::fabs(e.estimate - against) / z;
    if (!(gap > 0)) return std::numeric_limits<double>::infinity();
    // With k times the rays the variance is A m(k) / k² + B / k, m(k) = min(max(k, 1), c)
    // the bins' growth (c at most): while the bins grow (1 ≤ k ≤ c), (A + B) / k; else
    // A m x² + B x with x = 1 / k. It decides where that falls to gap².
    const double a = std::max(0.0, e.noiseVariance), b = std::max(0.0, e.crossVariance);
    const double c = std::max(1.0, e.binGrowth), g2 = gap * gap;
    if (a <= 0 && b <= 0) return 0;
    const double growing = (a + b) / g2;
    if (growing >= 1 && growing <= c) return growing;
    const double m = growing < 1 ? 1 : c;
    // The root without the cancellation of −b + √(b² + 4am·gap²) where a is small.
    return (b + std::sqrt(b * b + 4 * a * m * g2)) / (2 * g2);
}

double normalQuantile(double p) {
    // Bisection on the tail 0.5 erfc(z / √2): monotonic, and exact to double precision.
    double low = -40, high = 40;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (0.5 * std::erfc(mid / std::sqrt(2.0)) > p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

double chiSquareQuantile(double dof, double p) {
    const double a = 2 / (9 * dof);
    const double cube = 1 - a + normalQuantile(p) * std::sqrt(a);
    return dof * std::max(0.0, cube * cube * cube);
}

TestResult chiSquareTest(std::span<const ComparedBin> bins, double falseAlarm) {
    TestResult test;
    double chi = 0, largest = -1;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const ComparedBin& b = bins[i];
        if (!b.judged) continue;
        ++test.bins;
        const double deviation = b.measured - b.target;
        const double term = deviation * deviation / b.variance;
        chi += term;
        if (term > largest) {
            largest = term;
            test.worst = static_cast<int>(i);
        }
    }
    const int degreesOfFreedom = test.bins - 1;
    if (degreesOfFreedom >= 1) {
        const double dof = degreesOfFreedom;
        test.value = chi / test.bins;
        test.limit = chiSquareQuantile(dof, falseAlarm) / dof;
    }
    return test;
}

double shareVariance(double t, double squares, double allSquares) {
    return squares * (1 - 2 * t) + t * t * allSquares;
}

TestResult rmsDeviationTest(std::span<const ComparedBin> bins, double peak, double tolerance) {
    TestResult test;
    // Means over solid angle: a small bin (the rings' innermost) weighs as little as it
    // covers, not as much as its noise.
    double squares = 0, excess = 0, omega = 0, noise = 0, cross = 0;
    for (const ComparedBin& b : bins) {
        if (!b.judged) continue;
        const double measured = b.measured / b.omega, expected = b.target / b.omega;
        if (std::max(measured, expected) < kBright * peak) continue;
        ++test.bins;
        const double d = (measured - expected) / peak;
        const double sigma2 = b.variance / (b.omega * b.omega * peak * peak);
        squares += b.omega * d * d;
        excess += b.omega * (d * d - sigma2);
        omega += b.omega;
        // The variance of the bin's term, times its weight squared (ΣΩ² comes after).
        noise += b.omega * b.omega * 2 * sigma2 * sigma2;
        cross += b.omega * b.omega * 4 * sigma2 * (d * d - sigma2);
    }
    if (test.bins >= 1) {
        test.value = std::sqrt(std::max(0.0, excess / omega));
        test.withNoise = std::sqrt(squares / omega);
        test.limit = tolerance;
        test.deviation = test.value;
        test.estimate = {true, excess / omega, noise / (omega * omega),
                         std::max(0.0, cross) / (omega * omega)};
    }
    return test;
}

std::vector<ComparedBin> ringsOf(std::span<const ComparedBin> bins, int count, double allSquares,
                                 int wellSampledRays) {
    double widest = 0;
    for (const ComparedBin& b : bins)
        if (b.judged && b.theta >= 0) widest = std::max(widest, b.theta);
    if (!(widest > 0) || count < 1) return {};
    const double width = widest / count;
    // The ring past the widest centre takes the bins whose centres lie beyond it.
    std::vector<ComparedBin> rings(static_cast<std::size_t>(count) + 2);
    std::vector<bool> used(rings.size(), false);
    for (const ComparedBin& b : bins) {
        if (!b.compared) continue;
        const std::size_t last = static_cast<std::size_t>(count) - 1;
        const std::size_t k =
            b.theta < 0        ? rings.size() - 1
            : b.theta > widest ? last + 1
                               : std::min(static_cast<std::size_t>(b.theta / width), last);
        ComparedBin& r = rings[k];
        r.measured += b.measured;
        r.target += b.target;
        r.omega += b.omega;
        r.squares += b.squares;
        r.measuredSquares += b.measuredSquares;
        used[k] = true;
    }
    std::vector<ComparedBin> kept;
    for (std::size_t k = 0; k < rings.size(); ++k) {
        if (!used[k]) continue;
        ComparedBin r = rings[k];
        r.theta = k + 1 == rings.size() ? -1 : (static_cast<double>(k) + 0.5) * width;
        r.variance = shareVariance(r.target, r.squares, allSquares);
        r.judged = r.squares > 0 && r.variance > 0 &&
                   r.target * r.target >= wellSampledRays * r.squares;
        kept.push_back(r);
    }
    return kept;
}

TestResult encircledFluxTest(std::span<const ComparedBin> rings, double allSquares,
                             double falseAlarm, int wellSampledRays) {
    TestResult test;
    double totalTarget = 0, totalSquares = 0;
    for (const ComparedBin& r : rings) {
        totalTarget += r.target;
        totalSquares += r.squares;
    }
    const auto wellSampled = [wellSampledRays](double share, double squares) {
        return squares > 0 && share * share >= wellSampledRays * squares;
    };
    double measured = 0, target = 0, squares = 0, measuredSquares = 0, largest = 0,
           largestVariance = 0;
    // The last point holds all the compared flux on both sides: no deviation to see.
    for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
        measured += rings[k].measured;
        target += rings[k].target;
        squares += rings[k].squares;
        measuredSquares += rings[k].measuredSquares;
        // The larger of what the target and the rays imply: a sum of few rays is skewed,
        // and an excess of them is no more unlikely than their own count says.
        // Each side's variance from its own Σw²: the target's within-sum is estimated from
        // its shares, and set against the measured total it can exceed it, which cancels the
        // variance to nothing near some angle and makes a small deviation look enormous.
        const double variance = std::max(shareVariance(target, squares, totalSquares),
                                         shareVariance(measured, measuredSquares, allSquares));
        // Near either end the sum is of a few rays, far from normal: a point is taken
        // where the flux within and beyond it both weigh as kWellSampledRays rays.
        if (!(variance > 0) || !wellSampled(target, squares) ||
            !wellSampled(totalTarget - target, totalSquares - squares))
            continue;
        ++test.bins;
        const double d = std::fabs(measured - target);
        test.value = std::max(test.value, d / std::sqrt(variance));
        if (d > largest) {
            largest = d;
            largestVariance = variance;
            test.worst = static_cast<int>(k);
        }
    }
    if (test.bins >= 1) {
        test.limit = normalQuantile(falseAlarm / (2.0 * test.bins));
        test.deviation = largest;
        test.estimate = {false, largest, 0, largestVariance};
    }
    return test;
}

TestResult outsideBeamTest(std::span<const ComparedBin> bins, double allSquares,
                           double falseAlarm) {
    TestResult test;
    double measured = 0, target = 0, squares = 0, measuredSquares = 0;
    int faint = 0;
    for (const ComparedBin& b : bins) {
        if (!b.faint || !b.compared) continue;
        ++faint;
        measured += b.measured;
        target += b.target;
        squares += b.squares;
        measuredSquares += b.measuredSquares;
    }
    const double variance = std::max(shareVariance(target, squares, allSquares),
                                     shareVariance(measured, measuredSquares, allSquares));
    if (faint == 0 || !(variance > 0)) return test;
    test.bins = faint;
    test.deviation = std::fabs(measured - target);
    test.value = test.deviation / std::sqrt(variance);
    test.limit = normalQuantile(falseAlarm / 2);
    test.estimate = {false, test.deviation, 0, variance};
    return test;
}

}  // namespace lumiva
