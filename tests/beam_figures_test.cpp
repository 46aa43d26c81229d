// Beam and field angles, the mean direction and the flux outside the beam, for ray sets
// drawn here from the sources' definitions (fixed seeds), against the formulas.
#include "verification/beam_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>

namespace lumiva {
namespace {

constexpr double kDegree = kPi / 180;

struct Direction {
    double L, M, N, w;
};

// The direction at polar angle θ and azimuth φ (from +y towards +x).
Direction polar(double theta, double phi, double w) {
    return {std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), std::cos(theta), w};
}

using Draw = std::function<Direction(std::mt19937_64&)>;

// I ∝ cosⁿ θ over the hemisphere, equal rays: cos θ = u^(1 / (n + 1)).
Draw cosinePower(double n) {
    return [n](std::mt19937_64& random) {
        std::uniform_real_distribution<double> u(0, 1);
        const double theta = std::acos(std::pow(u(random), 1 / (n + 1)));
        return polar(theta, 2 * kPi * u(random), 1);
    };
}

// I ∝ exp(−2 (θ / G)²): (θx, θy) normal with σ = G / 2 gives exp(−2 (θ / G)²) θ dθ, and
// the weight sin θ / θ turns that into the intensity per solid angle.
Draw gaussian(double g) {
    return [g](std::mt19937_64& random) {
        std::normal_distribution<double> normal(0, g / 2);
        const double tx = normal(random), ty = normal(random);
        const double theta = std::hypot(tx, ty);
        const double sinc = theta > 0 ? std::sin(theta) / theta : 1;
        return Direction{sinc * tx, sinc * ty, std::cos(theta), sinc};
    };
}

// A direction turned by `tilt` about the y axis, towards +x.
Direction tilted(Direction d, double tilt) {
    return {d.L * std::cos(tilt) + d.N * std::sin(tilt), d.M,
            d.N * std::cos(tilt) - d.L * std::sin(tilt), d.w};
}

void add(BeamSums& sums, const Direction& d) {
    sums.add(d.L, d.M, d.N, anglesOf(d.L, d.M, d.N), d.w);
}

RunParameters hemisphere(AngularType type) {
    RunParameters p;
    p.angularType = type;
    p.rayCount = 1000000;
    p.ax = p.ay = p.thetaMax = kPi / 2;
    p.extent = 2 * kPi;
    p.gx = p.gy = 20 * kDegree;
    p.sgx = p.sgy = 1;
    return p;
}

struct BeamCase {
    const char* name;
    Draw draw;
    int rays;
    double beam, field;  // full angles from the formula, degrees
    double within;       // degrees
};

void PrintTo(const BeamCase& c, std::ostream* out) { *out << c.name; }

// Full angle of I = cosⁿ θ at `level`: 2 acos(level^(1/n)); of exp(−2 (θ/G)²):
// 2 G sqrt(ln(1/level) / 2).
double cosineWidth(double n, double level) {
    return 2 * std::acos(std::pow(level, 1 / n)) / kDegree;
}
double gaussianWidth(double g, double level) {
    return 2 * g * std::sqrt(std::log(1 / level) / 2) / kDegree;
}

const BeamCase kBeamCases[] = {
    {"Lambertian", cosinePower(1), 1000000, 120, 2 * std::acos(0.1) / kDegree, 1},
    {"cos5", cosinePower(5), 1000000, cosineWidth(5, 0.5), cosineWidth(5, 0.1), 1},
    {"Gaussian20", gaussian(20 * kDegree), 1000000, gaussianWidth(20 * kDegree, 0.5),
     gaussianWidth(20 * kDegree, 0.1), 0.5},
    {"Gaussian4", gaussian(4 * kDegree), 300000, gaussianWidth(4 * kDegree, 0.5),
     gaussianWidth(4 * kDegree, 0.1), 0.3},
};

class BeamAngles : public ::testing::TestWithParam<BeamCase> {};

TEST_P(BeamAngles, BothPlanesMatchTheFormula) {
    const BeamCase& c = GetParam();
    std::mt19937_64 random(24);
    BeamSums sums;
    for (int i = 0; i < c.rays; ++i) add(sums, c.draw(random));
    CheckResult r;
    sums.fill(r, nullptr);
    ASSERT_TRUE(r.beam);
    ASSERT_EQ(r.beam->planes.size(), 2u);
    for (const PlaneBeam& plane : r.beam->planes) {
        SCOPED_TRACE(plane.name);
        ASSERT_TRUE(plane.beamAngle && plane.fieldAngle);
        EXPECT_NEAR(*plane.beamAngle, c.beam, c.within);
        EXPECT_NEAR(*plane.fieldAngle, c.field, c.within);
        EXPECT_FALSE(plane.targetBeamAngle);
    }
    // Symmetric about the axis: the mean direction is +z.
    EXPECT_NEAR(r.beam->centroidX, 0, 0.1);
    EXPECT_NEAR(r.beam->centroidY, 0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Sources, BeamAngles, ::testing::ValuesIn(kBeamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The target's angles come from its own definition, each plane from its own width.
TEST(TargetBeamAngles, FollowTheDefinitions) {
    const Distribution none;
    const RunIntensity lambertianRun(hemisphere(AngularType::Lambertian), none, none);
    const TargetIntensity lambertian(lambertianRun);
    RunParameters p = hemisphere(AngularType::Gaussian);
    p.gx = 20 * kDegree;
    p.gy = 8 * kDegree;
    const RunIntensity gaussRun(p, none, none);
    const TargetIntensity gauss(gaussRun);
    for (const double level : {kBeamLevel, kFieldLevel}) {
        for (const bool alongX : {true, false}) {
            EXPECT_NEAR(*targetFullWidth(lambertian, alongX, level), 2 * std::acos(level) / kDegree,
                        0.05);
            EXPECT_NEAR(*targetFullWidth(gauss, alongX, level),
                        gaussianWidth(alongX ? p.gx : p.gy, level), 0.05);
        }
    }
}

// A curve that never falls to the level on one side has no full angle.
TEST(FullWidth, NeedsBothSides) {
    EXPECT_FALSE(fullWidthAt({1, 1, 1, 0.8}, 1, 0.5));
    EXPECT_FALSE(fullWidthAt({0, 0, 0}, 1, 0.5));
    EXPECT_DOUBLE_EQ(*fullWidthAt({0, 1, 0}, 2, 0.5), 2);  // 0.5 either side of the middle
}

// A Lambertian set tilted towards +x against an upright Lambertian target: the mean
// direction's offset is the tilt, and no flux leaves a beam that fills the hemisphere.
TEST(Centroid, OffsetIsTheTilt) {
    const Distribution none;
    const RunParameters p = hemisphere(AngularType::Lambertian);
    const RunIntensity run(p, none, none);
    const TargetIntensity target(run);
    const TargetScan scan(p, target);
    for (const double tilt : {0.0, 1.0, 3.0}) {
        SCOPED_TRACE(tilt);
        std::mt19937_64 random(7);
        BeamSums sums;
        sums.judgeAgainst(p, scan);
        const Draw draw = cosinePower(1);
        for (int i = 0; i < 1000000; ++i) add(sums, tilted(draw(random), tilt * kDegree));
        CheckResult r;
        sums.fill(r, &target);
        ASSERT_TRUE(r.beam->targetCentroidX);
        EXPECT_NEAR(*r.beam->targetCentroidX, 0, 1e-9);
        EXPECT_NEAR(r.beam->offsetX, tilt, 0.1);
        EXPECT_NEAR(r.beam->offsetY, 0, 0.1);
        EXPECT_NEAR(*r.beam->planes[0].targetBeamAngle, 120, 0.05);
    }
}

// A 20° Gaussian target and a set with a share h of its flux in a Lambertian halo. The
// target falls to 10⁻⁴ at θ₀ = G sqrt(ln 10⁴ / 2); a Lambertian has cos² θ₀ of its flux
// beyond, and the Gaussian, whose flux beyond θ is exp(−2 (θ / G)²), 10⁻⁴ of its own.
TEST(OutsideBeam, IsTheHaloBeyondTheBeamsEdge) {
    const Distribution none;
    const RunParameters p = hemisphere(AngularType::Gaussian);
    const RunIntensity run(p, none, none);
    const TargetIntensity target(run);
    const TargetScan scan(p, target);
    const double edge = p.gx * std::sqrt(std::log(1 / kBeamEdge) / 2);
    for (const double halo : {0.0, 0.02, 0.05}) {
        SCOPED_TRACE(halo);
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> u(0, 1);
        BeamSums sums;
        sums.judgeAgainst(p, scan);
        const Draw beam = gaussian(p.gx), diffuse = cosinePower(1);
        const int rays = 400000;
        long double beamFlux = 0;
        std::vector<Direction> haloRays;
        for (int i = 0; i < rays; ++i) {
            const bool inHalo = u(random) < halo;
            const Direction d = inHalo ? diffuse(random) : beam(random);
            if (inHalo) {
                haloRays.push_back(d);
            } else {
                beamFlux += d.w;
                add(sums, d);
            }
        }
        // The halo's rays carry `halo` of the whole flux.
        const double each = haloRays.empty() ? 0
                                             : static_cast<double>(beamFlux) * halo / (1 - halo) /
                                                   static_cast<double>(haloRays.size());
        for (Direction d : haloRays) {
            d.w = each;
            add(sums, d);
        }
        CheckResult r;
        sums.fill(r, &target);
        ASSERT_TRUE(r.beam->outsideBeamShare);
        const double expected = halo * std::cos(edge) * std::cos(edge) + (1 - halo) * kBeamEdge;
        EXPECT_NEAR(*r.beam->outsideBeamShare, expected, 0.05 * halo + 5e-5);
    }
}

}  // namespace
}  // namespace lumiva

namespace lumiva {
namespace {

// The quick bin of an angle in a plane must be the library's arc tangent's bin for every
// direction: random ones, those on and a hair either side of every bin edge, the axes and
// signed zeros.
// A measured set's profile without a target: a plateau of equal rays uniform in solid
// angle (a uniform source, 10^6 rays) with one ray of 400 times their flux near the axis,
// the spike a maker's file shows at θ ≈ 0 where the rings are smallest. The scale is the
// plateau's, the spike's ring is marked as one of few rays, and each ring's σ is its value
// over √n for n equal rays.
TEST(Profile, IsScaledAwayFromRingsOfFewRaysAndCarriesItsNoise) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(0, 1);
    BeamSums sums;
    for (int i = 0; i < 1000000; ++i) add(sums, polar(std::acos(u(random)), 2 * kPi * u(random), 1));
    add(sums, polar(0.1 * kDegree, 0, 400));
    CheckResult r;
    sums.fill(r, nullptr);
    const AngleCurve& profile = r.beam->profile;
    ASSERT_EQ(profile.sigma.size(), profile.measured.size());
    ASSERT_EQ(profile.effectiveRays.size(), profile.measured.size());
    // The first ring: a cap of ½°, 38 rays of the plateau and the spike.
    EXPECT_LT(profile.effectiveRays[0], kFewProfileRays);
    EXPECT_GT(profile.measured[0], 5);
    // The plateau (10^6 rays over 180 rings of ½°, from about 80 rays near the axis to 8700
    // at 90°) near 1: the scale, rings averaged to 2 % noise, is the greatest of some 180
    // such values, a few of its σ above the plateau. The greatest single ring of at least
    // 100 rays would have been 20 % above it.
    double mean = 0;
    int rings = 0;
    for (std::size_t k = 60; k < 180; ++k) {
        const double n = profile.effectiveRays[k];
        EXPECT_NEAR(profile.sigma[k] / profile.measured[k], 1 / std::sqrt(n), 1e-9) << k;
        mean += profile.measured[k];
        ++rings;
    }
    mean /= rings;
    EXPECT_GT(mean, 0.94);
    EXPECT_LE(mean, 1.0);
    // Beyond 90° nothing: no rays, no noise.
    EXPECT_EQ(profile.measured[200], 0);
    EXPECT_EQ(profile.sigma[200], 0);
}

TEST(PlaneBin, IsTheArcTangentsBinEverywhere) {
    std::vector<std::pair<double, double>> cases = {
        {0.0, 1.0}, {-0.0, 1.0}, {0.0, -1.0}, {-0.0, -1.0}, {1.0, 0.0}, {-1.0, 0.0},
        {1.0, -0.0}, {0.0, 0.0}, {-0.0, -0.0}, {1e-300, 1.0}, {1.0, 1e-300}, {1.0, 1.0},
        {-1.0, -1.0}, {0.41421356237309503, 1.0}, {1.0, 0.41421356237309503}};
    for (int i = 0; i <= BeamSums::kBins; ++i) {
        const double edge = -kPi + 2 * kPi * i / BeamSums::kBins;
        for (const double nudge : {0.0, 1e-15, -1e-15, 1e-11, -1e-11, 1e-8, -1e-8})
            cases.emplace_back(std::sin(edge + nudge), std::cos(edge + nudge));
    }
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 1000000; ++i) cases.emplace_back(normal(random), normal(random));
    for (const auto& [y, x] : cases)
        ASSERT_EQ(BeamSums::planeBin(y, x), BeamSums::exactPlaneBin(y, x)) << y << ", " << x;
}

}  // namespace
}  // namespace lumiva
