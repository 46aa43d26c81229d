#include "generation/flux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "reference_run.h"
#include "settings/run_entries.h"
#include "profile_integrals.h"

namespace lumiva {
namespace {

constexpr double kDegree = kPi / 180;

using test::profile;

RunParameters typed(AngularType type, Symmetry symmetry = Symmetry::Rectangular) {
    RunEntries s;
    s.angularType = type;
    s.symmetry = symmetry;
    return toRunParameters(s);
}

TEST(Flux, LambertianIsTheCosine) {
    const RunParameters p = typed(AngularType::Lambertian);
    const Distribution none;
    test::CarriedWeighting flux(p, none, none);
    EXPECT_NEAR(flux.relativeIntensity(60 * kDegree, 1.0), 0.5, 1e-15);
    EXPECT_EQ(flux.relativeIntensity(0, 2.0), 1.0);
}

TEST(Flux, UniformSharesOneHundred) {
    for (auto [n, expected] : {std::pair{30000LL, 100.0 / 30000}, std::pair{1LL, 100.0}}) {
        RunParameters p = typed(AngularType::Uniform);
        p.rayCount = n;
        const Distribution none;
        test::CarriedWeighting flux(p, none, none);
        EXPECT_EQ(flux.relativeIntensity(0.3, 0.2), expected);
    }
}

TEST(Flux, GaussianWithEqualWidthsIsRotationallySymmetric) {
    RunEntries s;
    s.angularType = AngularType::Gaussian;
    s.gxDegrees = s.gyDegrees = 20;
    const RunParameters p = toRunParameters(s);
    const Distribution none;
    test::CarriedWeighting flux(p, none, none);
    for (double theta : {0.0, 0.1, 0.35, 1.0})
        for (double phi : {0.0, 0.5, 1.5707963267948966, 2.0, 4.0})
            EXPECT_NEAR(flux.relativeIntensity(theta, phi),
                        100 * std::exp(-2 * theta * theta / (p.gx * p.gx)), 1e-12)
                << theta << " " << phi;
    // A ray at the width towards x has 100 e^-2.
    EXPECT_NEAR(flux.relativeIntensity(p.gx, kPi / 2), 100 * std::exp(-2.0), 1e-12);
}

TEST(Flux, ExtendedPowerEdges) {
    EXPECT_EQ(extendedPower(0, 2), 0.0);
    EXPECT_EQ(extendedPower(0, 0), 1.0);
    EXPECT_EQ(extendedPower(0.5, 0), 1.0);
    EXPECT_NEAR(extendedPower(0.5, 2), 0.25, 1e-17);
    EXPECT_NEAR(extendedPower(3, 4), 81, 1e-13);
}

// The power skips extended precision where it can prove the result: it must return the
// very double that exp(n ln b) in extended precision rounds to, for every base, including
// the few near a rounding boundary, where it must fall back.
TEST(Flux, ExtendedPowerIsTheExtendedResultForEveryBase) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> near(0, 10), logarithm(-14, 7);
    for (const double n : {1.0, 2.0, 3.0, 4.0, 5.0, 8.0, 13.0, 64.0, 2.5, 65.0}) {
        std::int64_t wrong = 0;
        for (int i = 0; i < 200000; ++i) {
            const double base = i % 2 ? near(random) : std::exp(logarithm(random));
            const double expected = static_cast<double>(
                std::exp(std::log(static_cast<long double>(base)) * static_cast<long double>(n)));
            if (extendedPower(base, n) != expected && wrong++ < 3)
                ADD_FAILURE() << std::hexfloat << base << "^" << n << ": " << extendedPower(base, n)
                              << " instead of " << expected;
        }
        EXPECT_EQ(wrong, 0) << "exponent " << n;
    }
    // Far beyond the range where the shortcut holds: subnormal, huge and infinite bases.
    for (const double base : {0x1p-1060, 0x1p-600, 0x1p600, 1e308, HUGE_VAL})
        for (const double n : {2.0, 3.0})
            EXPECT_EQ(extendedPower(base, n),
                      static_cast<double>(std::exp(std::log(static_cast<long double>(base)) *
                                                   static_cast<long double>(n))))
                << base << "^" << n;
}

// One segment of each profile from 0 to 40 degrees; elliptical symmetry on the y axis
// (φ = 0) sees only the Y profile, on the x axis only the X profile.
struct LookupCase {
    const char* name;
    double alphaDegrees;
    double y0, y1;  // Y ordinates at 0 and 40 degrees
    double expectedY;
    double x0, x1;
    double expectedX;
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class ProfileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileLookup, CutsYToAWholeNumberAndXOnlyInItsStep) {
    const LookupCase& c = GetParam();
    const RunParameters p = typed(AngularType::UserDefined, Symmetry::Rectangular);
    const Distribution y = profile({0, 40}, {c.y0, c.y1});
    const Distribution x = profile({0, 40}, {c.x0, c.x1});
    test::CarriedWeighting flux(p, y, x);
    // φ = 45 degrees: both transverse angles are θ / √2.
    const double theta = c.alphaDegrees * kDegree * std::sqrt(2.0);
    flux.relativeIntensity(theta, kPi / 4);
    EXPECT_NEAR(flux.lastY(), c.expectedY, 1e-9) << c.name;
    EXPECT_NEAR(flux.lastX(), c.expectedX, 1e-9) << c.name;
    EXPECT_NEAR(flux.relativeIntensity(theta, kPi / 4), c.expectedY * c.expectedX, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, ProfileLookup,
    ::testing::Values(
        // 80 -> 40: at 0.2475 of the segment 70.1, cut to 70 by Y; at 0.26, 69.6 cut to 69.
        LookupCase{"quarter", 9.9, 80, 40, 70, 80, 40, 70.1},
        LookupCase{"cut", 10.4, 80, 40, 69, 80, 40, 69.6},
        // A step of -0.5 is cut to 0: the X lookup gives 100 everywhere in the segment.
        LookupCase{"half step", 20, 100, 99.5, 99, 100, 99.5, 100}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A photometric file's profiles (ProfileReading::Linear) are read as stated: no cut of
// the Y value nor of the X step, 0 outside the profile's angles instead of the value of
// the ray before, so a run needs no carry from ray to ray. The same segments as above, the
// values written out from the straight line through the two ends.
TEST(Flux, LinearReadingIsTheStraightLineAndZeroOutside) {
    RunParameters p = typed(AngularType::UserDefined, Symmetry::Rectangular);
    p.profileReading = ProfileReading::Linear;
    // Y 80 → 40 and X 0.9 → 0.1 over 0 ... 40°: values below 1 are all a cut would leave 0.
    const Distribution y = profile({0, 40}, {80, 40});
    const Distribution x = profile({0, 40}, {0.9, 0.1});
    test::CarriedWeighting flux(p, y, x);
    struct Point {
        double yDegrees, xDegrees;  // the transverse angles θ cos φ and θ sin φ
        double expected;
    } points[] = {
        {10.4, 10.4, (80 - 40 * 10.4 / 40) * (0.9 - 0.8 * 10.4 / 40)},
        {9.9, 30.25, (80 - 40 * 9.9 / 40) * (0.9 - 0.8 * 30.25 / 40)},
        {0, 0, 80 * 0.9},  // the first abscissa belongs to the profile
        {20, 39.99, 60 * (0.9 - 0.8 * 39.99 / 40)},
        {41, 10, 0},    // beyond the Y profile
        {10, 40.5, 0},  // beyond the X profile
    };
    for (const Point& point : points) {
        const double theta = std::hypot(point.yDegrees, point.xDegrees) * kDegree;
        const double phi = std::atan2(point.xDegrees, point.yDegrees);
        EXPECT_NEAR(flux.relativeIntensity(theta, phi), point.expected, 1e-9)
            << point.yDegrees << ", " << point.xDegrees;
    }
    // Zero beyond the profile even right after a lit ray: nothing is carried over.
    EXPECT_GT(flux.relativeIntensity(10 * kDegree, 0.2), 0);
    EXPECT_EQ(flux.relativeIntensity(50 * kDegree, 0.2), 0);

    // The Window reading of the same profiles cuts Y to 69 and the X step of -0.8 to 0.
    p.profileReading = ProfileReading::Window;
    test::CarriedWeighting window(p, y, x);
    EXPECT_NEAR(window.relativeIntensity(10.4 * kDegree * std::sqrt(2.0), kPi / 4), 69 * 0.9, 1e-9);
}

// The profile angle of a ray at θ with elliptical symmetry, computed as the lookup does,
// so that a test can put an abscissa exactly on it.
double alphaOf(double theta) { return theta * 180 * (1 / kPi); }

TEST(Flux, AnglesInNoSegmentKeepThePreviousValuesWhichStartAtZero) {
    const RunParameters p = typed(AngularType::UserDefined, Symmetry::Elliptical);
    const Distribution y = profile({alphaOf(0.2), alphaOf(0.3), alphaOf(0.4)}, {100, 43, 10});
    test::CarriedWeighting flux(p, y, y);
    // Along the axis the angle is below the first abscissa: no segment yet, both are 0.
    EXPECT_EQ(flux.relativeIntensity(0, 0), 0.0);
    EXPECT_EQ(flux.lastY(), 0.0);
    flux.relativeIntensity(0.25, 0);
    EXPECT_EQ(flux.lastY(), 71);  // 71.5 cut
    // Exactly the first abscissa falls in no segment; beyond the last neither.
    flux.relativeIntensity(0.2, 0);
    EXPECT_EQ(flux.lastY(), 71);
    flux.relativeIntensity(0.5, 0);
    EXPECT_EQ(flux.lastY(), 71);
    // An angle equal to an upper abscissa belongs to that segment.
    flux.relativeIntensity(0.3, 0);
    EXPECT_EQ(flux.lastY(), 43);
    EXPECT_NEAR(flux.lastX(), 43, 1e-12);

    // The segment search does not stop at a match: with a repeated abscissa the last wins.
    const RunParameters rectangular = typed(AngularType::UserDefined, Symmetry::Rectangular);
    const Distribution twice = profile({0, 20, 0, 20}, {100, 100, 40, 40});
    test::CarriedWeighting repeated(rectangular, twice, twice);
    repeated.relativeIntensity(10 * kDegree * std::sqrt(2.0), kPi / 4);
    EXPECT_NEAR(repeated.lastY(), 40, 1e-9);
}

TEST(Flux, EllipticalSymmetryBlendsYOnTheYAxisAndXOnTheXAxis) {
    const RunParameters p = typed(AngularType::UserDefined, Symmetry::Elliptical);
    const Distribution y = profile({0, 90}, {100, 10});
    const Distribution x = profile({0, 90}, {50, 5});
    test::CarriedWeighting flux(p, y, x);
    const double theta = 30.5 * kDegree;
    EXPECT_NEAR(flux.relativeIntensity(theta, 0), 69, 1e-9);            // 69.5 cut to 69
    EXPECT_NEAR(flux.relativeIntensity(theta, kPi / 2), 34.75, 1e-9);   // 50 - 45 x 30.5 / 90
    EXPECT_NEAR(flux.relativeIntensity(theta, kPi / 4), 51.875, 1e-9);  // halfway blend
}

TEST(Flux, RectangularUserDefinedNearTheAxisApproachesTenThousand) {
    const RunParameters p = typed(AngularType::UserDefined, Symmetry::Rectangular);
    const Distribution flat = profile({0, 10, 90}, {100, 100, 0});
    test::CarriedWeighting flux(p, flat, flat);
    EXPECT_NEAR(flux.relativeIntensity(0.01, 0.7), 10000, 1e-9);
}

// What a profile gives at angle alpha by the rule itself: every segment with
// A[j] < alpha <= A[j+1] is tried and the last one wins.
bool lastSegmentValue(const Distribution& d, double alpha, double& value) {
    bool found = false;
    for (std::size_t j = 0; j + 1 < d.count(); ++j) {
        const double a0 = d.abscissae[j], a1 = d.abscissae[j + 1];
        if (a0 < alpha && alpha <= a1) {
            const double t = (alpha - a0) / (a1 - a0);
            value =
                std::fabs(std::trunc(d.ordinates[j] + (d.ordinates[j + 1] - d.ordinates[j]) * t));
            found = true;
        }
    }
    return found;
}

// An ascending profile of 100 abscissae, falling from 100 to 0: `marks` at every tenth place
// (the test's angles fall on them exactly), the rest between.
Distribution longProfile(const std::vector<double>& marks) {
    std::vector<double> a, o;
    for (std::size_t i = 0; i < 100; ++i) {
        const std::size_t k = std::min(i / 10, marks.size() - 1);
        const std::size_t next = std::min(k + 1, marks.size() - 1);
        a.push_back(marks[k] + (marks[next] - marks[k]) * static_cast<double>(i % 10) / 10);
        o.push_back(100 - static_cast<double>(i));
    }
    return profile(a, o);
}

// Ascending profiles are searched without branches (counted, or halved when long), others
// whole: the same segment either way, at the abscissae themselves, between them, before the
// first and after the last.
TEST(Flux, EveryProfileFindsTheSegmentTheRuleFinds) {
    const RunParameters p = typed(AngularType::UserDefined, Symmetry::Elliptical);
    std::vector<double> thetas;  // angles whose profile angle is an abscissa exactly
    for (int i = 0; i < 40; ++i) thetas.push_back(0.01 + 0.035 * i);
    const auto abscissaeOf = [&](std::initializer_list<int> picks) {
        std::vector<double> a;
        for (const int i : picks) a.push_back(alphaOf(thetas[static_cast<std::size_t>(i)]));
        return a;
    };
    const Distribution profiles[] = {
        profile(abscissaeOf({0, 3, 7, 12, 20, 39}), {100, 90, 70, 40, 10, 0}),
        profile(abscissaeOf({2, 5, 5, 9, 9, 9, 30}), {100, 80, 60, 50, 40, 30, 5}),  // repeats
        profile(abscissaeOf({0, 20, 10, 30, 5, 39}), {100, 50, 75, 20, 90, 0}),      // unsorted
        profile({-5, 0, 30, 60}, {10, 100, 50, 0}),
        profile({7}, {100}),
        profile({}, {}),
        longProfile(abscissaeOf({1, 4, 4, 8, 15, 22, 31, 37}))};  // long enough to be halved
    for (const Distribution& d : profiles) {
        const FluxWeighting flux(p, d, d);
        std::vector<double> angles = thetas;
        for (int i = 0; i < 400; ++i) angles.push_back(i * 0.004);
        for (const double theta : angles) {
            EmissionDirection direction;
            direction.theta = theta;
            const lumiva::ProfileLookup found = flux.lookUp(direction);
            double expected = 0;
            ASSERT_EQ(found.foundY, lastSegmentValue(d, std::fabs(alphaOf(theta)), expected))
                << d.count() << " abscissae, theta " << theta;
            if (found.foundY) {
                ASSERT_EQ(found.y, expected) << "theta " << theta;
            }
        }
    }
}

}  // namespace
}  // namespace lumiva
