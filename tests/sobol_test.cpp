#include "generation/sobol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumiva {
namespace {

constexpr float kTwoToMinus30 = 1.0f / 1073741824.0f;

std::uint32_t grayCode(std::int32_t n) {
    const auto u = static_cast<std::uint32_t>(n);
    return u ^ (u >> 1);
}

// The seed whose Gray code is g.
std::int32_t inverseGray(std::uint32_t g) {
    for (int shift = 1; shift < 32; shift *= 2) g ^= g >> shift;
    return static_cast<std::int32_t>(g);
}

// The low 30 bits of v in reverse order.
std::uint32_t reverse30(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int b = 0; b < 30; ++b) r |= ((v >> b) & 1u) << (29 - b);
    return r;
}

// Every test starts from the generator's program-start state, a state of its own.
class SobolTest : public ::testing::Test {
protected:
    std::vector<float> call(std::int32_t dim, std::int32_t& seed) {
        std::vector<float> point(static_cast<std::size_t>(dim));
        I4_SOBOL(dim, seed, point.data(), state_);
        return point;
    }
    // Back to the program-start state, as a fresh run's.
    void restart() { state_ = SobolState{}; }

    SobolState state_;

    // The numerator of dimension d's component for seed n as reached from seed 0: the
    // XOR of the scaled direction numbers of the columns set in n's Gray code.
    static std::int32_t grayAccum(std::int32_t d, std::int32_t n) {
        std::int32_t accum = 0;
        for (std::int32_t k = 1; k <= BIT_COUNT; ++k)
            if ((grayCode(n) >> (k - 1)) & 1u) accum ^= sobolDirection(d, k);
        return accum;
    }
    static std::vector<float> grayPoint(std::int32_t dim, std::int32_t n) {
        std::vector<float> point;
        for (std::int32_t d = 1; d <= dim; ++d)
            point.push_back(static_cast<float>(grayAccum(d, n)) * kTwoToMinus30);
        return point;
    }
};

TEST_F(SobolTest, ThreeDimensionsFromSeedZero) {
    const std::vector<std::vector<float>> expected = {{0, 0, 0},
                                                      {0.5, 0.5, 0.5},
                                                      {0.75, 0.25, 0.75},
                                                      {0.25, 0.75, 0.25},
                                                      {0.375, 0.375, 0.625},
                                                      {0.875, 0.875, 0.125},
                                                      {0.625, 0.125, 0.375},
                                                      {0.125, 0.625, 0.875}};
    std::int32_t seed = 0;
    for (const auto& point : expected) EXPECT_EQ(call(3, seed), point);
    EXPECT_EQ(seed, 8);
}

// From program start the first skip ahead begins at LAST_SEED 0 without the update of
// seed 0, so it lands half a unit off and later skips stay there; a restart does not.
TEST_F(SobolTest, FirstSkipAheadFromStartIsHalfShiftedAndARestartIsNot) {
    std::int32_t seed = 100;
    EXPECT_EQ(call(2, seed), (std::vector<float>{0.9140625f, 0.7578125f}));
    EXPECT_EQ(seed, 101);
    seed = 103;
    std::vector<float> shifted;
    for (std::int32_t d = 1; d <= 2; ++d)
        shifted.push_back(static_cast<float>(grayAccum(d, 103) ^ sobolDirection(d, 1)) *
                          kTwoToMinus30);
    EXPECT_EQ(call(2, seed), shifted);
    seed = 100;
    EXPECT_EQ(call(2, seed), (std::vector<float>{0.4140625f, 0.2578125f}));
    EXPECT_EQ(seed, 101);
    EXPECT_EQ(call(2, seed), grayPoint(2, 101));  // and the sequence goes on from there
}

TEST_F(SobolTest, SeedOneFirstAndNegativeSeedsGiveTheOrigin) {
    struct Case {
        const char* name;
        int calls_before;  // successive calls from seed 0 before the one tested
        std::int32_t seed;
        std::int32_t seed_after;
        bool then_as_from_zero;  // seed 1 first skips the update of seed 0
    };
    const Case cases[] = {
        {"seed 1 from program start", 0, 1, 2, false},
        {"negative from program start", 0, -7, 1, true},
        {"most negative", 0, INT32_MIN, 1, true},
        {"negative after 20 points", 20, -1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        std::int32_t seed = 0;
        for (int i = 0; i < c.calls_before; ++i) call(2, seed);
        seed = c.seed;
        EXPECT_EQ(call(2, seed), (std::vector<float>{0, 0}));
        EXPECT_EQ(seed, c.seed_after);
        if (c.then_as_from_zero) {
            EXPECT_EQ(call(2, seed), grayPoint(2, 1));
        }
    }
}

TEST_F(SobolTest, ARepeatedSeedRestartsAndRepeatsThePoint) {
    std::int32_t seed = 0;
    std::vector<float> last;
    for (int i = 0; i < 37; ++i) last = call(2, seed);
    std::int32_t again = seed - 1;
    EXPECT_EQ(call(2, again), last);
    EXPECT_EQ(again, 37);
    EXPECT_EQ(call(2, again), grayPoint(2, 37));
}

// The closed form does not depend on the generator's path: successive calls, skips
// ahead and restarts must all land on it.
TEST_F(SobolTest, PointsFollowTheGrayCodeOfTheSeed) {
    std::int32_t seed = 0;
    call(5, seed);
    for (std::int32_t n = 1; n < 5000; ++n) {
        const std::vector<float> point = call(5, seed);
        ASSERT_EQ(point, grayPoint(5, n)) << "seed " << n;
        // Dimension 1 is the Gray code read backwards as a binary fraction.
        ASSERT_EQ(point[0], static_cast<float>(reverse30(grayCode(n))) * kTwoToMinus30) << n;
    }
    for (std::int32_t n : {7000, 123456, 999, 1, 4096, 4096}) {  // skips and restarts
        seed = n;
        ASSERT_EQ(call(5, seed), grayPoint(5, n)) << "seed " << n;
    }
}

// A dimension read by seed alone gives the very coordinate the running generator does,
// in every one of the forty dimensions, for seeds reached in order and by jumps, and the
// process-wide state is left as it was.
TEST_F(SobolTest, OneDimensionBySeedMatchesTheGenerator) {
    std::vector<SobolDimension> dimensions;
    for (std::int32_t d = 1; d <= MAX_DIMENSION; ++d) dimensions.emplace_back(d);
    std::int32_t seed = 0;
    for (std::int32_t n = 0; n < 3000; ++n) {
        const std::vector<float> point = call(MAX_DIMENSION, seed);
        for (std::int32_t d = 0; d < MAX_DIMENSION; ++d)
            ASSERT_EQ(static_cast<float>(dimensions[d].bits(n)) * kTwoToMinus30, point[d])
                << "dimension " << d + 1 << ", seed " << n;
    }
    for (std::int32_t n : {70000, 4096, 123457}) {  // a jump forward, a restart, a jump
        seed = n;
        const std::vector<float> point = call(MAX_DIMENSION, seed);
        for (std::int32_t d = 0; d < MAX_DIMENSION; ++d)
            ASSERT_EQ(static_cast<float>(dimensions[d].bits(n)) * kTwoToMinus30, point[d])
                << "dimension " << d + 1 << ", seed " << n;
    }
    EXPECT_EQ(seed, 123458);
    // Seeds near the top use every column: against the table's own Gray-code sum.
    for (std::int32_t n : {1073741822, 1073741821, 805306368})
        for (std::int32_t d = 1; d <= MAX_DIMENSION; ++d)
            ASSERT_EQ(dimensions[d - 1].bits(n), static_cast<std::uint32_t>(grayAccum(d, n)))
                << "dimension " << d << ", seed " << n;
}

TEST_F(SobolTest, FirstPointsOfDimensionsOneAndTwoFillEveryElementaryInterval) {
    // The first 2^m points put one point in each box 2^-a by 2^-(m-a).
    const int m = 10;
    std::int32_t seed = 0;
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < (1 << m); ++i) {
        const std::vector<float> p = call(2, seed);
        points.emplace_back(p[0], p[1]);
    }
    for (int a = 0; a <= m; ++a) {
        std::vector<int> count(1 << m, 0);
        for (auto [x, y] : points)
            ++count[(static_cast<int>(x * (1 << a)) << (m - a)) +
                    static_cast<int>(y * (1 << (m - a)))];
        for (int c : count) ASSERT_EQ(c, 1) << "boxes 2^-" << a << " by 2^-" << m - a;
    }
}

TEST_F(SobolTest, EachOfTheFortyDimensionsAloneFillsEveryBinaryInterval) {
    // Holds only if every initial number is odd and every column is scaled to its place.
    const int m = 12;
    std::int32_t seed = 0;
    std::vector<std::vector<int>> count(MAX_DIMENSION, std::vector<int>(1 << m, 0));
    for (int i = 0; i < (1 << m); ++i) {
        const std::vector<float> p = call(MAX_DIMENSION, seed);
        for (int d = 0; d < MAX_DIMENSION; ++d) ++count[d][static_cast<int>(p[d] * (1 << m))];
    }
    for (int d = 0; d < MAX_DIMENSION; ++d)
        for (int c : count[d]) ASSERT_EQ(c, 1) << "dimension " << d + 1;
}

// Rows of the direction table after the recurrence, columns 1 to 10 unscaled.
TEST_F(SobolTest, DirectionTableHasTheTellingRows) {
    std::int32_t seed = 0;
    call(MAX_DIMENSION, seed);
    const std::vector<std::pair<int, std::vector<int>>> rows = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {2, {1, 3, 5, 15, 17, 51, 85, 255, 257, 771}},
        {3, {1, 1, 7, 11, 13, 61, 67, 79, 465, 721}},
        {4, {1, 3, 7, 5, 7, 43, 49, 147, 439, 1013}},
        {40, {1, 3, 3, 9, 9, 25, 107, 39, 361, 251}}};
    for (const auto& [dim, numbers] : rows)
        for (int k = 1; k <= 10; ++k)
            EXPECT_EQ(sobolDirection(dim, k), numbers[k - 1] << (BIT_COUNT - k))
                << "dimension " << dim << " column " << k;
    EXPECT_EQ(sobolDirection(1, BIT_COUNT), 1);  // the last column keeps its value
}

bool isPrimitive(std::int32_t p) {
    // x generates the multiplicative group of GF(2)[x]/p: its order is 2^s - 1.
    const int s = std::bit_width(static_cast<std::uint32_t>(p)) - 1;
    std::uint32_t x = 1;
    for (std::uint32_t order = 1; order < (1u << s); ++order) {
        x <<= 1;
        if ((x >> s) & 1u) x ^= static_cast<std::uint32_t>(p);
        if (x == 1) return order == (1u << s) - 1;
    }
    return false;
}

TEST(SobolInitialNumbers, PolynomialsArePrimitiveAndNumbersOddAndInRange) {
    const SobolInitialRow& first = kSobolInitialRows[0];
    EXPECT_EQ(first.degree, 1);
    EXPECT_EQ(first.numbers[0], 1);
    int in_column[9] = {};
    for (int d = 2; d <= MAX_DIMENSION; ++d) {
        SCOPED_TRACE("dimension " + std::to_string(d));
        const SobolInitialRow& row = kSobolInitialRows[d - 1];
        EXPECT_TRUE(isPrimitive(row.polynomial)) << row.polynomial;
        EXPECT_EQ(row.degree, std::bit_width(static_cast<std::uint32_t>(row.polynomial)) - 1);
        for (int k = 1; k <= row.degree; ++k) {
            EXPECT_EQ(row.numbers[k - 1] % 2, 1) << "column " << k;
            EXPECT_LT(row.numbers[k - 1], 1 << k) << "column " << k;
            ++in_column[k];
        }
    }
    // Columns 1 to 8 hold values for dimensions 2-40, 3-40, 4-40, 6-40, 8-40, 14-40,
    // 20-40 and 38-40: the degrees rise as the published table lists them.
    EXPECT_EQ(std::vector<int>(in_column + 1, in_column + 9),
              (std::vector<int>{39, 38, 37, 35, 33, 27, 21, 3}));
}

TEST_F(SobolTest, ChangingTheDimensionLetsTheSharedDimensionsContinue) {
    const std::int32_t dims[] = {2, 2, 3, 2, 2, 3, 3, 2, 40, 2, 3, 2};
    std::int32_t seed = 0;
    std::vector<std::vector<float>> mixed;
    for (std::int32_t dim : dims) {
        const std::vector<float> p = call(dim, seed);
        mixed.push_back({p[0], p[1]});
        if (seed - 1 == 2) {
            // First use of dimension 3: its numerator is still the program-start zero.
            EXPECT_EQ(p[2], 0.0f);
        }
        if (seed - 1 == 5) {
            // Dimension 3 went on from where seed 2 left it, not from seed 4.
            EXPECT_EQ(p[2], static_cast<float>(sobolDirection(3, LOWEST_ZERO_BIT(2))) *
                                kTwoToMinus30);
        }
    }
    restart();
    seed = 0;
    for (std::size_t i = 0; i < mixed.size(); ++i)
        EXPECT_EQ(call(2, seed), mixed[i]) << "seed " << i;
}

TEST_F(SobolTest, AComponentRoundsUpToOneAtTheTopOfTheRange) {
    // Dimension 1's numerator is the reversed Gray code: Gray code 2^25 - 1 gives
    // 2^30 - 32, whose quotient 1 - 2^-25 lies halfway below 1.0 and rounds to even.
    std::int32_t seed = 0;
    call(2, seed);
    seed = inverseGray((1u << 25) - 1);
    EXPECT_EQ(call(2, seed)[0], 1.0f);
    // Gray code 2^24 - 1 gives 2^30 - 64, exactly the float below 1.
    seed = inverseGray((1u << 24) - 1);
    EXPECT_EQ(call(2, seed)[0], 1.0f - 1.0f / 16777216.0f);
}

TEST(SobolBits, HighestOneBit) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {INT32_MIN, 0}, {-5, 0},  {0, 0},           {1, 1},           {2, 2},
        {3, 2},         {285, 9}, {1073741823, 30}, {1073741824, 31}, {INT32_MAX, 31}};
    for (auto [n, bit] : cases) EXPECT_EQ(HIGHEST_ONE_BIT(n), bit) << n;
}

TEST(SobolBits, LowestZeroBit) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 1},  {1, 2},          {2, 1},           {3, 3},
        {11, 3}, {1073741822, 1}, {1073741823, 31}, {INT32_MAX, 32}};
    for (auto [n, bit] : cases) EXPECT_EQ(LOWEST_ZERO_BIT(n), bit) << n;
}

// Death tests see the child's standard error: send its standard output there.
void stdoutToStderr() {
    std::fflush(stdout);
    ::dup2(2, 1);
}

std::string dimensionReport(std::int32_t dim) {
    return "^\nI4_SOBOL - Fatal error!\n"
           "  The spatial dimension DIM_NUM should satisfy:\n"
           "    2 <= DIM_NUM <= 40\n"
           "  But this input value is DIM_NUM = " +
           std::to_string(dim) + "\n$";
}

std::string seedReport(std::int32_t seed) {
    return "^\nI4_SOBOL - Fatal error!\n"
           "  The value of SEED seems to be too large!\n"
           "  SEED =   " +
           std::to_string(seed) +
           "\n"
           "  MAXCOL = 30\n"
           "  L =      31\n$";
}

using SobolDeathTest = SobolTest;

// A state of its own stands in for a fresh process everywhere else; here a re-executed
// child draws from one too, before anything else in its process has touched the table.
TEST(SobolProgramStartDeathTest, AFreshProcessTakesTheFirstSkipAheadFromLastSeedZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::int32_t seed = 100;
            float point[2];
            SobolState fresh;
            I4_SOBOL(2, seed, point, fresh);
            std::fprintf(stderr, "%.9g %.9g %d\n", point[0], point[1], static_cast<int>(seed));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^0\\.9140625 0\\.7578125 101\n$");
}

TEST_F(SobolDeathTest, DimensionOutsideTwoToFortyEndsWithStatusOne) {
    struct Case {
        std::int32_t built_for;  // the dimension of a point drawn before; 0: none
        std::int32_t dim;
    };
    const Case cases[] = {{0, 1}, {0, 41}, {0, 0}, {0, -3}, {2, 41}, {2, 1}, {40, 41}};
    for (const Case& c : cases) {
        SCOPED_TRACE("built for " + std::to_string(c.built_for) + ", DIM_NUM " +
                     std::to_string(c.dim));
        restart();
        std::int32_t seed = 0;
        float point[MAX_DIMENSION + 1];
        if (c.built_for != 0) I4_SOBOL(c.built_for, seed, point, state_);
        EXPECT_EXIT(
            {
                stdoutToStderr();
                I4_SOBOL(c.dim, seed, point, state_);
            },
            ::testing::ExitedWithCode(1), dimensionReport(c.dim));
    }
}

TEST_F(SobolDeathTest, SeedsFromTwoToTheThirtyMinusOneUpEndWithStatusTwo) {
    std::int32_t seed = 0;
    float point[2];
    I4_SOBOL(2, seed, point, state_);
    state_.LAST_SEED = 1073741821;  // rather than a billion-seed skip ahead
    seed = 1073741822;
    I4_SOBOL(2, seed, point, state_);  // the last seed served: its column is 1
    EXPECT_EQ(seed, 1073741823);
    EXPECT_EQ(point[0], 0.5f);  // seed 0's update of column 1, applied on the next point
    EXPECT_EQ(point[1], 0.5f);

    // The next seed needs column 31; a jump over it would need it on the way.
    for (std::int32_t asked : {1073741823, 1073741830, INT32_MAX}) {
        SCOPED_TRACE(asked);
        EXPECT_EXIT(
            {
                stdoutToStderr();
                std::int32_t s = asked;
                I4_SOBOL(2, s, point, state_);
            },
            ::testing::ExitedWithCode(2), seedReport(asked));
    }
}

}  // namespace
}  // namespace lumiva
