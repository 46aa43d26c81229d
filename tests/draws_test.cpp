// Pseudo-random draws on the window's grid of 100000 fractions against --draws continuous:
// the grid's finest polar step, arccos(1 − 10^-5) = 0.256° at θmax = 90°, leaves a cone
// around the axis without a ray, which a 1° photometric table shows as a dark nadir. The
// expected values are worked out here from the grid's levels and from the analytic
// Lambertian intensity, not taken from a run.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "distributions/intensity_table.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "test_files.h"

namespace lumiva {
namespace {

constexpr double kRays = 1e7;
constexpr double kDegree = kPi / 180;

// What a weighted Lambertian run of kRays rays puts in a 1° table's nadir cap (θ < 0.5°)
// and its first ring (0.5° ... 1.5°): each cell's intensity, Σ flux / Ω, in units of the
// flux of one ray per steradian of the whole hemisphere (flux ∝ cos θ, directions uniform
// in solid angle).
struct NadirAndRing {
    double nadir, ring;
};

// With the grid, cos θ takes the values 1 − (k + 1)·10^-5 alone, each with probability
// 10^-5: a cell gets the levels that fall inside it, not its width's worth.
NadirAndRing onTheGrid() {
    const auto cell = [](double from, double to) {
        const double high = 1 - std::cos(from * kDegree), low = 1 - std::cos(to * kDegree);
        double flux = 0;
        for (int k = 0; k < 100000; ++k) {
            const double versine = (k + 1) * 1e-5;
            if (versine >= high && versine < low) flux += 1e-5 * (1 - versine);
        }
        return flux / (2 * kPi * (low - high));
    };
    return {cell(0, 0.5), cell(0.5, 1.5)};
}

// Continuous: the mean of cos θ over each cell, ∫ cos θ dΩ / Ω, over the hemisphere's 2π.
NadirAndRing analytic() {
    const auto cell = [](double from, double to) {
        const double a = std::cos(from * kDegree), b = std::cos(to * kDegree);
        return (a * a - b * b) / 2 / (a - b) / (2 * kPi);
    };
    return {cell(0, 0.5), cell(0.5, 1.5)};
}

struct DrawsCase {
    const char* draws;
    NadirAndRing (*expected)();
    // Rays strictly inside the grid's finest step (cos θ above its level, with room for the
    // float a binary ray set holds): none on the grid, 10^7 × 10^-5 otherwise.
    double insideFinestStep;
};

TEST(Draws, GridLeavesTheAxisDarkAndContinuousDrawsFillIt) {
    test::WorkingFolder folder;
    const DrawsCase cases[] = {{"grid", onTheGrid, 0}, {"continuous", analytic, kRays * 1e-5}};
    for (const DrawsCase& c : cases) {
        const CliRequest request = parseCommandLine(
            {"-o", "rays.dat", "--format", "zemax-binary", "--type", "lambertian", "-n",
             "10000000", "--seed", "1", "--draws", c.draws, "-q"},
            '.', 0);
        generateRaySet(runParametersOf(request));

        IntensityGrid grid(1);
        double inside = 0, nearAxis = 0, firstRing = 0, total = 0;
        RayReader reader("rays.dat");
        std::vector<RayRecord> block(65536);
        for (std::size_t n; (n = reader.read(block)) > 0;)
            for (std::size_t i = 0; i < n; ++i) {
                const double* f = block[i].fields;
                grid.add(f[3], f[4], f[5], f[6]);
                inside += f[5] > 1 - 1e-5 + 1e-7;
                const double theta = std::acos(std::min(f[5], 1.0)) / kDegree;
                nearAxis += theta < 0.5;
                firstRing += theta >= 0.5 && theta < 1.5;
                total += f[6];
            }
        const IntensityTable table = grid.table(total, false);
        double ring = 0;
        for (const std::vector<double>& plane : table.intensity) ring += plane[1];
        ring /= static_cast<double>(table.intensity.size());
        const double ratio = table.intensity[0][0] / ring;

        const NadirAndRing expected = c.expected();
        // Counting noise of the two cells' rays, whose fluxes differ by under 0.1 %.
        const double sigma = ratio * std::sqrt(1 / nearAxis + 1 / firstRing);
        EXPECT_NEAR(ratio, expected.nadir / expected.ring, 3 * sigma) << c.draws;
        if (c.insideFinestStep == 0)
            EXPECT_EQ(inside, 0) << c.draws;
        else
            EXPECT_NEAR(inside, c.insideFinestStep, 4 * std::sqrt(c.insideFinestStep)) << c.draws;
    }
    // The two predictions are told apart by the test: the grid's nadir is a fifth darker.
    EXPECT_LT(onTheGrid().nadir / onTheGrid().ring, 0.8 * analytic().nadir / analytic().ring);
}

// Continuous draws are a run's own choice: the data reference that repeats a run says so,
// and a wrong value is named.
TEST(Draws, TheChoiceIsRepeatedAndAWrongOneRefused) {
    const CliRequest tm25 = parseCommandLine(
        {"-o", "rays.tm25", "--format", "tm25", "--type", "lambertian", "--draws", "continuous"},
        '.', 0);
    ASSERT_TRUE(tm25.tm25);
    EXPECT_NE(tm25.tm25->texts[kTm25DataReference].find(" --draws continuous --rays"),
              std::string::npos)
        << tm25.tm25->texts[kTm25DataReference];
    const CliRequest grid = parseCommandLine(
        {"-o", "rays.tm25", "--format", "tm25", "--type", "lambertian", "--draws", "grid"}, '.', 0);
    EXPECT_EQ(grid.tm25->texts[kTm25DataReference].find("--draws"), std::string::npos);
    EXPECT_FALSE(grid.continuousDraws);
    try {
        parseCommandLine({"-o", "r.dat", "--type", "lambertian", "--draws", "smooth"}, '.', 0);
        ADD_FAILURE() << "--draws smooth was taken";
    } catch (const UsageError& error) {
        EXPECT_NE(std::string(error.what()).find("--draws"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("continuous"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace lumiva
