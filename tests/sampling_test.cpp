/*
 * Pins the pseudo-random and Sobol draws of emission points and directions to exact reference
 * models, so that a run reproduces its rays draw for draw. ReferenceStream rebuilds the grid
 * fractions from a standard mt19937. referenceDirection and the candidate loop at the end rebuild
 * the attempt and redraw order that DirectionSampler and PointSampler must keep. Tests build
 * RunParameters from RunEntries through toRunParameters, mostly via wideOpen or limited, and check
 * both the values drawn and how far the RandomSource and SobolStream advanced, since one skipped
 * or extra draw shifts every later ray. The lookup table, the bucket verdict, the safe polar bound
 * and the point sampler's rim test are each checked against the exact computation they stand in
 * for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "base/failure.h"
#include "generation/emission.h"
#include "generation/random_source.h"
#include "generation/run_parameters.h"
#include "generation/sobol.h"
#include "reference_run.h"
#include "settings/run_entries.h"

namespace lumiva {
namespace {

using test::drawEmissionDirection;
using test::drawEmissionPoint;

// An independent model of the pseudo-random stream: whole numbers 0 ... 2^31 - 1 from
// mt19937, grid fractions from them.
struct ReferenceStream {
    explicit ReferenceStream(std::uint32_t seed) : engine(seed) {}
    // Drops the lowest bit to get 0 ... 2^31 − 1, keeps the remainder modulo 100000 and adds one,
    // so fractions run from 0.00001 up to exactly 1.0 and never reach 0; a remainder of 99999
    // gives 1.0.
    double grid() { return (static_cast<double>((engine() >> 1) % 100000) + 1) / 100000.0; }
    std::mt19937 engine;
};

RunParameters parameters(RunEntries s) { return toRunParameters(s); }

// The window's start values with these aperture limits and azimuth extent.
RunParameters limited(double naX, double naY, NaLimits limits, int extentDegrees = 360,
                      bool angularSmoothing = false) {
    // Every entry not set here keeps its RunEntries default, so shape, sizes and format come from
    // there.
    RunEntries s;
    s.naX = naX;
    s.naY = naY;
    s.naLimits = limits;
    s.extentDegrees = extentDegrees;
    s.angularSmoothing = angularSmoothing;
    return toRunParameters(s);
}

// Apertures of 1 with elliptic limits accept every direction of the hemisphere, and the unequal 2
// × 4 source makes x and y scale differently, so a swapped axis shows.
RunEntries wideOpen() {
    RunEntries s;
    s.naX = 1;
    s.naY = 1;
    s.naLimits = NaLimits::Ellipse;  // θmax = π/2, every attempt passes
    s.xSize = 2;
    s.ySize = 4;
    return s;
}

TEST(RandomSource, WholeNumbersAreTheTop31BitsModuloN) {
    RandomSource random(12345);
    std::mt19937 reference(12345);
    for (int i = 0; i < 1000; ++i) {
        // n steps from 1 by 7919 up to about 7.9 million; n = 1 must always give 0.
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(i) * 7919;
        EXPECT_EQ(random.random(n), (reference() >> 1) % n);
    }
    // With the largest modulus, 2^31 − 1, the shifted value (at most 2^31 − 1) still leaves a
    // remainder of at most 2^31 − 2.
    RandomSource big(7);
    for (int i = 0; i < 1000; ++i) EXPECT_LE(big.random(2147483647u), 2147483646u);
}

TEST(RandomSource, TheEngineIsTheStandardMersenneTwister) {
    // 0 and 2^32 − 1 are the ends of the seed range, and 5489 is mt19937's standard default seed.
    for (const std::uint32_t seed : {0u, 1u, 5489u, 4294967295u, 20261211u}) {
        Mt19937 engine(seed);
        std::mt19937 standard(seed);
        const int outputs = seed == 1 ? 2000000 : 7000;  // past several regenerations
        for (int i = 0; i < outputs; ++i) ASSERT_EQ(engine(), standard()) << seed << " at " << i;
    }
}

TEST(RandomSource, GridFractionsAreHundredThousandthsUpToOne) {
    RandomSource random(1);
    for (int i = 0; i < 100000; ++i) {
        const double g = random.gridFraction();
        ASSERT_GE(g, 0.00001);
        ASSERT_LE(g, 1.0);
        // A fraction times 100000 must be whole: with the bounds above the grid takes exactly the
        // values 1 ... 100000 over 100000.
        const double k = g * 100000;
        ASSERT_NEAR(k, std::round(k), 1e-6);
    }
}

TEST(EmissionPoint, RectangularPointsLieOnTheGridAndReachOnlyTheLowerEdge) {
    RunEntries s = wideOpen();
    s.xSize = 1;
    s.ySize = 1;
    const RunParameters p = parameters(s);
    RandomSource random(99);
    SobolStream sobol;
    bool lowerEdge = false;
    // Each point takes one x fraction, so the 1/100000 chance of the fraction 1.0 comes up about
    // 20 times in 2,000,000 points and the lower edge is reached.
    for (int i = 0; i < 2000000; ++i) {
        const EmissionPoint point = drawEmissionPoint(p, random, sobol);
        // x = 0.5 − g with g ≥ 0.00001 stays at or below 0.49999, so the upper edge is never
        // reached, while g = 1 gives exactly −0.5.
        ASSERT_LT(point.x, 0.5);
        ASSERT_GE(point.x, -0.5);
        ASSERT_LT(point.y, 0.5);
        ASSERT_EQ(point.z, 0.0);
        // Measured from the upper edge, every point lies a whole number of grid steps away.
        const double k = (0.5 - point.x) * 100000;
        ASSERT_NEAR(k, std::round(k), 1e-6);
        lowerEdge = lowerEdge || point.x == -0.5;
    }
    EXPECT_TRUE(lowerEdge);
    EXPECT_EQ(sobol.seed(), kSobolRunStartSeed);  // no Sobol draw without smoothing
}

TEST(EmissionRay, DrawsThePointBeforeTheDirectionFromOneStream) {
    RunEntries s = wideOpen();
    s.extentDegrees = 270;
    const RunParameters p = parameters(s);
    RandomSource random(4242);
    SobolStream sobol;
    ReferenceStream reference(4242);
    // Per ray, four fractions in this order: x, y, azimuth, polar angle; with these apertures the
    // first direction attempt passes, so no more are drawn.
    for (int ray = 0; ray < 1000; ++ray) {
        const EmissionPoint point = drawEmissionPoint(p, random, sobol);
        const EmissionDirection d = drawEmissionDirection(p, random, sobol);
        const double g1 = reference.grid(), g2 = reference.grid();
        const double g3 = reference.grid(), g4 = reference.grid();
        // Exact equality: the sampler must use the same expressions in the same order, or the last
        // bit differs.
        ASSERT_EQ(point.x, 2 * 0.5 - g1 * 2);
        ASSERT_EQ(point.y, 4 * 0.5 - g2 * 4);
        // Extent of 270° in radians times the fraction, and θ uniform in solid angle because cos θ
        // is uniform between 1 and cos θmax.
        ASSERT_EQ(d.phi, g3 * (270 * 0.017453292519943295));
        ASSERT_EQ(d.theta, std::acos(1 - g4 * (1 - std::cos(kPi / 2))));
        // L takes sin φ and M takes cos φ, so the azimuth is measured from the Y axis toward X.
        ASSERT_EQ(d.L, std::sin(d.theta) * std::sin(d.phi));
        ASSERT_EQ(d.M, std::sin(d.theta) * std::cos(d.phi));
        ASSERT_EQ(d.N, std::cos(d.theta));
    }
}

class SobolRunTest : public ::testing::Test {};

// The window keeps one state for its process: its first run takes the half-shifted
// sequence, the next one restarts it. A run of its own state (lumiva-gen, Python) is
// always a first run.
TEST_F(SobolRunTest, SpatialSmoothingTakesTheHalfShiftedSequenceOnlyInTheWindowsFirstRun) {
    RunEntries s = wideOpen();
    s.spatialSmoothing = true;
    const RunParameters p = parameters(s);
    RandomSource random(1);
    // window is the one state the two streams below share; streams built without it start afresh.
    SobolState window;
    SobolStream first(kSobolRunStartSeed, window);
    const EmissionPoint a = drawEmissionPoint(p, random, first);
    EXPECT_EQ(a.x, -0.4140625 * 2);
    EXPECT_EQ(a.y, -0.2578125 * 4);
    EXPECT_EQ(first.seed(), 101);
    // A second stream over the same window state no longer takes the half-shifted start, so its
    // first point differs from a.
    SobolStream second(kSobolRunStartSeed, window);
    const EmissionPoint b = drawEmissionPoint(p, random, second);
    EXPECT_EQ(b.x, 0.0859375 * 2);
    EXPECT_EQ(b.y, 0.2421875 * 4);
    // Default-built streams give a's point again even after the window's runs and with the
    // RandomSource moved on: the point follows the Sobol state alone.
    for (int run = 0; run < 2; ++run) {
        SobolStream own;
        const EmissionPoint c = drawEmissionPoint(p, random, own);
        EXPECT_EQ(c.x, -0.4140625 * 2) << run;
        EXPECT_EQ(c.y, -0.2578125 * 4) << run;
    }
}

TEST_F(SobolRunTest, EllipticalRedrawsTakeSobolPointsEvenWithoutSmoothing) {
    RunEntries s = wideOpen();
    s.shape = Shape::Elliptical;
    s.xSize = 3;
    s.ySize = 3;
    // A circle of diameter 3 in its 3 × 3 square, whose corners hold 1 − π/4 ≈ 0.215 of the
    // candidates.
    const RunParameters p = parameters(s);
    RandomSource random(5);
    SobolStream sobol;
    for (int i = 0; i < 20000; ++i) {
        const EmissionPoint point = drawEmissionPoint(p, random, sobol);
        // The relative 1e-12 allows for rounding of points on the rim.
        ASSERT_LE(point.x * point.x + point.y * point.y, 1.5 * 1.5 * (1 + 1e-12));
    }
    // About 1 - π/4 of the first candidates fail and are redrawn at least once.
    const double redraws = sobol.seed() - kSobolRunStartSeed;
    // Each redraw is itself outside with about the same chance, so redraws per point average 0.215
    // / (1 − 0.215) ≈ 0.27, about 5500 of 20000, inside these bounds.
    EXPECT_GT(redraws, 20000 * 0.2);
    EXPECT_LT(redraws, 20000 * 0.35);
}

TEST_F(SobolRunTest, AngularSmoothingWithAnEllipseTakesTheRedrawsSeedsFirst) {
    RunEntries s = wideOpen();
    s.shape = Shape::Elliptical;
    s.angularSmoothing = true;
    const RunParameters p = parameters(s);
    RandomSource random(8);
    SobolStream sobol;
    std::int32_t before = sobol.seed();
    for (int i = 0; i < 200; ++i) {
        drawEmissionPoint(p, random, sobol);
        // A point may take Sobol points for its redraws, so afterPoint is only required not to
        // fall behind before, the seed after the previous ray.
        const std::int32_t afterPoint = sobol.seed();
        drawEmissionDirection(p, random, sobol);
        // One Sobol point per attempt, and every attempt passes with these apertures.
        ASSERT_EQ(sobol.seed(), afterPoint + 1);
        ASSERT_GE(afterPoint, before);
        before = sobol.seed();
    }
}

TEST(EmissionPoint, ZeroSizeEllipseIsASegmentAndTakesTheFirstCandidate) {
    // A zero width, height or both makes the ellipse a segment along the other axis, or its
    // centre.
    for (auto [x, y] : {std::pair{0.0, 2.0}, std::pair{2.0, 0.0}, std::pair{0.0, 0.0}}) {
        RunEntries s = wideOpen();
        s.shape = Shape::Elliptical;
        s.xSize = x;
        s.ySize = y;
        const RunParameters p = parameters(s);
        RandomSource random(3);
        SobolStream sobol;
        for (int i = 0; i < 1000; ++i) {
            const EmissionPoint point = drawEmissionPoint(p, random, sobol);
            // The degenerate size must produce no NaN coordinate.
            ASSERT_FALSE(std::isnan(point.x) || std::isnan(point.y));
            // A zero axis gives exactly 0, as 0 · 0.5 − g · 0 is 0.
            ASSERT_TRUE(x != 0 || point.x == 0.0);
            ASSERT_TRUE(y != 0 || point.y == 0.0);
        }
        // No Sobol point taken: the first grid candidate is accepted and nothing is redrawn.
        EXPECT_EQ(sobol.seed(), kSobolRunStartSeed);
    }
}

// One direction case: apertures, limits, extent in degrees, and holds, the property every drawn
// direction must satisfy.
struct DirectionCase {
    const char* name;
    double naX, naY;
    NaLimits limits;
    int extent;
    bool (*holds)(const EmissionDirection&);
};

void PrintTo(const DirectionCase& c, std::ostream* out) { *out << c.name; }

class DirectionProperty : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionProperty, HoldsForEveryDirection) {
    const DirectionCase& c = GetParam();
    const RunParameters p = limited(c.naX, c.naY, c.limits, c.extent);
    RandomSource random(77);
    SobolStream sobol;
    for (int i = 0; i < 20000; ++i) {
        const EmissionDirection d = drawEmissionDirection(p, random, sobol);
        // Unit length within 1e-12 whatever the limits, beside the case's own property.
        ASSERT_NEAR(d.L * d.L + d.M * d.M + d.N * d.N, 1.0, 1e-12);
        ASSERT_TRUE(c.holds(d)) << c.name << ": L " << d.L << " M " << d.M << " N " << d.N;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DirectionProperty,
    ::testing::Values(
        DirectionCase{"quarter", 1, 1, NaLimits::Ellipse, 90,
                      [](const EmissionDirection& d) { return d.L >= 0 && d.M >= 0; }},
        DirectionCase{"no extent", 1, 1, NaLimits::Ellipse, 0,
                      [](const EmissionDirection& d) { return d.L == 0 && d.M >= 0; }},
        DirectionCase{"hemisphere", 1, 1, NaLimits::Ellipse, 360,
                      [](const EmissionDirection& d) { return d.N >= 0; }},
        DirectionCase{"closed rectangle", 0, 0, NaLimits::Rectangle, 360,
                      [](const EmissionDirection& d) { return d.L == 0 && d.M == 0 && d.N == 1; }},
        DirectionCase{"ellipse 0.3 x 0.6", 0.3, 0.6, NaLimits::Ellipse, 360,
                      [](const EmissionDirection& d) {
                          // The angular ellipse: θ sin φ (the X side, as in L) over asin 0.3 and θ
                          // cos φ over asin 0.6 must lie within the unit circle.
                          const double tx = d.theta * std::sin(d.phi) / std::asin(0.3);
                          const double ty = d.theta * std::cos(d.phi) / std::asin(0.6);
                          return tx * tx + ty * ty <= 1;
                      }},
        DirectionCase{"zero X aperture", 0, 0.5, NaLimits::Ellipse, 360,
                      [](const EmissionDirection& d) {
                          // With the X aperture 0 the polar angle is still bounded by the other
                          // one, asin 0.5, and must not come out NaN.
                          return !std::isnan(d.theta) && d.theta <= std::asin(0.5);
                      }}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "ellipse 0.3 x 0.6" becomes
        // ellipse_0_3_x_0_6.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == '.') ch = '_';
        return name;
    });

TEST(EmissionDirection, WideRectangleLimitsReachBeyondTheHemisphere) {
    const RunParameters p = limited(1, 1, NaLimits::Rectangle);
    // Rectangle limits take θmax as the diagonal √(ax² + ay²): with both at π/2 that is about
    // 2.22, past the horizon.
    EXPECT_NEAR(p.thetaMax, kPi / 2 * std::sqrt(2.0), 1e-15);
    RandomSource random(1);
    SobolStream sobol;
    int backwards = 0;
    // Any direction with θ beyond π/2 has N = cos θ < 0.
    for (int i = 0; i < 20000; ++i) backwards += drawEmissionDirection(p, random, sobol).N < 0;
    EXPECT_GT(backwards, 0);
}

TEST(EmissionDirection, ClosedRectangleSpendsAllAttempts) {
    const RunParameters p = limited(0, 0, NaLimits::Rectangle);
    RandomSource random(10);
    SobolStream sobol;
    // Zero apertures reject every attempt, so this one direction spends all kMaxDirectionAttempts
    // attempts, two fractions each, then gives up.
    drawEmissionDirection(p, random, sobol);
    ReferenceStream reference(10);
    // The next fraction matches only if exactly 2 · kMaxDirectionAttempts were drawn, none after
    // the last attempt.
    for (int i = 0; i < 2 * kMaxDirectionAttempts; ++i) reference.grid();
    EXPECT_EQ(random.gridFraction(), reference.grid());
}

TEST(RunParameters, ConvertsAsTheWindowDoes) {
    RunEntries s;
    s.naX = 0.5;
    s.naY = 0.25;
    s.gxDegrees = 30;
    s.extentDegrees = 180;
    s.naLimits = NaLimits::Ellipse;
    RunParameters p = toRunParameters(s);
    // ax is asin of the aperture; with elliptic limits θmax here equals ax.
    EXPECT_EQ(p.ax, std::asin(0.5));
    EXPECT_EQ(p.thetaMax, p.ax);
    // Exact equality fixes the operation order: gx is degrees times π, then times 1/180, while the
    // extent is one multiplication by the constant π/180.
    EXPECT_EQ(p.gx, 30 * kPi * (1.0 / 180));
    EXPECT_EQ(p.extent, 180 * 0.017453292519943295);
    // The default output path follows the output format, as the second conversion shows.
    EXPECT_EQ(p.outputPath, "D:\\Program files\\ZEMAX\\Objects\\ray.dat");
    s.naLimits = NaLimits::Rectangle;
    s.format = OutputFormat::TracePro;
    p = toRunParameters(s);
    EXPECT_EQ(p.thetaMax, std::sqrt(p.ax * p.ax + p.ay * p.ay));
    EXPECT_EQ(p.outputPath, "C:\\ray1.txt");
}

TEST(RunParameters, AnApertureJustAboveOneInDoublePrecisionIsOne) {
    RunEntries s;
    // Just above one: std::asin of a value above 1 gives NaN, so the conversion must treat this as
    // exactly 1.
    s.naX = 1.00000001;
    s.naY = 1.00000001;
    const RunParameters p = toRunParameters(s);
    EXPECT_EQ(p.ax, kPi / 2);
    EXPECT_EQ(p.thetaMax, kPi / 2);
}

TEST(SobolStream, FailsBeforeTheSeedTheGeneratorCannotServe) {
    // A stream built at kSobolSeedLimit refuses its next point with a Failure instead of returning
    // one, and its seed stays at the limit.
    SobolStream exhausted(kSobolSeedLimit);
    float q[2];
    try {
        exhausted.next(q);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "The Sobol sequence is exhausted after 1073741723 points in this run; use "
                     "fewer rays or turn \"Smooth\" off");
    }
    EXPECT_EQ(exhausted.seed(), kSobolSeedLimit);
}

// The attempts of one direction as the run has always made them, every attempt tested with
// its arc cosine and sines: the model that DirectionSampler must follow draw for draw.
DirectionDraw referenceDirection(const RunParameters& p, ReferenceStream& random,
                                 SobolStream& sobol) {
    // Computed once per direction; each g2 maps cos θ linearly between 1 and this value.
    const double cosThetaMax = std::cos(p.thetaMax);
    DirectionDraw d;
    for (int attempt = 1; attempt <= kMaxDirectionAttempts; ++attempt) {
        // Both grid fractions are drawn on every attempt, even when smoothing overwrites them, so
        // the pseudo-random stream advances the same either way.
        const double g1 = random.grid();
        const double g2 = random.grid();
        d.phi = g1 * p.extent;
        d.cosTheta = 1 - g2 * (1 - cosThetaMax);
        if (p.angularSmoothing) {
            float q[2];
            sobol.next(q);
            // With angular smoothing the Sobol pair replaces both values, one Sobol point per
            // attempt.
            d.phi = p.extent * static_cast<double>(q[0]);
            d.cosTheta = 1 - (1 - cosThetaMax) * static_cast<double>(q[1]);
        }
        // The first attempt inside the aperture is kept; if all fail, the last attempt is returned
        // as it stands.
        if (insideAperture(p, std::acos(d.cosTheta), std::sin(d.phi), std::cos(d.phi))) break;
    }
    return d;
}

// One sampler case: apertures, limits, whether angular smoothing is on, and how many directions to
// compare.
struct SamplerCase {
    const char* name;
    double naX, naY;
    NaLimits limits;
    bool smooth;
    int draws = 20000;  // fewer where nearly every attempt fails
};

void PrintTo(const SamplerCase& c, std::ostream* out) { *out << c.name; }

class DirectionSamplerTest : public ::testing::TestWithParam<SamplerCase> {};

// Skipping the trigonometry of clearly inside attempts changes neither an accepted
// direction nor how far the sequences advance.
TEST_P(DirectionSamplerTest, DrawsWhatTestingEveryAttemptDraws) {
    const SamplerCase& c = GetParam();
    const RunParameters p = limited(c.naX, c.naY, c.limits, 360, c.smooth);
    const GridTrigonometry grid(p);
    // Once without a table (nullptr) and once with the grid's table; both must follow the
    // reference.
    for (const GridTrigonometry* lookUp : {static_cast<const GridTrigonometry*>(nullptr), &grid}) {
        const DirectionSampler sampler(p, lookUp);
        RandomSource random(2024);
        SobolStream sobol;
        std::vector<DirectionDraw> got;
        for (int i = 0; i < c.draws; ++i) got.push_back(sampler.draw(random, sobol));

        ReferenceStream reference(2024);
        SobolStream referenceSobol;
        for (int i = 0; i < c.draws; ++i) {
            const DirectionDraw want = referenceDirection(p, reference, referenceSobol);
            // Bit-for-bit equality, so a skipped or reordered draw shows at the first direction it
            // moves.
            ASSERT_EQ(got[i].phi, want.phi) << "direction " << i << (lookUp ? ", table" : "");
            ASSERT_EQ(got[i].cosTheta, want.cosTheta) << "direction " << i;
        }
        // Both streams must also stand where the reference stands: same Sobol seed and the same
        // next grid fraction.
        EXPECT_EQ(sobol.seed(), referenceSobol.seed());
        EXPECT_EQ(random.gridFraction(), reference.grid());
    }
}

// Equal and unequal ellipses, narrow and wide rectangles, smoothing under both limits, apertures
// below the safe bound and a zero X aperture.
INSTANTIATE_TEST_SUITE_P(
    Apertures, DirectionSamplerTest,
    ::testing::Values(SamplerCase{"equal_ellipse", 0.99, 0.99, NaLimits::Ellipse, false},
                      SamplerCase{"equal_ellipse_smooth", 0.5, 0.5, NaLimits::Ellipse, true},
                      SamplerCase{"unequal_ellipse", 0.3, 0.9, NaLimits::Ellipse, false},
                      SamplerCase{"rectangle", 0.7, 0.4, NaLimits::Rectangle, false},
                      SamplerCase{"narrow_rectangle", 0.9, 0.3, NaLimits::Rectangle, false},
                      SamplerCase{"rectangle_smooth", 0.2, 0.2, NaLimits::Rectangle, true},
                      SamplerCase{"below_the_bound", 0.0005, 0.0005, NaLimits::Ellipse, false},
                      SamplerCase{"zero_x", 0, 0.6, NaLimits::Ellipse, false, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// How many attempts the aperture test must decide with its trigonometry, which is what
// makes a table of it worth building.
TEST(DirectionSampler, ExactlyTestedShareIsTheBandOutsideTheSmallerAperture) {
    // low and high bracket the share of attempts that need the exact test.
    struct Case {
        double naX, naY;
        NaLimits limits;
        double low, high;
    };
    // Attempts are uniform in cos θ, so the share is the band beyond the smaller aperture: for 0.3
    // × 0.95, 1 − (1 − cos asin 0.3) / (1 − cos asin 0.95) ≈ 1 − 0.046 / 0.688 ≈ 0.93; for the 0.7
    // rectangle θmax = √2 asin 0.7 ≈ 1.097 and the share is about 1 − 0.286 / 0.544 ≈ 0.47.
    const Case cases[] = {{0.99, 0.99, NaLimits::Ellipse, 0, 1e-5},
                          {0.3, 0.95, NaLimits::Ellipse, 0.85, 0.95},
                          {0.7, 0.7, NaLimits::Rectangle, 0.4, 0.6},
                          {0.0005, 0.9, NaLimits::Ellipse, 1, 1},  // below the safe bound
                          {0, 0, NaLimits::Ellipse, 0, 0}};        // every θ is 0
    for (const Case& c : cases) {
        const double share = exactlyTestedShare(limited(c.naX, c.naY, c.limits));
        EXPECT_GE(share, c.low) << c.naX << " x " << c.naY;
        EXPECT_LE(share, c.high) << c.naX << " x " << c.naY;
    }
}

// The table of the grid holds, bit for bit, what the functions give for every index.
TEST(GridTrigonometry, LooksUpWhatTheFunctionsGive) {
    struct Case {
        double naX, naY;
        NaLimits limits;
        int extent;
    };
    // An extent of 90° and one of 1° make the azimuth table span small angles as well as a full
    // turn.
    for (const Case& c :
         {Case{0.99, 0.99, NaLimits::Ellipse, 360}, Case{0.3, 0.8, NaLimits::Rectangle, 90},
          Case{1, 1, NaLimits::Rectangle, 1}}) {
        const RunParameters p = limited(c.naX, c.naY, c.limits, c.extent);
        const GridTrigonometry grid(p);
        const double cosThetaMax = std::cos(p.thetaMax);
        // k covers every azimuth index; 7919 has no factor 2 or 5, so (k · 7919 + 13) mod 100000
        // visits every polar index once as well.
        for (std::int32_t k = 0; k < 100000; ++k) {
            DirectionDraw draw;
            draw.phiIndex = k;
            draw.thetaIndex = (k * 7919 + 13) % 100000;
            // φ and cos θ are built from the indices as a draw builds them, so the table is read
            // where a draw would read it.
            draw.phi =
                RandomSource::gridFractionOf(static_cast<std::uint32_t>(draw.phiIndex)) * p.extent;
            draw.cosTheta =
                1 - RandomSource::gridFractionOf(static_cast<std::uint32_t>(draw.thetaIndex)) *
                        (1 - cosThetaMax);
            // With and without the table, every field must agree bit for bit.
            const EmissionDirection looked = completeDirection(draw, &grid);
            const EmissionDirection called = completeDirection(draw);
            ASSERT_EQ(looked.theta, called.theta) << k;
            ASSERT_EQ(looked.phi, called.phi) << k;
            ASSERT_EQ(looked.sinPhi, called.sinPhi) << k;
            ASSERT_EQ(looked.cosPhi, called.cosPhi) << k;
            ASSERT_EQ(looked.L, called.L) << k;
            ASSERT_EQ(looked.M, called.M) << k;
            ASSERT_EQ(looked.N, called.N) << k;
        }
    }
}

// What makes the skip safe: a polar angle a little inside the smaller aperture passes the
// aperture test whatever the azimuth, rounding included.
TEST(DirectionSampler, AnglesWithinTheBoundPassAtEveryAzimuth) {
    // Narrow, unequal, wide and π/2 apertures, each under both limits.
    const std::pair<double, double> apertures[] = {{0.001, 0.001}, {0.05, 0.9},        {0.9, 0.05},
                                                   {1.2, 1.2},     {kPi / 2, kPi / 2}, {0.3, 1.5}};
    for (const auto& [ax, ay] : apertures) {
        for (const NaLimits limits : {NaLimits::Ellipse, NaLimits::Rectangle}) {
            RunParameters p;
            p.ax = ax;
            p.ay = ay;
            p.naLimits = limits;
            // The bound lies 2^-20 (relative) inside the smaller aperture and passes through cos
            // and acos, so it carries the rounding a drawn cos θ does.
            const double bound = std::acos(std::cos(std::min(ax, ay) * (1 - 0x1p-20)));
            for (int step = 0; step < 20000; ++step) {
                // 20000 azimuths, 2π / 20000 apart, over a full turn.
                const double phi = step * (2 * kPi / 20000);
                ASSERT_TRUE(insideAperture(p, bound, std::sin(phi), std::cos(phi)))
                    << ax << " x " << ay << " at azimuth " << phi;
            }
        }
    }
}

// The cheap test of an attempt's buckets decides only where every entry of both buckets
// would give the same answer, so it never changes an attempt's fate: checked against the
// exact test on the entries themselves, across limits, narrow and wide, and an extent.
TEST(GridTrigonometry, BucketVerdictAgreesWithTheExactTest) {
    struct Case {
        double naX, naY;
        NaLimits limits;
        int extent;
    };
    // Narrow and wide rectangles and ellipses, extents of 200° and 90°, and a zero aperture on
    // either axis.
    const Case cases[] = {{0.9, 0.3, NaLimits::Rectangle, 360}, {0.5, 0.8, NaLimits::Ellipse, 360},
                          {0.05, 0.9, NaLimits::Ellipse, 360},  {0.7, 0.7, NaLimits::Rectangle, 200},
                          {0.0, 0.6, NaLimits::Ellipse, 360},   {0.2, 0.0, NaLimits::Rectangle, 90}};
    // A fixed seed keeps the random index pairs the same on every run.
    std::mt19937 random(9);
    std::uniform_int_distribution<std::int32_t> index(0, kGridResolution - 1);
    for (const Case& c : cases) {
        const RunParameters p = limited(c.naX, c.naY, c.limits, c.extent);
        const GridTrigonometry grid(p);
        int passed = 0, failed = 0;
        for (int attempt = 0; attempt < 200000; ++attempt) {
            const std::int32_t phi = index(random), theta = index(random);
            // 0 leaves the attempt to the exact test; a positive verdict means inside, a negative
            // one outside.
            const int verdict = grid.bucketVerdict(p, phi, theta);
            if (verdict == 0) continue;
            // The exact test runs on the table's own entries for these indices, the values the
            // attempt would use.
            const bool exact = insideAperture(p, grid.polar(theta).theta, grid.azimuth(phi).sin,
                                              grid.azimuth(phi).cos);
            ASSERT_EQ(verdict > 0, exact) << c.naX << " x " << c.naY << " at " << phi << ", "
                                          << theta;
            ++(exact ? passed : failed);
        }
        // Both answers are given somewhere, so the comparison above is not empty.
        if (c.naX > 0 && c.naY > 0) {
            EXPECT_GT(passed, 0) << c.naX << " x " << c.naY;
            EXPECT_GT(failed, 0) << c.naX << " x " << c.naY;
        }
    }
}

// The point sampler tells inside from outside as the exact test does, at the rim too, for
// sizes where its reciprocals are exact enough and sizes where it must not use them.
TEST(PointSampler, AgreesWithTheExactTestAtTheRim) {
    // Sizes where a reciprocal's square leaves the usual range: half of 1e-160 inverts to 2e160,
    // whose square 4e320 exceeds the double maximum near 1.8e308; for 1e160 the square 4e-320 is
    // subnormal; 1e-150 still squares to 4e300.
    const std::pair<double, double> sizes[] = {{1, 1},           {0.5, 0.3},       {3, 0.001},
                                               {1e-150, 2e-150}, {1e-160, 1e-160}, {1e160, 1e160},
                                               {1e-5, 7}};
    for (const auto& [xSize, ySize] : sizes) {
        RunParameters p;
        p.shape = Shape::Elliptical;
        p.xSize = xSize;
        p.ySize = ySize;
        const PointSampler sampler(p);
        for (int step = 0; step < 720; ++step) {
            // 720 steps of π/360 go once around the rim.
            const double t = step * (kPi / 360);
            for (int ulps = -6; ulps <= 6; ++ulps) {
                // Scaling by 1 + k · 2^-52 moves the point a few ulps inside and outside the rim,
                // where rounding decides.
                const double scale = 1 + ulps * 0x1p-52;
                const EmissionPoint rim{xSize / 2 * std::cos(t) * scale,
                                        ySize / 2 * std::sin(t) * scale, 0};
                ASSERT_EQ(sampler.inside(rim), insideEllipse(p, rim))
                    << xSize << " x " << ySize << " at " << t << ", " << ulps << " ulp";
            }
            // A point plainly inside, so the verdict is checked away from the rim too.
            const EmissionPoint near{xSize / 2 * std::cos(t) * 0.999, ySize / 2 * std::sin(t), 0};
            ASSERT_EQ(sampler.inside(near), insideEllipse(p, near));
        }
    }
}

// Candidates and redraws follow the one stream exactly as when every candidate is tested
// with the exact divisions.
TEST_F(SobolRunTest, EllipticalPointsAreTheCandidatesTheExactTestAccepts) {
    for (const bool smooth : {false, true}) {
        RunEntries s = wideOpen();
        s.shape = Shape::Elliptical;
        s.xSize = 0.5;
        s.ySize = 0.3;
        s.spatialSmoothing = smooth;
        const RunParameters p = parameters(s);
        const PointSampler sampler(p);
        RandomSource random(31);
        SobolStream sobol;
        std::vector<EmissionPoint> got;
        for (int i = 0; i < 20000; ++i) got.push_back(sampler.draw(random, sobol));

        ReferenceStream reference(31);
        SobolStream referenceSobol;
        // A Sobol pair maps onto the rectangle as grid fractions do: x = size/2 − size · q.
        const auto sobolCandidate = [&](EmissionPoint& point) {
            float q[2];
            referenceSobol.next(q);
            point.x = p.xSize * 0.5 - p.xSize * static_cast<double>(q[0]);
            point.y = p.ySize * 0.5 - p.ySize * static_cast<double>(q[1]);
        };
        for (int i = 0; i < 20000; ++i) {
            EmissionPoint want;
            // The first candidate's grid pair is always drawn; with smoothing a Sobol candidate
            // overwrites it.
            const double g1 = reference.grid(), g2 = reference.grid();
            want.x = p.xSize * 0.5 - g1 * p.xSize;
            want.y = p.ySize * 0.5 - g2 * p.ySize;
            if (smooth) sobolCandidate(want);
            // Each redraw takes a Sobol point; without smoothing a fresh grid pair then replaces
            // it, so the Sobol stream still moves one per redraw. After kMaxEllipseRedraws the
            // last candidate stands.
            for (int redraw = 0; redraw < kMaxEllipseRedraws && !insideEllipse(p, want); ++redraw) {
                sobolCandidate(want);
                if (!smooth) {
                    const double h1 = reference.grid(), h2 = reference.grid();
                    want.x = p.xSize * 0.5 - h1 * p.xSize;
                    want.y = p.ySize * 0.5 - h2 * p.ySize;
                }
            }
            ASSERT_EQ(got[i].x, want.x) << "point " << i;
            ASSERT_EQ(got[i].y, want.y) << "point " << i;
        }
        // Both streams must end where the reference's streams end.
        EXPECT_EQ(sobol.seed(), referenceSobol.seed());
        EXPECT_EQ(random.gridFraction(), reference.grid());
    }
}

}  // namespace
}  // namespace lumiva
