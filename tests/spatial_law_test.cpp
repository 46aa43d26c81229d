// The spatial laws: the emittance each gives (against the formulas and hand-written
// tables), the equal-flux points' inverse distribution, weighted and equal-flux runs giving
// the same spread over the emitter, and the options that choose a law.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/cli_options.h"
#include "cli/command_line.h"
#include "distributions/distribution_file.h"
#include "generation/ray_run.h"
#include "generation/spatial_law.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "test_files.h"

namespace lumiva {
namespace {

using ::testing::HasSubstr;

const double kPiHere = std::acos(-1.0);

// Hand-written profiles: Y a tent from 10 at -0.5 mm to 30.6 at 0 and back to 10 at 0.5 mm
// (30.6, not a whole number, shows no cut), X from 2.5 at -0.2 mm to 7.5 at 0.2 mm.
Distribution tentY() { return {{-0.5, 0, 0.5}, {10, 30.6, 10}}; }
Distribution rampX() { return {{-0.2, 0.2}, {2.5, 7.5}}; }

RunParameters emitter(SpatialType law, Shape shape, double gx = 1, double gy = 1) {
    RunEntries e;
    e.angularType = AngularType::Lambertian;
    e.naX = e.naY = 1;
    e.xSize = e.ySize = 1;
    e.shape = shape;
    e.spatialType = law;
    e.spatialGx = gx;
    e.spatialGy = gy;
    return toRunParameters(e);
}

TEST(SpatialLaws, OneEntryEachByTheWindowsNames) {
    const char* const titles[] = {"Uniform", "Gaussian", "User Defined"};
    ASSERT_EQ(spatialLaws().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(spatialLaws()[i].title, titles[i]);
        EXPECT_EQ(&spatialLawOf(spatialLaws()[i].type), &spatialLaws()[i]);
    }
}

// E(x, y) against the formulas and the hand-written tables: exp(-2 (x/Gx)² - 2 (y/Gy)²)
// for the Gaussian; for the user law Y(y) · X(x), straight between the positions, uncut,
// and 0 beyond them; 0 beyond the emitter for every law.
TEST(SpatialLaws, EmittanceFollowsTheFormulaAndTheTables) {
    const Distribution y = tentY(), x = rampX();
    const struct {
        const char* name;
        SpatialType law;
        Shape shape;
        double px, py, expected;
    } cases[] = {
        {"uniform inside", SpatialType::Uniform, Shape::Rectangular, 0.3, -0.4, 1},
        {"uniform beyond the edge", SpatialType::Uniform, Shape::Rectangular, 0.51, 0, 0},
        {"gaussian centre", SpatialType::Gaussian, Shape::Rectangular, 0, 0, 1},
        {"gaussian at Gx", SpatialType::Gaussian, Shape::Rectangular, 0.4, 0, std::exp(-2.0)},
        {"gaussian off both axes", SpatialType::Gaussian, Shape::Rectangular, 0.2, -0.3,
         std::exp(-2 * 0.25 - 2 * 1.0)},
        {"gaussian at a rectangle's corner", SpatialType::Gaussian, Shape::Rectangular, 0.5, 0.5,
         std::exp(-2 * 1.5625 - 2 * (0.5 / 0.3) * (0.5 / 0.3))},
        {"gaussian off the ellipse", SpatialType::Gaussian, Shape::Elliptical, 0.45, 0.45, 0},
        {"gaussian beyond the edge", SpatialType::Gaussian, Shape::Rectangular, 0, 0.6, 0},
        {"user centre, uncut", SpatialType::UserDefined, Shape::Rectangular, 0, 0, 30.6 * 5},
        {"user between positions", SpatialType::UserDefined, Shape::Rectangular, 0.1, 0.25,
         20.3 * 6.25},
        {"user at the last position", SpatialType::UserDefined, Shape::Rectangular, 0.2, -0.5,
         10 * 7.5},
        {"user beyond X's positions", SpatialType::UserDefined, Shape::Rectangular, 0.3, 0, 0},
        {"user beyond X's positions the other way", SpatialType::UserDefined, Shape::Rectangular,
         -0.21, 0, 0},
    };
    for (const auto& c : cases) {
        const Emittance e(emitter(c.law, c.shape, 0.4, 0.3), y, x);
        EXPECT_NEAR(e.at(c.px, c.py), c.expected, 1e-12 * std::max(1.0, c.expected)) << c.name;
    }
}

// ∫ of the profile over a cell and the mean over the emitter, against an independent
// midpoint sum of the formula (Gaussian) and the trapezoids of the hand table (user).
TEST(SpatialLaws, IntegralsAndMeansAgreeWithSumsOfTheFormula) {
    const Distribution y = tentY(), x = rampX();
    const auto midpointSum = [](auto f, double a, double b, double c, double d,
                                bool ellipse = false) {
        const int n = 1000;
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double u = a + (i + 0.5) * (b - a) / n, v = c + (j + 0.5) * (d - c) / n;
                if (ellipse && u * u + v * v > 0.25) continue;
                sum += f(u, v);
            }
        return sum * (b - a) * (d - c) / (static_cast<double>(n) * n);
    };
    const auto gaussian = [](double u, double v) {
        return std::exp(-2 * (u / 0.4) * (u / 0.4) - 2 * (v / 0.3) * (v / 0.3));
    };
    const Emittance rectangle(emitter(SpatialType::Gaussian, Shape::Rectangular, 0.4, 0.3), y, x);
    EXPECT_NEAR(rectangle.over(0.1, 0.3, -0.2, 0.05), midpointSum(gaussian, 0.1, 0.3, -0.2, 0.05),
                1e-7);
    EXPECT_NEAR(rectangle.mean(), midpointSum(gaussian, -0.5, 0.5, -0.5, 0.5), 1e-7);
    // The ellipse's rim followed in strips: the same sum with the rim's test.
    const Emittance ellipse(emitter(SpatialType::Gaussian, Shape::Elliptical, 0.4, 0.3), y, x);
    EXPECT_NEAR(ellipse.total(), midpointSum(gaussian, -0.5, 0.5, -0.5, 0.5, true), 2e-5);
    EXPECT_NEAR(
        ellipse.over(0.3, 0.5, 0.2, 0.5),
        midpointSum([&](double u, double v) { return u * u + v * v <= 0.25 ? gaussian(u, v) : 0; },
                    0.3, 0.5, 0.2, 0.5),
        2e-5);
    EXPECT_NEAR(ellipse.area(), kPiHere / 4, 1e-15);
    // The tent's integral over the emitter is 20.3, the ramp's over its 0.4 mm is 2.
    const Emittance user(emitter(SpatialType::UserDefined, Shape::Rectangular), y, x);
    EXPECT_NEAR(user.total(), 20.3 * 2, 1e-12);
    EXPECT_NEAR(user.over(0, 0.1, 0, 0.25), (30.6 + 20.3) / 2 * 0.25 * (5 + 6.25) / 2 * 0.1, 1e-12);
    EXPECT_NEAR(user.largest(), 30.6 * 7.5, 1e-9);
}

// The inverse of the running integral: a profile rising straight from 0 to 1 over the
// emitter has F(x) = (x + 1/2)², so the position of v is √v − 1/2; the Gaussian's
// positions have the erf's running integral.
TEST(SpatialLaws, ProfileInverseGivesThePositionOfEachShare) {
    const Distribution ramp{{-0.5, 0.5}, {0, 1}};
    const ProfileInverse straight(spatialLawOf(SpatialType::UserDefined), {0, &ramp}, -0.5, 0.5);
    // Within what reading each piece a billionth of its length inside its ends costs.
    for (const double v : {0.0, 0.01, 0.25, 0.5, 0.81, 1.0})
        EXPECT_NEAR(straight.position(v), std::sqrt(v) - 0.5, 1e-9) << v;
    const ProfileInverse gaussian(spatialLawOf(SpatialType::Gaussian), {0.4, nullptr}, -0.5, 0.5);
    const auto share = [](double x) {
        const double s = std::sqrt(2.0) / 0.4;
        return (std::erf(x * s) - std::erf(-0.5 * s)) / (std::erf(0.5 * s) - std::erf(-0.5 * s));
    };
    for (const double v : {0.001, 0.1, 0.3, 0.5, 0.77, 0.999})
        EXPECT_NEAR(share(gaussian.position(v)), v, 3e-5) << v;
}

// A run's x and y of each ray and its flux.
struct Spot {
    double x, y, w;
};

std::vector<Spot> spotsOf(const RunParameters& p, const std::array<std::string, 2>& files = {}) {
    RunParameters run = p;
    if (!files[0].empty()) run.distributionFiles[kSpatialY] = files[0];
    if (!files[1].empty()) run.distributionFiles[kSpatialX] = files[1];
    std::vector<double> out(static_cast<std::size_t>(run.rayCount) * 7);
    drawRays(loadedRunParameters(run, '.'), out.data());
    std::vector<Spot> spots;
    for (std::size_t i = 0; i < out.size(); i += 7)
        spots.push_back({out[i], out[i + 1], out[i + 6]});
    return spots;
}

// χ² of the rays' flux over a grid of cells against the shares `expected` gives each,
// the variance of each cell's share from its rays' Σw²; and the flux in all.
struct Spread {
    double chiSquare = 0;
    int cells = 0;
    double flux = 0;
};

template <typename Expected>
Spread spreadOf(const std::vector<Spot>& spots, int n, Expected expected) {
    std::vector<double> flux(static_cast<std::size_t>(n * n)), squares(flux.size());
    Spread s;
    for (const Spot& spot : spots) {
        const int i = std::min(n - 1, static_cast<int>((spot.x + 0.5) * n));
        const int j = std::min(n - 1, static_cast<int>((spot.y + 0.5) * n));
        flux[static_cast<std::size_t>(j * n + i)] += spot.w;
        squares[static_cast<std::size_t>(j * n + i)] += spot.w * spot.w;
        s.flux += spot.w;
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(j * n + i);
            const double t = expected(-0.5 + static_cast<double>(i) / n, -0.5 + (i + 1.0) / n,
                                      -0.5 + static_cast<double>(j) / n, -0.5 + (j + 1.0) / n);
            if (t * static_cast<double>(spots.size()) < 20) continue;
            // The variance of a cell's share: its rays' Σw² over the flux², taken at t.
            const double perRay = flux[k] > 0 ? squares[k] / flux[k] : s.flux / spots.size();
            const double variance = t * perRay / s.flux;
            const double d = flux[k] / s.flux - t;
            s.chiSquare += d * d / variance;
            ++s.cells;
        }
    return s;
}

// Equal-flux and weighted rays spread their flux alike over the emitter, as the law's
// formula spreads it (cells of a 10 × 10 grid; an independent sum of the formula over
// each), and carry the same total; Sobol points keep their even spread through the
// inverse distribution.
TEST(SpatialLaws, WeightedAndEqualFluxRaysFollowTheSameEmittance) {
    test::WorkingFolder folder;
    test::writeFile("tent.spa", "-0.5 0 0.5 \n\n10 30.6 10 \n");
    test::writeFile("ramp.spa", "-0.5 0.5 \n\n1 3 \n");
    const auto gaussian = [](double u, double v) {
        return std::exp(-2 * (u / 0.4) * (u / 0.4) - 2 * (v / 0.3) * (v / 0.3));
    };
    const auto user = [](double u, double v) {
        const double tent = v < 0 ? 10 + (v + 0.5) * 41.2 : 30.6 - v * 41.2;
        return tent * (2 + 2 * u);
    };
    const struct {
        const char* name;
        SpatialType law;
        Shape shape;
        double (*emittance)(double, double);
    } laws[] = {
        {"gaussian rectangle", SpatialType::Gaussian, Shape::Rectangular, +gaussian},
        {"gaussian ellipse", SpatialType::Gaussian, Shape::Elliptical, +gaussian},
        {"user rectangle", SpatialType::UserDefined, Shape::Rectangular, +user},
    };
    constexpr int kCells = 10;
    constexpr std::int64_t kRays = 200000;
    for (const auto& law : laws) {
        const bool ellipse = law.shape == Shape::Elliptical;
        // The expected share of a cell: a 40 × 40 midpoint sum of the formula on the emitter.
        const auto cellSum = [&](double a, double b, double c, double d) {
            double sum = 0;
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 40; ++j) {
                    const double u = a + (i + 0.5) * (b - a) / 40, v = c + (j + 0.5) * (d - c) / 40;
                    if (!ellipse || u * u + v * v <= 0.25) sum += law.emittance(u, v);
                }
            return sum;
        };
        const double all = cellSum(-0.5, 0.5, -0.5, 0.5) * 1.0 / 1600;
        const auto share = [&](double a, double b, double c, double d) {
            return cellSum(a, b, c, d) / 1600 * (b - a) * (d - c) / all;
        };
        RunParameters p = emitter(law.law, law.shape, 0.4, 0.3);
        p.rayCount = kRays;
        p.seed = 11;
        p.outputPath = "unused";
        const std::array<std::string, 2> files{"tent.spa", "ramp.spa"};
        const std::vector<Spot> weighted = spotsOf(p, files);
        p.equalFlux = true;
        const std::vector<Spot> equal = spotsOf(p, files);
        p.spatialSmoothing = true;
        const std::vector<Spot> smooth = spotsOf(p, files);
        const Spread w = spreadOf(weighted, kCells, share), e = spreadOf(equal, kCells, share),
                     s = spreadOf(smooth, kCells, share);
        // χ² of about 100 cells beyond 170 would happen once in 10^7 correct runs.
        EXPECT_LT(w.chiSquare, 170) << law.name << " weighted, " << w.cells << " cells";
        EXPECT_LT(e.chiSquare, 170) << law.name << " equal flux, " << e.cells << " cells";
        EXPECT_GT(w.cells, 60) << law.name;
        // Smoothed points are spread far more evenly than independent ones.
        if (!ellipse) {
            EXPECT_LT(s.chiSquare, 0.2 * s.cells) << law.name << " smoothed";
        }
        EXPECT_NEAR(e.flux / w.flux, 1, 0.01) << law.name;
        // Every equal-flux ray the same flux.
        for (const Spot& spot : equal) ASSERT_EQ(spot.w, equal.front().w) << law.name;
        // Every point on the emitter.
        for (const Spot& spot : equal)
            ASSERT_TRUE(!ellipse || spot.x * spot.x + spot.y * spot.y <= 0.25 + 1e-12) << law.name;
    }
}

// A uniform emitter runs as it always has, whatever widths or files come with it.
TEST(SpatialLaws, UniformLeavesTheRaysAsTheyWere) {
    RunParameters p = emitter(SpatialType::Uniform, Shape::Elliptical, 0.2, 0.2);
    p.rayCount = 2000;
    p.seed = 3;
    p.outputPath = "unused";
    RunParameters plain = p;
    plain.spatialGx = plain.spatialGy = 1;
    for (const bool equalFlux : {false, true}) {
        p.equalFlux = plain.equalFlux = equalFlux;
        const std::vector<Spot> a = spotsOf(p), b = spotsOf(plain);
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].x, b[i].x);
            ASSERT_EQ(a[i].w, b[i].w);
        }
    }
}

// What a run refuses, before any ray, and where a file is missing.
TEST(SpatialLaws, RunsRefuseEmittancesTheyCannotDraw) {
    test::WorkingFolder folder;
    test::writeFile("dip.spa", "-0.5 0 0.5 \n\n10 -3 10 \n");
    test::writeFile("dark.spa", "-0.5 0.5 \n\n0 0 \n");
    // Lit only beyond 0.35 mm from the centre: a sliver of it lies on the ellipse.
    test::writeFile("corners.spa", "-0.5 -0.35 0.35 0.5 \n\n1 0 0 1 \n");
    test::writeFile("flat.spa", "-0.5 0.5 \n\n1 1 \n");
    const struct {
        const char* name;
        std::string y, x;
        Shape shape;
        bool equalFlux;
        std::string message;
    } cases[] = {
        {"a missing file", "missing.spa", "flat.spa", Shape::Rectangular, false,
         "Cannot open file missing.spa"},
        {"a negative value", "dip.spa", "flat.spa", Shape::Rectangular, true,
         "Equal-flux rays cannot be drawn: the User Defined emittance is negative (-3) at y = 0 "
         "mm"},
        {"0 all over", "flat.spa", "dark.spa", Shape::Rectangular, true,
         "Equal-flux rays cannot be drawn: the User Defined emittance is 0 all over the emitter"},
        {"all off the ellipse", "corners.spa", "corners.spa", Shape::Elliptical, true,
         "% of the User Defined emittance over the emitter's rectangle lies on the ellipse"},
    };
    for (const auto& c : cases) {
        RunParameters p = emitter(SpatialType::UserDefined, c.shape);
        p.rayCount = 10;
        p.equalFlux = c.equalFlux;
        p.outputPath = "unused";
        try {
            spotsOf(p, {c.y, c.x});
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& failure) {
            EXPECT_THAT(std::string(failure.what()), HasSubstr(c.message)) << c.name;
        }
    }
    // A weighted run of negative values runs, and says so (fluxWarning).
    RunParameters p = emitter(SpatialType::UserDefined, Shape::Rectangular);
    p.rayCount = 100;
    p.outputPath = "dip.txt";
    p.distributionFiles[kSpatialY] = "dip.spa";
    p.distributionFiles[kSpatialX] = "flat.spa";
    EXPECT_THAT(fluxWarning(generateRaySet(loadedRunParameters(p, '.'))), HasSubstr("a negative flux"));
}

CliRequest parsed(const std::string& line) {
    std::vector<std::string> args;
    std::string word;
    for (const char c : line + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            args.push_back(word);
            word.clear();
        }
    }
    return parseCommandLine(args, '.', 1);
}

TEST(SpatialOptions, WrongOptionsAreRefusedInTheirWords) {
    const std::string run = "-o out.dat --type lambertian ";
    const struct {
        std::string line, message;
    } cases[] = {
        {run + "--spatial gaussian --spatial-gx 0",
         "--spatial-gx: the width must be above 0 mm, not '0'"},
        {run + "--spatial gaussian --spatial-gy -1",
         "--spatial-gy: '-1' is not a number from 0 to 1e+30"},
        {run + "--spatial user", "--spatial user needs both --spatial-y and --spatial-x"},
        {run + "--spatial user --spatial-x a.spa",
         "--spatial user needs both --spatial-y and --spatial-x"},
        {run + "--spatial ring", "--spatial: 'ring' is not one of uniform, gaussian, user"},
        {"-o out.dat --source s.toml --spatial gaussian", "--source and --spatial both describe"},
    };
    for (const auto& c : cases) {
        try {
            parsed(c.line);
            ADD_FAILURE() << c.line << ": no failure";
        } catch (const UsageError& error) {
            EXPECT_THAT(std::string(error.what()), HasSubstr(c.message)) << c.line;
        }
    }
    EXPECT_THAT(parsed(run + "--spatial-gx 2").warnings,
                ::testing::Contains("--spatial-gx is ignored by --spatial uniform"));
}

// The line that repeats a run names its law, and runs as it reads: the same entries.
TEST(SpatialOptions, TheRunsDescriptionRunsAsItReads) {
    const std::string run = "-o out.dat --type lambertian -n 100 --seed 5 ";
    for (const std::string& law :
         {std::string("--spatial gaussian --spatial-gx 0.4 --spatial-gy 0.25"),
          std::string("--spatial user --spatial-y a.spa --spatial-x b.spa"),
          std::string("--spatial-y a.spa")}) {
        const CliRequest request = parsed(run + law);
        std::string line = runDescription(request.entries, {});
        // The files' quotes, which a shell would take away.
        line.erase(std::remove(line.begin(), line.end(), '\''), line.end());
        if (request.entries.spatialType == SpatialType::Gaussian) {
            EXPECT_THAT(line, HasSubstr(" --spatial gaussian --spatial-gx 0.4 --spatial-gy 0.25"));
        }
        const CliRequest again = parsed("-o out.dat " + line.substr(line.find(' ') + 1));
        EXPECT_EQ(again.entries, request.entries) << line;
    }
}

// A binary header's description names the law after the type.
TEST(SpatialOptions, TheBinaryDescriptionNamesTheLaw) {
    test::WorkingFolder folder;
    RunParameters p = emitter(SpatialType::Gaussian, Shape::Rectangular, 0.4, 0.4);
    p.rayCount = 10;
    p.seed = 7;
    p.format = OutputFormat::ZemaxBinary;
    p.outputPath = "gaussian.dat";
    generateRaySet(loadedRunParameters(p, '.'));
    EXPECT_THAT(test::slurp("gaussian.dat"),
                HasSubstr("Lumiva LED ray set, Lambertian, Gaussian emitter, seed 7"));
}

}  // namespace
}  // namespace lumiva
