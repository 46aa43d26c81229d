#include "generation/relative_intensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "profile_integrals.h"

namespace lumiva {
namespace {

constexpr double kDegree = kPi / 180;

using test::profile;

RunParameters parameters(AngularType type, Symmetry symmetry = Symmetry::Rectangular) {
    RunParameters p;
    p.angularType = type;
    p.symmetry = symmetry;
    p.rayCount = 1000;
    p.ax = p.ay = 0.8;
    p.thetaMax = 0.8;
    p.extent = 2 * kPi;
    p.gx = 20 * kDegree;
    p.gy = 10 * kDegree;
    p.sgx = p.sgy = 1;
    return p;
}

// The value at (θ, φ), written out from each type's definition.
struct IntensityCase {
    const char* name;
    AngularType type;
    Symmetry symmetry;
    double theta, phi;
    double expected;
};

class RelativeIntensityCases : public testing::TestWithParam<IntensityCase> {};

TEST_P(RelativeIntensityCases, MatchesTheDefinition) {
    const IntensityCase& c = GetParam();
    const RunParameters p = parameters(c.type, c.symmetry);
    // Y: 100 at 0°, 50 at 40°; X: 80 at 0°, 0 at 40° (percent), linear in between.
    const Distribution y = profile({0, 40}, {100, 50});
    const Distribution x = profile({0, 40}, {80, 0});
    const RelativeIntensity intensity(p, y, x);
    EXPECT_NEAR(intensity.at(c.theta, std::sin(c.phi), std::cos(c.phi)), c.expected,
                1e-9 * (1 + c.expected));
}

const double t20 = 20 * kDegree;
INSTANTIATE_TEST_SUITE_P(
    Types, RelativeIntensityCases,
    testing::Values(
        IntensityCase{"lambertian", AngularType::Lambertian, Symmetry::Rectangular, 60 * kDegree,
                      1.0, 0.5},
        IntensityCase{"uniform", AngularType::Uniform, Symmetry::Rectangular, 0.3, 2.0, 0.1},
        // Along +x (φ = 90°) only the X width counts: 100 exp(-2 (20/20)²).
        IntensityCase{"gaussian_x", AngularType::Gaussian, Symmetry::Rectangular, t20, kPi / 2,
                      100 * std::exp(-2.0)},
        // Along +y (φ = 0) the Y width, 10°: 100 exp(-2 (20/10)²).
        IntensityCase{"gaussian_y", AngularType::Gaussian, Symmetry::Rectangular, t20, 0,
                      100 * std::exp(-8.0)},
        // Elliptical: along y the Y profile at 20° (75), along x the X profile (40), and
        // cos²φ (iy - ix) + ix in between: at 45° 0.5 × 35 + 40.
        IntensityCase{"user_elliptical_y", AngularType::UserDefined, Symmetry::Elliptical, t20, 0,
                      75},
        IntensityCase{"user_elliptical_x", AngularType::UserDefined, Symmetry::Elliptical, t20,
                      kPi / 2, 40},
        IntensityCase{"user_elliptical_45", AngularType::UserDefined, Symmetry::Elliptical, t20,
                      kPi / 4, 57.5},
        // Rectangular: Y at θ cos φ, X at θ sin φ, multiplied; 20° along y: 75 × 80.
        IntensityCase{"user_rectangular_y", AngularType::UserDefined, Symmetry::Rectangular, t20,
                      0, 75 * 80},
        // Beyond 40° the profiles have no value: 0, not the last value.
        IntensityCase{"user_beyond_profile", AngularType::UserDefined, Symmetry::Elliptical,
                      45 * kDegree, 0, 0}),
    [](const testing::TestParamInfo<IntensityCase>& info) { return info.param.name; });

// An ascending profile is searched by halving, any other one whole: both give the linear
// interpolation, steps (a repeated angle) and both ends included.
TEST(RelativeIntensity, AscendingAndUnorderedProfilesInterpolateAlike) {
    const RunParameters p = parameters(AngularType::UserDefined, Symmetry::Elliptical);
    const Distribution ascending = profile({0, 10, 10, 20, 40}, {100, 100, 50, 50, 10});
    const Distribution descending = profile({40, 20, 10, 10, 0}, {10, 50, 50, 100, 100});
    const RelativeIntensity up(p, ascending, ascending), down(p, descending, descending);
    struct Point {
        double degrees, expected;
    } points[] = {{0, 100}, {5, 100}, {15, 50}, {30, 30}, {40, 10}, {39.999, 10.002}};
    for (const Point& point : points) {
        const double theta = point.degrees * kDegree;
        EXPECT_NEAR(up.at(theta, 0, 1), point.expected, 1e-9) << point.degrees;
        EXPECT_NEAR(down.at(theta, 0, 1), point.expected, 1e-9) << point.degrees;
    }
    EXPECT_FALSE(up.covered(40.001 * kDegree, 0, 1));
    EXPECT_FALSE(down.covered(40.001 * kDegree, 0, 1));
}

TEST(RelativeIntensity, CoveredOnlyWithinBothProfiles) {
    const RunParameters p = parameters(AngularType::UserDefined, Symmetry::Rectangular);
    const Distribution y = profile({0, 40}, {100, 50});
    const Distribution x = profile({0, 10}, {80, 0});
    const RelativeIntensity intensity(p, y, x);
    // Along y the X angle is 0: both covered up to 40°; along x the X profile ends at 10°.
    EXPECT_TRUE(intensity.covered(30 * kDegree, 0, 1));
    EXPECT_TRUE(intensity.covered(10 * kDegree, 1, 0));
    EXPECT_FALSE(intensity.covered(11 * kDegree, 1, 0));
    const RelativeIntensity lambertian(parameters(AngularType::Lambertian), y, x);
    EXPECT_TRUE(lambertian.covered(1.2, 1, 0));
}

TEST(RelativeIntensity, DomainFollowsLimitsAndExtent) {
    RunParameters ellipse = parameters(AngularType::Lambertian);
    ellipse.ax = 0.2;
    ellipse.ay = 0.4;
    ellipse.thetaMax = 0.4;
    ellipse.extent = kPi;  // φ from 0 (+y) through +x to π (-y)
    RunParameters rectangle = ellipse;
    rectangle.naLimits = NaLimits::Rectangle;
    rectangle.thetaMax = std::sqrt(0.2 * 0.2 + 0.4 * 0.4);
    const Distribution none;
    const RelativeIntensity inEllipse(ellipse, none, none), inRectangle(rectangle, none, none);
    struct Direction {
        double theta, phi;
        bool ellipse, rectangle;
    } directions[] = {
        {0.39, 0, true, true},            // along y, inside ay
        {0.19, kPi / 2, true, true},      // along x, inside ax
        {0.21, kPi / 2, false, false},    // along x, beyond ax
        {0.40, 0.5, false, true},         // the rectangle's corner region
        {0.10, 1.5 * kPi, false, false},  // beyond the extent
    };
    for (const Direction& d : directions) {
        const double s = std::sin(d.phi), c = std::cos(d.phi);
        EXPECT_EQ(inEllipse.inDomain(d.theta, d.phi, s, c), d.ellipse) << d.theta << " " << d.phi;
        EXPECT_EQ(inRectangle.inDomain(d.theta, d.phi, s, c), d.rectangle)
            << d.theta << " " << d.phi;
    }
}

// The share of the flux outside the aperture limits, against solid angles and integrals
// written out: a constant intensity outside a cone of half-angle a holds (1 + cos a) / 2 of
// the sphere's flux.
TEST(RelativeIntensity, ShareOutsideTheApertureIsTheIntegralBeyondTheLimits) {
    const Distribution constant = profile({0, 180}, {100, 100});
    // A downlight with light going up, straight lines between its angles.
    const double angles[] = {0, 60, 90, 120, 180}, values[] = {100, 50, 10, 5, 2};
    const Distribution downlight = profile({std::begin(angles), std::end(angles)},
                                           {std::begin(values), std::end(values)});
    const double downlightUp = test::shareBeyond90(angles, values);
    const Distribution endsAt60 = profile({0, 60}, {100, 0});
    const Distribution endsAt20 = profile({0, 20}, {100, 0});
    struct Case {
        const char* name;
        const Distribution& angular;
        Symmetry symmetry;
        NaLimits limits;
        double apertureDegrees;
        double expected;
    } cases[] = {
        {"hemisphere", constant, Symmetry::Elliptical, NaLimits::Ellipse, 90, 0.5},
        {"cone of 30", constant, Symmetry::Elliptical, NaLimits::Ellipse, 30,
         (1 + std::cos(30 * kDegree)) / 2},
        {"rectangular symmetry, cone of 60", constant, Symmetry::Rectangular, NaLimits::Ellipse,
         60, 0.75},
        {"downlight", downlight, Symmetry::Elliptical, NaLimits::Ellipse, 90, downlightUp},
        {"profile ends at the limit", endsAt60, Symmetry::Elliptical, NaLimits::Ellipse, 60, 0},
        // The square of ±20° holds the cone of 20° whole.
        {"inside rectangle limits", endsAt20, Symmetry::Elliptical, NaLimits::Rectangle, 20, 0},
    };
    for (const Case& c : cases) {
        RunParameters p = parameters(AngularType::UserDefined, c.symmetry);
        p.naLimits = c.limits;
        p.ax = p.ay = c.apertureDegrees * kDegree;
        EXPECT_NEAR(shareOutsideAperture(RelativeIntensity(p, c.angular, c.angular)), c.expected,
                    1e-5)
            << c.name;
    }
    // The downlight's share is no rounding matter: about a tenth.
    EXPECT_NEAR(downlightUp, 0.1063, 1e-4);
    // No flux at all: no share.
    const Distribution dark = profile({0, 90}, {0, 0});
    EXPECT_TRUE(std::isnan(shareOutsideAperture(
        RelativeIntensity(parameters(AngularType::UserDefined), dark, dark))));
}

}  // namespace
}  // namespace lumiva
