// The far field's verdict on sets drawn from the definitions (tests/drawn_sets.h), not by
// lumiva-gen: correct sets give a reduced χ² of 1 within its noise and pass; sets that
// deviate in ways an optical engineer would want to see are never a plain PASS, and are
// a MISMATCH when only the sampling noise is allowed.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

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
    const CheckTarget target = targetOf(test::entriesOf(source), '.');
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

}  // namespace
}  // namespace lumiva
