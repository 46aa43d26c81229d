#include "settings/source_tables.h"
#include "generation/equal_flux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "distributions/distribution_file.h"
#include "generation/ray_run.h"
#include "generation/relative_intensity.h"
#include "generation/sobol.h"
#include "raysets/ray_set_format.h"
#include "settings/run_entries.h"
#include "test_files.h"
#include "profile_integrals.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

using test::slurp;

constexpr double kDegree = kPi / 180;

using test::profile;

// A source as a user would enter it, through the run's one conversion, so that θmax and
// the limits are the run's own.
RunParameters source(AngularType type, double naX, double naY,
                     NaLimits limits = NaLimits::Ellipse, std::int32_t extentDegrees = 360) {
    RunEntries e;
    e.angularType = type;
    e.naX = naX;
    e.naY = naY;
    e.naLimits = limits;
    e.extentDegrees = extentDegrees;
    e.rayCount = 1000;
    return toRunParameters(e);
}

// The domain's edge at azimuth φ, found by halving with the run's own aperture test: what
// the limits mean, independently of how the table spreads its rows.
double edgeByHalving(const RunParameters& p, double phi) {
    const double s = std::sin(phi), c = std::cos(phi);
    double inside = 0, outside = p.thetaMax * (1 + 1e-12) + 1e-300;
    if (insideAperture(p, p.thetaMax, s, c)) return p.thetaMax;
    for (int step = 0; step < 60; ++step) {
        const double middle = (inside + outside) / 2;
        (insideAperture(p, middle, s, c) ? inside : outside) = middle;
    }
    return inside;
}

// Ω = ∫ (1 - cos θedge(φ)) dφ over the extent, by the midpoint rule.
double solidAngleByQuadrature(const RunParameters& p) {
    constexpr int kSteps = 20000;
    double sum = 0;
    for (int k = 0; k < kSteps; ++k)
        sum += 1 - std::cos(edgeByHalving(p, p.extent * (k + 0.5) / kSteps));
    return sum * p.extent / kSteps;
}

// The direction's angles as an optical program would take them from L, M, N.
struct Angles {
    double theta, phi;
};
Angles anglesOf(double L, double M, double N) {
    return {std::atan2(std::hypot(L, M), N), std::atan2(L, M)};
}

// ------------------------------------------------------------ the table on its own

struct DomainCase {
    const char* name;
    NaLimits limits;
    double naX, naY;
    std::int32_t extentDegrees;
};

void PrintTo(const DomainCase& c, std::ostream* out) { *out << c.name; }

class EqualFluxDomain : public ::testing::TestWithParam<DomainCase> {};

// A constant intensity over domains of every shape: every direction of a fine lattice of
// fractions (both ends included) lies inside the domain, the directions reach its edge,
// the table's solid angle is the domain's, and the directions are uniform over it (the
// share within a small cone about the axis is the cone's share of Ω).
TEST_P(EqualFluxDomain, DirectionsFillTheDomainAndNeverLeaveIt) {
    const DomainCase& c = GetParam();
    const RunParameters p = source(AngularType::Uniform, c.naX, c.naY, c.limits, c.extentDegrees);
    const Distribution none;
    const RelativeIntensity intensity(p, none, none);
    const EqualFluxDirections table(intensity);

    const double omega = solidAngleByQuadrature(p);
    EXPECT_NEAR(table.solidAngle(), omega, 2e-4 * omega);

    // The middles of a lattice of fractions, then with the extremes each sequence can give.
    constexpr int kSide = 400;
    std::vector<double> fractions;
    for (int k = 0; k < kSide; ++k) fractions.push_back((k + 0.5) / kSide);
    const double cone = 0.5 * std::min(edgeByHalving(p, 0), edgeByHalving(p, kPi / 2));
    int inCone = 0;
    for (double u : fractions)
        for (double v : fractions) inCone += table.direction({u, v}).theta < cone;
    const double coneShare = p.extent * (1 - std::cos(cone)) / omega;
    EXPECT_NEAR(static_cast<double>(inCone) / (kSide * kSide), coneShare, 0.004) << cone;

    for (double extreme : {0.0, 0.5 / kGridResolution, 1 - 0.5 / kGridResolution, 1 - 0x1p-30,
                           std::nextafter(1.0, 0.0), 1.0})
        fractions.push_back(extreme);
    int outside = 0;
    double nearestEdge = 0, largestPhi = 0;
    for (double u : fractions) {
        for (double v : fractions) {
            const EmissionDirection d = table.direction({u, v});
            outside += !intensity.inDomain(d.theta, d.phi, d.sinPhi, d.cosPhi);
            ASSERT_NEAR(d.L * d.L + d.M * d.M + d.N * d.N, 1, 1e-13) << u << " " << v;
            ASSERT_NEAR(d.N, std::cos(d.theta), 1e-13) << u << " " << v;
            ASSERT_NEAR(d.L, std::sin(d.theta) * std::sin(d.phi), 1e-13) << u << " " << v;
            nearestEdge = std::max(nearestEdge, d.theta / edgeByHalving(p, d.phi));
            largestPhi = std::max(largestPhi, d.phi);
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(nearestEdge, 0.999);
    EXPECT_GT(largestPhi, p.extent * 0.999);
    EXPECT_LE(largestPhi, p.extent);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EqualFluxDomain,
    ::testing::Values(DomainCase{"circle", NaLimits::Ellipse, 0.9, 0.9, 360},
                      DomainCase{"ellipse", NaLimits::Ellipse, 0.9, 0.4, 360},
                      DomainCase{"narrow_ellipse", NaLimits::Ellipse, 0.01, 0.02, 360},
                      DomainCase{"rectangle", NaLimits::Rectangle, 0.6, 0.3, 360},
                      // Corners beyond 90° from the axis.
                      DomainCase{"wide_rectangle", NaLimits::Rectangle, 1, 0.95, 360},
                      DomainCase{"quarter_ellipse", NaLimits::Ellipse, 0.7, 0.5, 90},
                      DomainCase{"sliver_of_rectangle", NaLimits::Rectangle, 0.5, 0.5, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The flux every ray carries is ∫ I dΩ / Ω, written out for types whose integral is known.
TEST(EqualFluxTable, FluxIsTheMeanIntensityOverTheDomain) {
    const Distribution none;
    {
        // Lambertian over a cap: the mean of cos θ is (1 + cos θmax) / 2, exactly, since a
        // row is weighed at the middle of its cos θ; a part of the cap by the extent alike.
        for (std::int32_t extent : {360, 90}) {
            const RunParameters p = source(AngularType::Lambertian, 0.8, 0.8,
                                           NaLimits::Ellipse, extent);
            const EqualFluxDirections table(RelativeIntensity(p, none, none));
            EXPECT_NEAR(table.flux(), (1 + std::cos(p.thetaMax)) / 2, 1e-11) << extent;
        }
    }
    {
        // Uniform: 100 / N, whatever the domain.
        const RunParameters p = source(AngularType::Uniform, 0.7, 0.2, NaLimits::Rectangle);
        const EqualFluxDirections table(RelativeIntensity(p, none, none));
        EXPECT_NEAR(table.flux(), 100.0 / p.rayCount, 1e-12 * 100.0 / p.rayCount);
    }
    {
        // A narrow Gaussian: ∫ 100 exp(-2 (θx²/gx² + θy²/gy²)) dΩ, with dΩ = (sin θ / θ)
        // dθx dθy, is 100 π gx gy / 2 × (1 - (gx² + gy²) / 24) to the order kept.
        RunParameters p = source(AngularType::Gaussian, 0.9, 0.9);
        p.gx = 5 * kDegree;
        p.gy = 8 * kDegree;
        const EqualFluxDirections table(RelativeIntensity(p, none, none));
        const double integral =
            100 * kPi * p.gx * p.gy / 2 * (1 - (p.gx * p.gx + p.gy * p.gy) / 24);
        EXPECT_NEAR(table.flux() * table.solidAngle(), integral, 1e-3 * integral);
    }
    {
        // User Defined, both profiles the same and elliptical symmetry: I(θ) is the profile,
        // 0 beyond its last angle (30°, inside the cap of 64°). Each straight piece a + b θ
        // integrates to [-a cos θ + b (sin θ - θ cos θ)].
        RunParameters p = source(AngularType::UserDefined, 0.9, 0.9);
        p.symmetry = Symmetry::Elliptical;
        const Distribution y = profile({0, 10, 30}, {100, 60, 20});
        const double angles[] = {0, 10 * kDegree, 30 * kDegree}, values[] = {100, 60, 20};
        double integral = 0;
        for (int k = 0; k < 2; ++k) {
            const double b = (values[k + 1] - values[k]) / (angles[k + 1] - angles[k]);
            const double a = values[k] - b * angles[k];
            const auto primitive = [&](double t) {
                return -a * std::cos(t) + b * (std::sin(t) - t * std::cos(t));
            };
            integral += primitive(angles[k + 1]) - primitive(angles[k]);
        }
        const double mean = integral / (1 - std::cos(p.thetaMax));
        const EqualFluxDirections table(RelativeIntensity(p, y, y));
        EXPECT_NEAR(table.flux(), mean, 2e-3 * mean);
    }
}

// Over a round cap, with an intensity of θ alone, the polar fraction u alone sets θ, as
// the inverse of the share of the intensity within θ: u = (1 - cos θ) / (1 - cos θmax) for
// Uniform, u = sin²θ / sin²θmax for Lambertian. Within a row the rays are spread uniformly
// in solid angle, which is exact for Uniform and off by far less than a row for Lambertian.
TEST(EqualFluxTable, PolarFractionGivesTheAngleThatHoldsThatShare) {
    struct Case {
        AngularType type;
        double (*angle)(double u, double thetaMax);
        double tolerance;  // radians; a row is 64° / 1024 = 1.1e-3
    };
    const Case cases[] = {
        {AngularType::Uniform,
         [](double u, double m) { return std::acos(1 - u * (1 - std::cos(m))); }, 1e-9},
        {AngularType::Lambertian,
         [](double u, double m) { return std::asin(std::sqrt(u) * std::sin(m)); }, 1e-6},
    };
    const Distribution none;
    for (const Case& c : cases) {
        const RunParameters p = source(c.type, 0.9, 0.9);
        const EqualFluxDirections table(RelativeIntensity(p, none, none));
        double worst = 0;
        for (int k = 0; k <= 20000; ++k) {
            const double u = std::min(k / 20000.0, 1 - 0x1p-30);
            for (double v : {0.0, 0.3, 0.97})
                worst = std::max(worst,
                                 std::fabs(table.direction({u, v}).theta - c.angle(u, p.thetaMax)));
        }
        EXPECT_LT(worst, c.tolerance) << static_cast<int>(c.type);
    }
}

std::string refusal(const RunParameters& p, const Distribution& y, const Distribution& x) {
    try {
        EqualFluxDirections table{RelativeIntensity(p, y, x)};
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "<no failure>";
}

// What no density can follow is refused with the reason, instead of looping or writing
// rays that carry nothing.
TEST(EqualFluxTable, RefusesWhatNoDensityCanFollow) {
    const Distribution zeros = profile({0, 45, 90}, {0, 0, 0});
    const Distribution beyond = profile({40, 50}, {100, 100});  // past an aperture of 30°
    const Distribution lit = profile({0, 90}, {100, 100});
    const Distribution negative = profile({0, 90}, {-10, -10});
    struct Case {
        const char* name;
        RunParameters p;
        const Distribution& y;
        const Distribution& x;
        std::string message;
    };
    const std::string zero = "the relative intensity is 0 in every direction of the domain";
    RunParameters user = source(AngularType::UserDefined, 0.9, 0.9);
    RunParameters userNarrow = source(AngularType::UserDefined, 0.5, 0.5);
    RunParameters userElliptical = user;
    userElliptical.symmetry = Symmetry::Elliptical;
    const Case cases[] = {
        {"profile of zeros", user, zeros, lit, zero},
        {"light only beyond the apertures", userNarrow, beyond, beyond, zero},
        {"no apertures", source(AngularType::Lambertian, 0, 0), lit, lit,
         "the domain of directions has no solid angle (numerical apertures 0 towards X and 0 "
         "towards Y, extent 360 degrees)"},
        {"one aperture 0", source(AngularType::Gaussian, 0, 0.5), lit, lit,
         "the domain of directions has no solid angle (numerical apertures 0 towards X and 0.5 "
         "towards Y, extent 360 degrees)"},
        {"rectangle of one aperture 0", source(AngularType::Uniform, 0.5, 0, NaLimits::Rectangle),
         lit, lit,
         "the domain of directions has no solid angle (numerical apertures 0.5 towards X and 0 "
         "towards Y, extent 360 degrees)"},
        {"extent 0", source(AngularType::Lambertian, 0.5, 0.5, NaLimits::Ellipse, 0), lit, lit,
         "the domain of directions has no solid angle (numerical apertures 0.5 towards X and 0.5 "
         "towards Y, extent 0 degrees)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.p, c.y, c.x), "Equal-flux rays cannot be drawn: " + c.message)
            << c.name;
    // A negative profile, and Lambertian rectangle limits whose corners pass 90° from the
    // axis, where cos θ < 0: the message names the value and where it was found.
    const std::string negativeProfile = refusal(userElliptical, negative, negative);
    EXPECT_NE(negativeProfile.find(": the relative intensity is negative (-10) at "),
              std::string::npos)
        << negativeProfile;
    const std::string behind =
        refusal(source(AngularType::Lambertian, 1, 1, NaLimits::Rectangle), lit, lit);
    EXPECT_NE(behind.find(": the relative intensity is negative (-"), std::string::npos) << behind;
    EXPECT_NE(behind.find(" degrees; every ray would need a flux of at least 0"),
              std::string::npos)
        << behind;
}

// ------------------------------------------------------------ runs

std::vector<std::array<double, 7>> raysOf(const std::string& zemax) {
    std::vector<std::array<double, 7>> rays;
    const char* at = zemax.c_str() + zemax.find("\r\n") + 2;
    while (*at != '\0') {
        std::array<double, 7> ray;
        for (double& field : ray) {
            char* end;
            field = std::strtod(at, &end);
            at = end;
        }
        while (*at == '\r' || *at == '\n') ++at;
        rays.push_back(ray);
    }
    return rays;
}

class EqualFluxRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        // Light up to 30° and none beyond: the last angle of both profiles.
        test::writeFile(dir_ / "short.ang", "0 10 20 30 \r\n\r\n100 80 50 20 \r\n");
        test::writeFile(dir_ / "wide.ang", "0 30 60 90 \r\n\r\n100 90 40 10 \r\n");
        test::writeFile(dir_ / "zeros.ang", "0 45 90 \r\n\r\n0 0 0 \r\n");
        entries_.rayCount = 20000;
        entries_.naX = entries_.naY = 0.9;
        entries_.xSize = 0.5;
        entries_.ySize = 0.3;
        entries_.seed = 4321;
        entries_.zemaxPath = path("out.dat");
        entries_.traceProPath = path("out.txt");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    RunParameters parameters(const RunEntries& e, bool equalFlux = true) const {
        RunParameters p = toRunParameters(e);
        p.equalFlux = equalFlux;
        return p;
    }
    std::string run(const RunParameters& p, const RunEngine& engine = {}) {
        generateRaySet(loadedRunParameters(p, '.'), {}, engine);
        return slurp(p.outputPath);
    }
    std::vector<std::array<double, 7>> rays(const RunParameters& p) { return raysOf(run(p)); }

    fs::path dir_;
    RunEntries entries_;
};

double effectiveRayCount(const std::vector<std::array<double, 7>>& rays) {
    double sum = 0, squares = 0;
    for (const auto& ray : rays) {
        sum += ray[6];
        squares += ray[6] * ray[6];
    }
    return sum * sum / squares;
}

// Every ray the same flux, (1 + cos θmax) / 2 for a Lambertian cap; the rays are as many
// effective rays, where a weighted run of a narrow Gaussian has about N π g² / Ω of them.
TEST_F(EqualFluxRun, EveryRayCarriesTheMeanIntensity) {
    RunEntries e = entries_;
    e.angularType = AngularType::Lambertian;
    const std::string text = run(parameters(e));
    const auto lambertian = raysOf(text);
    ASSERT_EQ(lambertian.size(), 20000u);
    // The flux field, the last of each line, as written.
    std::vector<std::string> fluxes;
    for (std::size_t end = text.find("\r\n"); (end = text.find("\r\n", end + 2)) != std::string::npos;)
        fluxes.push_back(text.substr(text.rfind(' ', end) + 1, end - text.rfind(' ', end) - 1));
    ASSERT_EQ(fluxes.size(), 20000u);
    EXPECT_EQ(std::count(fluxes.begin(), fluxes.end(), fluxes[0]), 20000) << fluxes[0];
    const double thetaMax = std::asin(0.9);
    EXPECT_NEAR(lambertian[0][6], (1 + std::cos(thetaMax)) / 2, 5e-7);
    EXPECT_NEAR(effectiveRayCount(lambertian), 20000, 1e-6);

    e.angularType = AngularType::Gaussian;
    e.gxDegrees = e.gyDegrees = 10;
    e.rayCount = 100000;
    const double equal = effectiveRayCount(rays(parameters(e)));
    const double weighted = effectiveRayCount(rays(parameters(e, false)));
    EXPECT_NEAR(equal, 100000, 1e-5);
    const double g = 10 * kDegree, omega = 2 * kPi * (1 - std::cos(thetaMax));
    EXPECT_NEAR(weighted / 100000, kPi * g * g / omega, 0.1 * kPi * g * g / omega);
}

// The share of rays within a cone about the axis, against the share of the intensity
// there: sin²t / sin²θmax for Lambertian, (1 - cos t) / (1 - cos θmax) for Uniform.
TEST_F(EqualFluxRun, RaysWithinAConeAreTheConesShareOfTheIntensity) {
    struct Case {
        AngularType type;
        double (*share)(double t, double thetaMax);
    };
    const Case cases[] = {
        {AngularType::Lambertian,
         [](double t, double m) { return std::pow(std::sin(t) / std::sin(m), 2); }},
        {AngularType::Uniform,
         [](double t, double m) { return (1 - std::cos(t)) / (1 - std::cos(m)); }},
    };
    const double thetaMax = std::asin(0.9);
    for (const Case& c : cases) {
        RunEntries e = entries_;
        e.angularType = c.type;
        e.rayCount = 50000;
        const auto all = rays(parameters(e));
        for (double t : {5.0, 15.0, 30.0, 45.0, 60.0}) {
            const double expected = c.share(t * kDegree, thetaMax);
            const double within =
                static_cast<double>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
                    return anglesOf(r[3], r[4], r[5]).theta < t * kDegree;
                })) /
                all.size();
            // Four standard deviations of a share of 50000 independent rays.
            EXPECT_NEAR(within, expected, 4 * std::sqrt(expected * (1 - expected) / all.size()))
                << static_cast<int>(c.type) << " within " << t << "°";
        }
    }
}

// A Gaussian of widths gx, gy spreads its rays with transverse variances g² / 4, less
// g⁴ / 48 for the solid angle's sin θ / θ; a weighted run's directions would spread over
// the whole aperture.
TEST_F(EqualFluxRun, GaussianRaysHaveTheGaussiansSpread) {
    RunEntries e = entries_;
    e.angularType = AngularType::Gaussian;
    e.gxDegrees = 10;
    e.gyDegrees = 15;
    e.rayCount = 100000;
    const auto all = rays(parameters(e));
    double xx = 0, yy = 0, xy = 0;
    for (const auto& r : all) {
        const Angles a = anglesOf(r[3], r[4], r[5]);
        const double x = a.theta * std::sin(a.phi), y = a.theta * std::cos(a.phi);
        xx += x * x;
        yy += y * y;
        xy += x * y;
    }
    const double n = static_cast<double>(all.size());
    const auto variance = [](double g) { return g * g / 4 * (1 - g * g / 12); };
    const double vx = variance(10 * kDegree), vy = variance(15 * kDegree);
    // A mean of squares of 100000 rays is off by sqrt(2 / N) = 0.45 % at one deviation.
    EXPECT_NEAR(xx / n, vx, 0.02 * vx);
    EXPECT_NEAR(yy / n, vy, 0.02 * vy);
    EXPECT_NEAR(xy / n, 0, 4 * std::sqrt(vx * vy / n));
}

// Where a profile has no value the intensity is 0, so no ray goes there (but for the
// half of a row, 64° / 1024, that holds the profile's last angle); a weighted run draws
// rays there and carries the last value over to them.
TEST_F(EqualFluxRun, NoRaysWhereTheProfilesEnd) {
    RunEntries e = entries_;
    e.angularType = AngularType::UserDefined;
    e.symmetry = Symmetry::Elliptical;
    e.distributionFiles[kAngularY] = e.distributionFiles[kAngularX] = path("short.ang");
    const double bound = 30 * kDegree + std::asin(0.9) / 1024;
    const auto beyond = [&](const std::vector<std::array<double, 7>>& all) {
        return std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return anglesOf(r[3], r[4], r[5]).theta > bound;
        });
    };
    EXPECT_EQ(beyond(rays(parameters(e))), 0);
    EXPECT_GT(beyond(rays(parameters(e, false))), 10000);
}

// Only the directions change: the points are the weighted run's, ray by ray, when each of
// its directions takes one attempt (equal apertures), whatever the smoothing.
TEST_F(EqualFluxRun, PointsAreTheWeightedRunsPoints) {
    for (int smoothing = 0; smoothing < 3; ++smoothing) {
        RunEntries e = entries_;
        e.angularType = AngularType::Gaussian;
        e.shape = Shape::Elliptical;
        e.rayCount = 3000;
        e.spatialSmoothing = smoothing == 1;
        e.angularSmoothing = smoothing == 2;
        const auto equal = rays(parameters(e));
        const auto weighted = rays(parameters(e, false));
        ASSERT_EQ(equal.size(), weighted.size());
        int samePoints = 0, sameDirections = 0;
        for (std::size_t i = 0; i < equal.size(); ++i) {
            samePoints += equal[i][0] == weighted[i][0] && equal[i][1] == weighted[i][1];
            sameDirections += equal[i][5] == weighted[i][5];
        }
        EXPECT_EQ(samePoints, 3000) << "smoothing " << smoothing;
        EXPECT_LT(sameDirections, 100) << "smoothing " << smoothing;
    }
}

// A run's settings as a change of the fixture's.
struct SettingsCase {
    const char* name;
    void (*adjust)(RunEntries&);
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class EqualFluxEngines : public EqualFluxRun, public ::testing::WithParamInterface<SettingsCase> {};

// The same bytes however the work is spread: blocks of one ray, more workers than
// processors, one worker.
TEST_P(EqualFluxEngines, SameBytesWhateverTheSpreadOfTheWork) {
    RunEntries e = entries_;
    e.rayCount = 3000;
    e.distributionFiles[kAngularY] = path("wide.ang");
    e.distributionFiles[kAngularX] = path("short.ang");
    GetParam().adjust(e);
    const RunParameters p = parameters(e);
    const std::string expected = run(p);
    const RunEngine engines[] = {{1, 3}, {7, 2}, {500, 1}, {8192, 1}};
    for (const RunEngine& engine : engines)
        ASSERT_EQ(run(p, engine), expected)
            << engine.raysPerBlock << " rays a block, " << engine.workers << " workers";
    // And another seed, other bytes.
    RunParameters other = p;
    other.seed += 1;
    if (!p.angularSmoothing) {
        EXPECT_NE(run(other), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, EqualFluxEngines,
    ::testing::Values(SettingsCase{"gaussian", [](RunEntries& e) {
                                       e.angularType = AngularType::Gaussian;
                                       e.gxDegrees = 10;
                                       e.naY = 0.5;
                                   }},
                      SettingsCase{"gaussian_rectangle_angular_smooth",
                                   [](RunEntries& e) {
                                       e.angularType = AngularType::Gaussian;
                                       e.naLimits = NaLimits::Rectangle;
                                       e.angularSmoothing = true;
                                   }},
                      SettingsCase{"user_rectangular_binary",
                                   [](RunEntries& e) {
                                       e.angularType = AngularType::UserDefined;
                                       e.format = OutputFormat::ZemaxBinary;
                                   }},
                      SettingsCase{"lambertian_spatial_tracepro",
                                   [](RunEntries& e) {
                                       e.angularType = AngularType::Lambertian;
                                       e.spatialSmoothing = true;
                                       e.shape = Shape::Elliptical;
                                       e.format = OutputFormat::TracePro;
                                       e.extentDegrees = 200;
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// One Sobol point makes one direction, so a smoothed run keeps the sequence's even spread:
// the shares within cones about the axis come out far closer than independent draws can.
TEST_F(EqualFluxRun, SmoothedDirectionsSpreadFarMoreEvenly) {
    RunEntries e = entries_;
    e.angularType = AngularType::Lambertian;
    const double thetaMax = std::asin(0.9);
    const auto worstShareError = [&](bool smooth) {
        e.angularSmoothing = smooth;
        const auto all = rays(parameters(e));
        double worst = 0;
        for (int t = 4; t < 64; t += 6) {
            const double cone = t * kDegree;
            const double within =
                static_cast<double>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
                    return anglesOf(r[3], r[4], r[5]).theta < cone;
                })) /
                all.size();
            worst = std::max(
                worst, std::fabs(within - std::pow(std::sin(cone) / std::sin(thetaMax), 2)));
        }
        return worst;
    };
    const double pseudoRandom = worstShareError(false), smoothed = worstShareError(true);
    // Independent draws: about sqrt(1 / (4 N)) = 0.0035 at one deviation.
    EXPECT_GT(pseudoRandom, 0.001);
    EXPECT_LT(smoothed, 0.0005);
    EXPECT_LT(smoothed * 5, pseudoRandom);
}

// A source with no light in its domain fails before any ray is written; the previous ray
// set stays as it was and no temporary file is left.
TEST_F(EqualFluxRun, NoLightInTheDomainFailsAndKeepsThePreviousFile) {
    test::writeFile(path("out.dat"), "precious");
    RunEntries e = entries_;
    e.angularType = AngularType::UserDefined;
    e.distributionFiles[kAngularY] = path("zeros.ang");
    e.distributionFiles[kAngularX] = path("wide.ang");
    const RunParameters p = parameters(e);
    try {
        generateRaySet(loadedRunParameters(p, '.'), {});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Equal-flux rays cannot be drawn: the relative intensity is 0 in every "
                  "direction of the domain; " +
                      p.outputPath + " was left unchanged");
    }
    EXPECT_EQ(slurp(path("out.dat")), "precious");
    EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumiva
