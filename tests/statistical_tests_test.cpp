// The far field's statistical tests on bins whose figures are worked out by hand: which
// bins each test takes, its figure and its limit, and when it has too few bins to say.
#include "verification/statistical_tests.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace lumiva {
namespace {

struct TestCase {
    const char* name;
    std::vector<ComparedBin> bins;
    double peak;  // of share per solid angle
    TestResult chiSquare, rms;
};

void PrintTo(const TestCase& c, std::ostream* out) { *out << c.name; }

// Two bins 0.1 off a half share each, with a variance of 0.0025: χ² = 2 × 0.01 / 0.0025 over
// two bins; (I_m − I_t) / P = ±0.2, of whose square the noise takes
// 0.0025 / 0.5² = 0.01.
const ComparedBin kHigh{0.6, 0.5, 0.0025, 1, true};
const ComparedBin kLow{0.4, 0.5, 0.0025, 1, true};
// The test's limit over n bins: the quantile of χ² with n − 1 degrees of freedom
// exceeded once in a thousand, over n − 1 (the quantiles are checked below).
constexpr double kFalseAlarm = 1e-3;
double limitOf(int bins) { return chiSquareQuantile(bins - 1, kFalseAlarm) / (bins - 1); }
const double kLimitOfOne = limitOf(2);

const TestCase kCases[] = {
    {"agreement",
     {{0.3, 0.3, 0.01, 1, true}, {0.3, 0.3, 0.01, 1, true}, {0.4, 0.4, 0.01, 1, true}},
     0.4,
     {3, 0, limitOf(3), 0},
     {3, 0, 0.02, 0}},
    {"two bins apart", {kHigh, kLow}, 0.5, {2, 4, kLimitOfOne, 0}, {2, std::sqrt(0.03), 0.02, 0.2}},
    // An unjudged bin counts nowhere; a judged one under 5 % of the peak counts in χ²
    // ((0.001)² / 1e-6 = 1 more, over 3 bins) but not in the RMS.
    {"unjudged and dim bins",
     {kHigh, {0.9, 0.1, 0.0025, 1, false}, {0.001, 0.002, 1e-6, 1, true}, kLow},
     0.5,
     {3, 3, limitOf(3), 0},
     {2, std::sqrt(0.03), 0.02, 0.2}},
    // The same shares over 2 sr each, against a peak of half the share per sr.
    {"bins of two steradians",
     {{0.6, 0.5, 0.0025, 2, true}, {0.4, 0.5, 0.0025, 2, true}},
     0.25,
     {2, 4, kLimitOfOne, 0},
     {2, std::sqrt(0.03), 0.02, 0.2}},
    // One bin leaves χ² no degree of freedom; the RMS is defined from one bright bin.
    {"one bin", {kHigh}, 0.5, {1, 0, 0, 0}, {1, std::sqrt(0.03), 0.02, 0.2}},
    {"no judged bin", {{0.6, 0.5, 0.0025, 1, false}}, 0.5, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

class StatisticalTest : public ::testing::TestWithParam<TestCase> {};

void expectResult(const TestResult& got, const TestResult& expected) {
    EXPECT_EQ(got.bins, expected.bins);
    EXPECT_NEAR(got.value, expected.value, 1e-12);
    EXPECT_NEAR(got.limit, expected.limit, 1e-12);
    EXPECT_NEAR(got.withNoise, expected.withNoise, 1e-12);
}

TEST_P(StatisticalTest, ChiSquare) {
    const TestCase& c = GetParam();
    expectResult(chiSquareTest(c.bins, kFalseAlarm), c.chiSquare);
}

TEST_P(StatisticalTest, RmsDeviation) {
    const TestCase& c = GetParam();
    expectResult(rmsDeviationTest(c.bins, c.peak, 0.02), c.rms);
}

INSTANTIATE_TEST_SUITE_P(Bins, StatisticalTest, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// The limits against tabled quantiles: the normal's, and χ²'s (exact for even degrees of
// freedom: e^(−x/2) Σ_{j<k} (x/2)^j / j! for 2k of them).
TEST(Quantiles, MatchTheirTables) {
    EXPECT_NEAR(normalQuantile(1e-3), 3.090232, 1e-6);
    EXPECT_NEAR(normalQuantile(2.5e-4), 3.480756, 1e-6);
    EXPECT_NEAR(normalQuantile(0.5), 0, 1e-12);
    struct Case {
        double dof, p, quantile;
    } cases[] = {{4, 1e-3, 18.4668}, {10, 1e-3, 29.5883}, {100, 2.5e-4, 156.7524},
                 {1000, 1e-3, 1143.9171}, {1000, 2.5e-4, 1163.1164}};
    for (const Case& c : cases)
        EXPECT_NEAR(chiSquareQuantile(c.dof, c.p), c.quantile, 0.015 * c.quantile) << c.dof;
}

// The variance of a bin's share of N equal rays of flux 1/N, against the binomial's
// t(1 − t)/N: the bin's own Σw² (t/N), and all of it (1/N), with the normalisation.
TEST(ShareVariance, IsTheBinomialsForEqualRays) {
    for (const double t : {0.0, 0.01, 0.3, 0.5, 0.9}) {
        const double n = 1000;
        EXPECT_NEAR(shareVariance(t, t / n, 1 / n), t * (1 - t) / n, 1e-15) << t;
    }
}

// Rings gather the bins by their centres' polar angle; the encircled flux finds the
// largest |ΔF| and where; the flux outside the beam, its |Δshare|.
TEST(PolarAngleTests, FindTheDeviationAndWhereItIs) {
    // Four bins of 1000 equal rays' flux at θ = 0.05, 0.15, 0.25, 0.35 rad; 5 % of the
    // flux moved out of the first, 3 % into the second, 2 % into the last, where the
    // target is faint.
    const double n = 1000;
    const double target[] = {0.5, 0.3, 0.2, 0.0001};
    const double measured[] = {0.45, 0.33, 0.2, 0.02};
    std::vector<ComparedBin> bins;
    for (int i = 0; i < 4; ++i) {
        ComparedBin b;
        b.measured = measured[i];
        b.target = target[i];
        b.omega = 1;
        b.squares = target[i] / n;
        b.measuredSquares = measured[i] / n;
        b.variance = shareVariance(b.target, b.squares, 1 / n);
        b.theta = b.ty = 0.05 + 0.1 * i;
        b.judged = i < 3;
        b.faint = i == 3;
        bins.push_back(b);
    }
    const std::vector<ComparedBin> rings = ringsOf(bins, 3, 1 / n, 20);
    // Three rings up to the widest judged centre (0.25 rad), one beyond it.
    ASSERT_EQ(rings.size(), 4u);
    EXPECT_NEAR(rings[0].theta, 0.25 / 6, 1e-12);
    EXPECT_NEAR(rings[3].measured, 0.02, 1e-12);
    EXPECT_FALSE(rings[3].judged);  // 0.1 expected rays

    const TestResult encircled = encircledFluxTest(rings, 1 / n, kFalseAlarm, 20);
    // The point before the faint ring leaves 0.1 expected rays beyond it: not taken.
    EXPECT_EQ(encircled.bins, 2);
    EXPECT_NEAR(encircled.deviation, 0.05, 1e-12);
    EXPECT_EQ(encircled.worst, 0);
    // ΔF = 0.05 over σ = √(0.5 · 0.5 · Σw²), binomial, with the target's own Σw² (its
    // shares add up to 1.0001 here).
    EXPECT_NEAR(encircled.value, 0.05 / std::sqrt(0.25 * 1.0001 / n), 1e-9);
    EXPECT_NEAR(encircled.limit, normalQuantile(kFalseAlarm / 4), 1e-12);

    const TestResult outside = outsideBeamTest(bins, 1 / n, kFalseAlarm);
    EXPECT_EQ(outside.bins, 1);
    EXPECT_NEAR(outside.deviation, 0.0199, 1e-12);
    // σ from the rays there (20 of them), as the target expects almost none.
    EXPECT_NEAR(outside.value, 0.0199 / std::sqrt(0.02 * (1 - 0.02) / n), 1e-9);
    EXPECT_NEAR(outside.limit, normalQuantile(kFalseAlarm / 2), 1e-12);

    // Each a plain difference, its variance at the point of the largest |ΔF| and over the
    // faint bins.
    EXPECT_FALSE(encircled.estimate.meanSquare);
    EXPECT_NEAR(encircled.estimate.estimate, 0.05, 1e-12);
    EXPECT_NEAR(encircled.estimate.variance(), 0.25 * 1.0001 / n, 1e-12);
    EXPECT_NEAR(outside.estimate.uncertainty(), std::sqrt(0.02 * (1 - 0.02) / n), 1e-12);
}

// The mean square with the noise taken out and its variance, by hand. Two bins 0.2 of the
// peak apart (d² = 0.04, σ² = 0.0025 / 0.5² = 0.01, each of weight ½): D² = 0.03; the
// noise's part of the variance Σ (½)² 2σ⁴ = 1e-4, the deviation's Σ (½)² 4σ²(d² − σ²) =
// 6e-4. Two that agree exactly: D² = −σ² (the noise taken out of no deviation), the
// deviation's part below 0, so none.
TEST(MeanSquareDeviation, IsEstimatedWithItsVariance) {
    struct Case {
        const char* name;
        std::vector<ComparedBin> bins;
        double meanSquare, noise, cross, deviation, uncertainty;
    } cases[] = {
        {"two bins apart", {kHigh, kLow}, 0.03, 1e-4, 6e-4, std::sqrt(0.03),
         std::sqrt(0.03 + std::sqrt(7e-4)) - std::sqrt(0.03)},
        {"agreement",
         {{0.5, 0.5, 0.0025, 1, true}, {0.5, 0.5, 0.0025, 1, true}},
         -0.01, 1e-4, 0, 0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviationEstimate e = rmsDeviationTest(c.bins, 0.5, 0.02).estimate;
        EXPECT_TRUE(e.meanSquare);
        EXPECT_NEAR(e.estimate, c.meanSquare, 1e-15);
        EXPECT_NEAR(e.noiseVariance, c.noise, 1e-15);
        EXPECT_NEAR(e.crossVariance, c.cross, 1e-15);
        EXPECT_NEAR(e.deviation(), c.deviation, 1e-12);
        EXPECT_NEAR(e.uncertainty(), c.uncertainty, 1e-12);
    }
}

// Beyond or within the tolerance T = 0.02 only by more than z = 3 standard deviations; and
// the rays that would tell, by hand. A mean square against T² = 4e-4 with σ(D²) = 1e-4:
// beyond from 7e-4 up, within from 1e-4 down. The rays: |D² − T²| / z = 1e-4 / 3 must reach
// σ(D²), which falls as 1/k with the noise's part alone (k = 3) and as 1/√k with the
// deviation's alone (k = 9), both of fixed bins. A plain difference |d| = 0.024 ± 0.004 with z = 2: 4 times
// the rays halve σ to 0.002.
TEST(MeanSquareDeviation, StandsAgainstTheToleranceBeyondItsNoise) {
    struct Case {
        DeviationEstimate estimate;
        double z;
        Standing standing;
        double raysFactor;
    } cases[] = {
        {{true, 7.01e-4, 1e-8, 0}, 3, Standing::Beyond, 1e-4 / (3.01e-4 / 3)},
        {{true, 5e-4, 1e-8, 0}, 3, Standing::Undecided, 3},
        {{true, 5e-4, 0, 1e-8}, 3, Standing::Undecided, 9},
        {{true, 0.99e-4, 0, 1e-8}, 3, Standing::Within, 1e-8 / (3.01e-4 * 3.01e-4 / 9)},
        {{true, -2e-4, 1e-8, 0}, 3, Standing::Within, 1e-4 / (6e-4 / 3)},
        {{false, 0.024, 0, 1.6e-5}, 2, Standing::Undecided, 4},
        {{false, 0.029, 0, 1.6e-5}, 2, Standing::Beyond, (2 * 0.004 / 0.009) * (2 * 0.004 / 0.009)},
        // Bins that grow with the rays keep their noise: that part falls as 1/k while
        // they grow, 4 times (k = 6 of A · 4 / k² = (1e-4 / 3)²) or 16 (k = 9).
        {{true, 5e-4, 1e-8, 0, 4}, 3, Standing::Undecided, 6},
        {{true, 5e-4, 1e-8, 0, 16}, 3, Standing::Undecided, 9},
        {{true, 4e-4, 1e-8, 0}, 3, Standing::Undecided, std::numeric_limits<double>::infinity()},
        {{true, std::nan(""), 1e-8, 0}, 3, Standing::Undecided, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.estimate.estimate << " ± " << c.estimate.variance());
        EXPECT_EQ(standing(c.estimate, 0.02, c.z), c.standing);
        const double factor = raysFactorToDecide(c.estimate, 0.02, c.z);
        if (std::isnan(c.raysFactor) || std::isinf(c.raysFactor))
            EXPECT_TRUE(std::isinf(factor)) << factor;
        else
            EXPECT_NEAR(factor, c.raysFactor, 1e-9 * c.raysFactor);
    }
}

}  // namespace
}  // namespace lumiva
