#pragma once
// The statistical tests that compare the rays with the target. Each takes the same bins
// (the shares of the flux that the rays and the target give each, with the sampling
// variance of the rays') and is one function returning a TestResult: the test's figure
// beside the largest value that passes it.

#include <span>
#include <vector>

namespace lumiva {

// One bin of a comparison: the rays' and the target's shares of the compared flux, the
// sampling variance of the rays' share, the solid angle the shares are spread over, and
// whether the bin is sampled well enough to be judged.
struct ComparedBin {
    double measured = 0, target = 0, variance = 0, omega = 0;
    bool judged = false;
    // Σw² / S² that the target expects (from the bin's own flux per ray) and that the rays
    // hold, with S the rays' compared flux; the bin's centre (radians; theta < 0 for the
    // domain outside a fitted grid); and whether the target is below 10⁻⁴ of its peak here.
    double squares = 0, measuredSquares = 0;
    double tx = 0, ty = 0, theta = 0;
    bool faint = false;
    bool compared = true;  // inside the domain and the profiles' range
};

// The variance of a share m = S_i / S of N independent rays' flux when the target's share
// t is right: (Σ_i w² (1 − 2t) + t² Σ w²) / S², with `squares` = Σ_i w² / S² and
// `allSquares` = Σ w² / S² over the compared bins.
double shareVariance(double t, double squares, double allSquares);

// A deviation in the tolerance's measure with its sampling noise. A mean square (the RMS
// measures) is estimated with the noise subtracted, D² = mean(d² − σ²), which correct sets
// give 0 on average, so that it may come out below 0; with d = δ + ε, ε normal of
// variance σ², Var(d² − σ²) = 2σ⁴ + 4σ²δ²: a part of the noise alone, ∝ 1/N² in N rays,
// and a part of the noise with the deviation, ∝ 1/N, estimated without bias by
// 4σ²(d² − σ²). A plain difference d (|ΔF|, |Δshare|) has a variance σ² ∝ 1/N.
struct DeviationEstimate {
    bool meanSquare = false;
    double estimate = 0;       // D² for a mean square, else |d|
    double noiseVariance = 0;  // the part of the estimate's variance ∝ 1/N² in fixed bins
    double crossVariance = 0;  // the part ∝ 1/N
    // How many times more bins the measure would take with more rays (the far-field map's
    // grid is sized to the rays): as long as the bins grow with the rays, each keeps its
    // noise and the noise's part falls as 1/N only. 1: the bins stay as they are.
    double binGrowth = 1;

    double variance() const { return noiseVariance + crossVariance; }
    // D: √max(0, D²) for a mean square, else |d|.
    double deviation() const;
    // One standard deviation of D: for a mean square √(D² + σ(D²)) − D, which is
    // σ(D²) / 2D for a deviation well above its noise and √σ(D²) for none.
    double uncertainty() const;
};

// Where a deviation stands against the tolerance T, at z standard deviations: beyond it
// (D² − T² > z σ(D²), or d − T > z σ), within it (the same below), or not to be told from it.
enum class Standing { Within, Undecided, Beyond };
Standing standing(const DeviationEstimate& e, double tolerance, double z);

// How many times the rays would let the estimate, staying as it is, be told from the
// tolerance at z standard deviations, the variance's parts falling as 1/N² (1/N while the
// bins grow) and 1/N: 1 or less when it already is, infinite when it equals the tolerance.
double raysFactorToDecide(const DeviationEstimate& e, double tolerance, double z);

struct TestResult {
    int bins = 0;      // the bins the figure is taken over
    double value = 0;  // the figure; 0 when too few bins leave it undefined
    double limit = 0;  // the largest value that passes
    // A figure with the sampling noise taken out has it here with the noise left in.
    double withNoise = 0;
    // The deviation in the tolerance's measure, and the bin where it is largest (-1: none).
    double deviation = 0;
    int worst = -1;
    DeviationEstimate estimate = {};  // of `deviation`, with its noise
};

// The upper quantile of a standard normal variable exceeded with probability `p`.
double normalQuantile(double p);

// The value χ² with `dof` degrees of freedom exceeds with probability `p`
// (Wilson–Hilferty's cube-root approximation, within 1 % of the tail for dof ≥ 3).
double chiSquareQuantile(double dof, double p);

// Reduced χ² = Σ (m − t)² / v over the n judged bins, divided by n: v is the variance of
// the share under the target, normalisation included, so each term has mean 1. The
// shares sum to 1, which leaves n − 1 degrees of freedom: within sampling noise up to the
// quantile of χ² with n − 1 degrees of freedom exceeded with probability `falseAlarm`,
// over n − 1. Defined from two bins up.
TestResult chiSquareTest(std::span<const ComparedBin> bins, double falseAlarm);

// The RMS deviation, relative to the target's `peak` of share per solid angle:
// √(max(0, mean((I_m − I_t)² − v / Ω²))) / peak, the mean over solid angle, over the judged
// bins where the rays or the target reach 5 % of the peak, so that dark bins do not dilute
// it; within up to `tolerance`. Defined from one such bin up. `estimate`: the mean square
// D² = mean((I_m − I_t)² − v / Ω²) / peak² itself, with its variance
// Σ (Ω_i / ΣΩ)² (2σ_i⁴ + 4σ_i²(d_i² − σ_i²)), σ_i² = v / (Ω peak)², d_i the bin's (I_m − I_t) /
// peak; the second part at least 0.
TestResult rmsDeviationTest(std::span<const ComparedBin> bins, double peak, double tolerance);

// The bins gathered into `count` rings of equal width in polar angle, from 0 to the judged
// bins' widest centre, and the domain outside a fitted grid as one ring more; a ring is
// judged where it expects kWellSampledRays rays' worth of flux or more, and its `theta` is
// its middle. Rings without compared bins are left out.
std::vector<ComparedBin> ringsOf(std::span<const ComparedBin> bins, int count,
                                 double allSquares, int wellSampledRays);

// The encircled flux F(θ), the rays' and the target's, after each ring: the largest
// |ΔF| / σ beside the two-sided normal limit of probability falseAlarm / K over the K
// points (those where the flux within and beyond both weigh as wellSampledRays rays),
// σ the larger of what the target and what the rays imply;
// `deviation`: the largest |ΔF|, after ring `worst`.
TestResult encircledFluxTest(std::span<const ComparedBin> rings, double allSquares,
                             double falseAlarm, int wellSampledRays);

// The share of the flux in the faint bins (the target below 10⁻⁴ of its peak): |Δshare| / σ
// beside the two-sided normal limit, with σ the larger of what the target and what the
// rays there imply (a few stray rays where the target expects none are no deviation);
// `deviation`: |Δshare|. Undefined (no bins) when neither puts flux there.
TestResult outsideBeamTest(std::span<const ComparedBin> bins, double allSquares,
                           double falseAlarm);

}  // namespace lumiva
