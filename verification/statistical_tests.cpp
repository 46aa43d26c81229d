#include "verification/statistical_tests.h"

#include <algorithm>
#include <cmath>

namespace lumiva {

namespace {

// The RMS deviation is taken over the bright part: bins of at least this share of the peak.
constexpr double kBright = 0.05;

}  // namespace

TestResult chiSquareTest(std::span<const ComparedBin> bins) {
    TestResult test;
    double chi = 0;
    for (const ComparedBin& b : bins) {
        if (!b.judged) continue;
        ++test.bins;
        const double deviation = b.measured - b.target;
        chi += deviation * deviation / b.variance;
    }
    const int degreesOfFreedom = test.bins - 1;
    if (degreesOfFreedom >= 1) {
        const double dof = degreesOfFreedom;
        test.value = chi / dof;
        test.limit = 1 + 5 * std::sqrt(2 / dof);
    }
    return test;
}

TestResult rmsDeviationTest(std::span<const ComparedBin> bins, double peak, double tolerance) {
    TestResult test;
    double squares = 0, excess = 0;
    for (const ComparedBin& b : bins) {
        if (!b.judged) continue;
        const double measured = b.measured / b.omega, expected = b.target / b.omega;
        if (std::max(measured, expected) < kBright * peak) continue;
        ++test.bins;
        const double d = (measured - expected) / peak;
        squares += d * d;
        excess += d * d - b.variance / (b.omega * b.omega * peak * peak);
    }
    if (test.bins >= 1) {
        test.value = std::sqrt(std::max(0.0, excess / test.bins));
        test.withNoise = std::sqrt(squares / test.bins);
        test.limit = tolerance;
    }
    return test;
}

}  // namespace lumiva
