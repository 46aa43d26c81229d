// The far field's verdict on sets drawn from the definitions (tests/drawn_sets.h), not by
// lumiva-gen: correct sets give a reduced χ² of 1 within its noise and pass; sets that
// deviate in ways an optical engineer would want to see are never a plain PASS, and are
// a MISMATCH when only the sampling noise is allowed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "settings/source_tables.h"
#include "drawn_sets.h"
#include "verification/check_target.h"
#include "verification/ray_check.h"

namespace lumiva {
namespace {

using test::DrawnSource;

std::string explain(const CheckResult& r) {
    std::string text = std::string(verdictHeadline(r.verdict)) + ": " + r.verdictReason;
    if (r.comparison)
        for (const FarFieldTest& t : r.comparison->tests)
            text += "\n  " + t.name + " " + std::to_string(t.significance) + " / " +
                    std::to_string(t.limit) + ", " + t.measure + " " + std::to_string(t.deviation);
    return text;
}

CheckResult checkDrawn(const DrawnSource& source, std::int64_t rays, std::uint64_t seed,
                       const CheckOptions& options = {}) {
    const CheckTarget target = targetOf(loadedRunParameters(test::entriesOf(source), '.'));
    return checkRays(test::drawRays(source, rays, seed), &target, options);
}

struct CorrectSource {
    const char* name;
    DrawnSource source;
};

void PrintTo(const CorrectSource& c, std::ostream* out) { *out << c.name; }

const CorrectSource kCorrect[] = {
    {"LambertianEqualFlux", {}},
    {"LambertianWeighted", {.weighted = true}},
    {"Gaussian", {.type = AngularType::Gaussian}},
};

class CorrectSets : public testing::TestWithParam<CorrectSource> {};

// The reduced χ² of a correct set has mean 1 and a spread of about √(2 / dof): over 20
// sets, their mean lies within 4 of its own standard deviations of 1. An overestimated
// variance (Σw² of the bin's own rays, or the larger of two estimates) sits far below.
TEST_P(CorrectSets, GiveAReducedChiSquareOfOneWithinItsNoise) {
    constexpr int kSets = 20;
    double sum = 0, dof = 0;
    for (int i = 0; i < kSets; ++i) {
        const CheckResult r = checkDrawn(GetParam().source, 100000, 1000 + i);
        ASSERT_TRUE(r.comparison && r.comparison->comparable) << explain(r);
        sum += r.comparison->reducedChiSquare;
        dof += r.comparison->degreesOfFreedom;
    }
    const double mean = sum / kSets, spread = std::sqrt(2 / (dof / kSets) / kSets);
    EXPECT_NEAR(mean, 1, 4 * spread);
}

// Within the noise even when nothing but the noise is allowed.
TEST_P(CorrectSets, PassStrictly) {
    for (std::uint64_t seed : {1, 2, 3}) {
        CheckOptions strict;
        strict.strict = true;
        const CheckResult r = checkDrawn(GetParam().source, 1000000, seed, strict);
        EXPECT_EQ(r.verdict, Verdict::Pass) << explain(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawn, CorrectSets, testing::ValuesIn(kCorrect),
                         [](const auto& info) { return std::string(info.param.name); });

struct Deviation {
    const char* name;
    DrawnSource source;  // the target is its definition without the deviation
    const char* test;    // a test that must find it
};

void PrintTo(const Deviation& d, std::ostream* out) { *out << d.name; }

const Deviation kDeviations[] = {
    {"GaussianTwoPercentWider", {.type = AngularType::Gaussian, .widen = 1.02}, "rings"},
    {"GaussianTiltedOneDegree", {.type = AngularType::Gaussian, .tiltDegrees = 1}, "far-field map"},
    {"GaussianWithTwoPercentHalo",
     {.type = AngularType::Gaussian, .halo = 0.02},
     "flux outside the beam"},
    {"CosinePowerOnePointOneForLambertian", {.exponent = 1.1}, "rings"},
};

class DeviatingSets : public testing::TestWithParam<Deviation> {};

TEST_P(DeviatingSets, AreNeverAPlainPassAndAMismatchWhenStrict) {
    const Deviation& d = GetParam();
    const CheckResult r = checkDrawn(d.source, 1000000, 5);
    EXPECT_NE(r.verdict, Verdict::Pass) << explain(r);
    ASSERT_TRUE(r.comparison);
    bool found = false;
    for (const FarFieldTest& t : r.comparison->tests) found = found || (t.name == d.test && t.significant);
    EXPECT_TRUE(found) << d.test << " does not see it: " << explain(r);
    // What was found is said: the test and its figure.
    if (r.verdict == Verdict::PassWithDeviation) {
        EXPECT_NE(r.verdictReason.find(d.test), std::string::npos) << r.verdictReason;
    }

    for (const bool strict : {true, false}) {
        CheckOptions options;
        options.strict = strict;
        options.tolerance = strict ? 0.02 : 0;  // --strict, or --tolerance 0
        const CheckResult noiseOnly = checkDrawn(d.source, 1000000, 5, options);
        EXPECT_EQ(noiseOnly.verdict, Verdict::Mismatch) << explain(noiseOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawn, DeviatingSets, testing::ValuesIn(kDeviations),
                         [](const auto& info) { return std::string(info.param.name); });

// A deviation within the tolerance passes with it said; beyond it, a mismatch: the
// tolerance bounds what the test measures (here the encircled flux's largest |ΔF|, which
// a 2 % halo moves by about 2 %).
TEST(Tolerance, BoundsTheDeviationEachTestMeasures) {
    const DrawnSource halo{.type = AngularType::Gaussian, .halo = 0.02};
    struct Case {
        double tolerance;
        Verdict verdict;
    } cases[] = {{0.1, Verdict::PassWithDeviation}, {0.005, Verdict::Mismatch}};
    for (const Case& c : cases) {
        CheckOptions options;
        options.tolerance = c.tolerance;
        const CheckResult r = checkDrawn(halo, 1000000, 9, options);
        EXPECT_EQ(r.verdict, c.verdict) << c.tolerance << ": " << explain(r);
    }
}

// A 10° Gaussian drawn as weighted rays: directions uniform over the 0.9 cap, each with the
// intensity as its flux. 10⁵ of them weigh as about 2,700 rays of equal flux, so few that
// noise alone carries the RMS over the peak beyond the tolerance 0.02 in about one set of
// five: what must not decide a verdict.
const DrawnSource kWeightedGaussian{.type = AngularType::Gaussian, .weighted = true};

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

double spread(const std::vector<double>& values) {
    const double m = mean(values);
    double sum = 0;
    for (const double v : values) sum += (v - m) * (v - m);
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// D² with the noise taken out is 0 on average for correct sets: over 200 sets its mean lies
// within 3 standard errors (the sets' own spread over √200) of 0, where the RMS before
// (√max(0, D²)) is biased upward by construction. The spread of D² over the sets is the
// noise's part of the uncertainty the check states, 2σ⁴ a bin, within 15 % (3 standard
// errors of a spread from 200 sets). And no correct set is a MISMATCH.
TEST(CorrectWeightedGaussianSets, HaveAMeanSquareDeviationOfZeroWithinItsError) {
    constexpr int kSets = 200;
    // The far-field map's and the rings' D², and the noise's part of their variance.
    std::vector<double> squares[2], noise[2];
    int beyondByNoise = 0;
    for (int i = 0; i < kSets; ++i) {
        const CheckResult r = checkDrawn(kWeightedGaussian, 100000, 20000 + i);
        ASSERT_TRUE(r.comparison && r.comparison->comparable) << explain(r);
        EXPECT_NE(r.verdict, Verdict::Mismatch) << explain(r);
        const FarFieldComparison& c = *r.comparison;
        ASSERT_GE(c.tests.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const DeviationEstimate& e = c.tests[static_cast<std::size_t>(k)].estimate;
            ASSERT_TRUE(e.meanSquare);
            squares[k].push_back(e.estimate);
            noise[k].push_back(e.noiseVariance);
        }
        EXPECT_DOUBLE_EQ(c.meanSquare, squares[0].back());
        if (c.rmsDeviation > r.tolerance) ++beyondByNoise;
    }
    // The regime the test is for: noise alone beyond the tolerance in many sets.
    EXPECT_GT(beyondByNoise, kSets / 20);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "far-field map" : "rings");
        const double sd = spread(squares[k]);
        EXPECT_NEAR(mean(squares[k]), 0, 3 * sd / std::sqrt(kSets));
        EXPECT_NEAR(std::sqrt(mean(noise[k])) / sd, 1, 0.15);
    }
}

// The RMS over the peak of a Gaussian w times wider than the target, over the directions
// where either reaches 5 % of the target's peak, by the formula: with u = θ² / (2s²) the
// target is e^−u of its peak and the wider one e^(−u/a) / a, a = w²; a narrow beam's solid
// angle is the plane of (θx, θy), whose area grows as u. The midpoint rule over u.
double widerGaussianRms(double w) {
    const double a = w * w;
    const double reach = std::max(std::log(20.0), a * std::log(20 / a));
    constexpr int kSteps = 20000;
    double sum = 0;
    for (int i = 0; i < kSteps; ++i) {
        const double u = (i + 0.5) * reach / kSteps;
        const double d = std::exp(-u) - std::exp(-u / a) / a;
        sum += d * d;
    }
    return std::sqrt(sum / kSteps);
}

// A deviation of 1.5 times the tolerance, an RMS over the peak of 0.03, is a MISMATCH at
// 10⁶ rays, equal or weighted, measured within its noise (and 0.002 for the bins' size).
// The equal rays' far-field map puts its D² beyond T²; the weighted ones weigh as 27,000
// equal rays, whose D² the noise leaves undecided, and their encircled flux finds it.
TEST(Tolerance, OneAndAHalfTimesItIsAMismatchAtAMillionRays) {
    // The width that gives 0.03, by bisection (the RMS grows with the width).
    double low = 1, high = 1.5;
    for (int i = 0; i < 60; ++i) (widerGaussianRms(0.5 * (low + high)) < 0.03 ? low : high) = 0.5 * (low + high);
    const double widen = 0.5 * (low + high);
    for (const bool weighted : {false, true}) {
        SCOPED_TRACE(weighted ? "weighted" : "equal flux");
        const DrawnSource source{
            .type = AngularType::Gaussian, .weighted = weighted, .widen = widen};
        const CheckResult r = checkDrawn(source, 1000000, 11);
        ASSERT_TRUE(r.comparison && !r.comparison->tests.empty()) << explain(r);
        const FarFieldTest& map = r.comparison->tests.front();
        EXPECT_NEAR(map.deviation, 0.03, 3 * map.estimate.uncertainty() + 0.002) << explain(r);
        EXPECT_TRUE(map.significant) << explain(r);
        EXPECT_EQ(map.standing, weighted ? Standing::Undecided : Standing::Beyond) << explain(r);
        EXPECT_EQ(r.verdict, Verdict::Mismatch) << explain(r);
    }
}

// A beam tilted by 1°, an RMS over the peak of about three times the tolerance, in 20,000
// weighted rays (about 540 of equal flux): the noise of its RMS is as large as the
// tolerance. That RMS, read as it is, falls within the tolerance in some sets, which were a
// PASS WITH DEVIATION; none is now: a deviation the tests see that its noise cannot tell
// from the tolerance is DEVIATION, MORE RAYS NEEDED, which does not pass, and says about how
// many rays would decide.
TEST(Tolerance, ALargeDeviationInFewRaysIsNoPassWithDeviation) {
    DrawnSource tilted = kWeightedGaussian;
    tilted.tiltDegrees = 1;
    int wouldHavePassed = 0, undecided = 0;
    for (std::uint64_t seed = 700; seed < 720; ++seed) {
        const CheckResult r = checkDrawn(tilted, 20000, seed);
        ASSERT_TRUE(r.comparison) << explain(r);
        bool seen = false, allWithin = true;
        for (const FarFieldTest& t : r.comparison->tests)
            if (t.significant) seen = true, allWithin = allWithin && t.deviation <= r.tolerance;
        if (seen && allWithin) ++wouldHavePassed;
        EXPECT_NE(r.verdict, Verdict::PassWithDeviation) << explain(r);
        EXPECT_FALSE(passed(r.verdict) && seen) << explain(r);
        if (r.verdict == Verdict::Undecided) {
            ++undecided;
            EXPECT_NE(r.verdictReason.find("but the noise cannot tell whether within the "
                                           "tolerance 0.02: far-field map: RMS over the peak "),
                      std::string::npos)
                << r.verdictReason;
            EXPECT_NE(r.verdictReason.find(" rays would decide (the set has 20000)"),
                      std::string::npos)
                << r.verdictReason;
        }
    }
    EXPECT_GT(wouldHavePassed, 0);  // what the test is for
    EXPECT_GT(undecided, 0);
}

}  // namespace
}  // namespace lumiva
