// The far field's statistical tests on bins whose figures are worked out by hand: which
// bins each test takes, its figure and its limit, and when it has too few bins to say.
#include "verification/statistical_tests.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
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
// one degree of freedom; (I_m − I_t) / P = ±0.2, of whose square the noise takes
// 0.0025 / 0.5² = 0.01.
const ComparedBin kHigh{0.6, 0.5, 0.0025, 1, true};
const ComparedBin kLow{0.4, 0.5, 0.0025, 1, true};
const double kLimitOfOne = 1 + 5 * std::sqrt(2.0);

const TestCase kCases[] = {
    {"agreement",
     {{0.3, 0.3, 0.01, 1, true}, {0.3, 0.3, 0.01, 1, true}, {0.4, 0.4, 0.01, 1, true}},
     0.4,
     {3, 0, 6, 0},
     {3, 0, 0.02, 0}},
    {"two bins apart", {kHigh, kLow}, 0.5, {2, 8, kLimitOfOne, 0}, {2, std::sqrt(0.03), 0.02, 0.2}},
    // An unjudged bin counts nowhere; a judged one under 5 % of the peak counts in χ²
    // ((0.001)² / 1e-6 = 1 more) but not in the RMS.
    {"unjudged and dim bins",
     {kHigh, {0.9, 0.1, 0.0025, 1, false}, {0.001, 0.002, 1e-6, 1, true}, kLow},
     0.5,
     {3, 4.5, 6, 0},
     {2, std::sqrt(0.03), 0.02, 0.2}},
    // The same shares over 2 sr each, against a peak of half the share per sr.
    {"bins of two steradians",
     {{0.6, 0.5, 0.0025, 2, true}, {0.4, 0.5, 0.0025, 2, true}},
     0.25,
     {2, 8, kLimitOfOne, 0},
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
    expectResult(chiSquareTest(c.bins), c.chiSquare);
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

}  // namespace
}  // namespace lumiva
