#pragma once
// The statistical tests that compare the rays with the target. Each takes the same bins
// (the shares of the flux that the rays and the target give each, with the sampling
// variance of the rays') and is one function returning a TestResult: the test's figure
// beside the largest value that passes it.

#include <span>

namespace lumiva {

// One bin of a comparison: the rays' and the target's shares of the compared flux, the
// sampling variance of the rays' share, the solid angle the shares are spread over, and
// whether the bin is sampled well enough to be judged.
struct ComparedBin {
    double measured = 0, target = 0, variance = 0, omega = 0;
    bool judged = false;
};

struct TestResult {
    int bins = 0;      // the bins the figure is taken over
    double value = 0;  // the figure; 0 when too few bins leave it undefined
    double limit = 0;  // the largest value that passes
    // A figure with the sampling noise taken out has it here with the noise left in.
    double withNoise = 0;
};

// Reduced χ² = Σ (m − t)² / v over the n judged bins, divided by n − 1; within sampling
// noise up to 1 + 5 √(2 / (n − 1)). Defined from two bins up.
TestResult chiSquareTest(std::span<const ComparedBin> bins);

// The RMS deviation, relative to the target's `peak` of share per solid angle:
// √(max(0, mean((I_m − I_t)² − v / Ω²))) / peak over the judged bins where the rays or the
// target reach 5 % of the peak, so that dark bins do not dilute it; within up to
// `tolerance`. Defined from one such bin up.
TestResult rmsDeviationTest(std::span<const ComparedBin> bins, double peak, double tolerance);

}  // namespace lumiva
