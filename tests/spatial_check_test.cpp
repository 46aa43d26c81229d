// The near field of ray sets of a spatial law, checked against the law: a Gaussian emitter
// passes its own check and not one of another width; the profiles of a .spa file show in
// the near field as the file's values, read straight between its positions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cli/lumiva_check.h"
#include "generation/ray_run.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "test_files.h"
#include "verification/ray_check.h"

namespace lumiva {
namespace {

using ::testing::HasSubstr;

constexpr std::int64_t kRays = 1000000;

RunEntries gaussianEmitter(double g) {
    RunEntries e;
    e.angularType = AngularType::Lambertian;
    e.naX = e.naY = 1;
    e.xSize = e.ySize = 1;
    e.spatialType = SpatialType::Gaussian;
    e.spatialGx = e.spatialGy = g;
    return e;
}

std::vector<RayRecord> raysOf(const RunEntries& e, bool equalFlux, std::uint32_t seed) {
    RunParameters p = toRunParameters(e);
    p.rayCount = kRays;
    p.seed = seed;
    p.equalFlux = equalFlux;
    p.outputPath = "unused";
    std::vector<double> out(static_cast<std::size_t>(kRays) * 7);
    drawRays(loadedRunParameters(p, '.'), out.data());
    std::vector<RayRecord> rays(static_cast<std::size_t>(kRays));
    for (std::size_t i = 0; i < rays.size(); ++i)
        for (std::size_t f = 0; f < 7; ++f) rays[i].fields[f] = out[i * 7 + f];
    return rays;
}

CheckOptions judgingTheEmitter() {
    CheckOptions options;
    options.nearField = true;
    return options;
}

const FarFieldTest* nearTest(const CheckResult& r) {
    if (!r.comparison) return nullptr;
    for (const FarFieldTest& t : r.comparison->tests)
        if (t.name == "near-field map") return &t;
    return nullptr;
}

// Gx = Gy = 0.4 mm on a 1 × 1 mm emitter, 10^6 rays weighted and at equal flux: their own
// check passes with the near field tested; the same rays against 0.42 mm do not plainly pass.
TEST(SpatialCheck, AGaussianEmitterPassesItsOwnCheckAndNotAnotherWidths) {
    const CheckTarget own = targetOf(loadedRunParameters(gaussianEmitter(0.4), '.'));
    const CheckTarget wider = targetOf(loadedRunParameters(gaussianEmitter(0.42), '.'));
    for (const bool equalFlux : {false, true}) {
        const std::vector<RayRecord> rays = raysOf(gaussianEmitter(0.4), equalFlux, 21);
        const CheckResult r = checkRays(rays, &own, judgingTheEmitter());
        ASSERT_NE(nearTest(r), nullptr) << equalFlux;
        EXPECT_EQ(r.verdict, Verdict::Pass) << equalFlux << ": " << r.verdictReason;
        EXPECT_THAT(r.verdictReason, HasSubstr("the far field and the near field agree"));
        EXPECT_GT(nearTest(r)->bins, 1000) << equalFlux;
        EXPECT_TRUE(r.nearTarget.has_value());
        EXPECT_FALSE(r.fillUniformity.has_value());
        const CheckResult off = checkRays(rays, &wider, judgingTheEmitter());
        EXPECT_NE(off.verdict, Verdict::Pass) << equalFlux << ": " << off.verdictReason;
        ASSERT_NE(nearTest(off), nullptr);
        EXPECT_TRUE(nearTest(off)->significant) << equalFlux;
    }
}

// A uniform target keeps its near field as it was: shown, with its fill uniformity, and not
// tested, whatever the rays.
TEST(SpatialCheck, AUniformTargetsNearFieldIsNotTested) {
    RunEntries uniform = gaussianEmitter(0.4);
    uniform.spatialType = SpatialType::Uniform;
    const CheckTarget target = targetOf(loadedRunParameters(uniform, '.'));
    const CheckResult r = checkRays(raysOf(uniform, true, 5), &target, judgingTheEmitter());
    EXPECT_EQ(nearTest(r), nullptr);
    EXPECT_TRUE(r.fillUniformity.has_value());
    EXPECT_FALSE(r.nearTarget.has_value());
    EXPECT_EQ(r.verdict, Verdict::Pass) << r.verdictReason;
}

// examples/centred.spa, as written there: positions -0.5 ... 0.5 mm every 0.05 mm.
const double kCentred[] = {0.4,  1.1,  2.9,  6.6,  13.5, 24.9, 41.1, 60.7, 80.1, 94.6, 100,
                           94.6, 80.1, 60.7, 41.1, 24.9, 13.5, 6.6,  2.9,  1.1,  0.4};

// ∫ of the file's values read straight between its positions, from -0.5 to u.
double centredIntegral(double u) {
    double sum = 0;
    for (int k = 0; k < 20; ++k) {
        const double a = -0.5 + 0.05 * k, b = a + 0.05;
        if (u <= a) break;
        const double end = std::min(u, b);
        const double va = kCentred[k],
                     vb = kCentred[k] + (kCentred[k + 1] - kCentred[k]) * (end - a) / 0.05;
        sum += (va + vb) / 2 * (end - a);
    }
    return sum;
}

// centred.spa as both profiles of a 1 × 1 mm emitter: the near field's columns and rows
// hold the shares of the file's profile over them (χ² against them), and the set passes
// its own check.
TEST(SpatialCheck, ASpaFileShowsInTheNearFieldAsItsValues) {
    RunEntries e = gaussianEmitter(1);
    e.spatialType = SpatialType::UserDefined;
    const std::string file = std::string(LUMIVA_TEST_DATA) + "/../../examples/centred.spa";
    e.distributionFiles[kSpatialY] = e.distributionFiles[kSpatialX] = file;
    ASSERT_THAT(test::slurp(file), HasSubstr("0.4 1.1 2.9 6.6 13.5 24.9 41.1 60.7 80.1 94.6 100 "));
    const CheckTarget target = targetOf(loadedRunParameters(e, '.'));
    for (const bool equalFlux : {false, true}) {
        const CheckResult r = checkRays(raysOf(e, equalFlux, 8), &target, judgingTheEmitter());
        EXPECT_EQ(r.verdict, Verdict::Pass) << equalFlux << ": " << r.verdictReason;
        ASSERT_TRUE(r.nearMeasured.has_value());
        const BinMap& map = *r.nearMeasured;
        // A cell's share of the flux is its value (flux per area over the mean) times its
        // area over the emitter's, 1 mm².
        const double cell = (map.xHigh - map.xLow) / map.nx * (map.yHigh - map.yLow) / map.ny;
        std::vector<double> columns(static_cast<std::size_t>(map.nx)),
            rows(static_cast<std::size_t>(map.ny));
        for (int iy = 0; iy < map.ny; ++iy)
            for (int ix = 0; ix < map.nx; ++ix) {
                const double share =
                    map.values[static_cast<std::size_t>(iy * map.nx + ix)].value_or(0) * cell;
                columns[static_cast<std::size_t>(ix)] += share;
                rows[static_cast<std::size_t>(iy)] += share;
            }
        const double whole = centredIntegral(0.5);
        for (const auto& [profile, low, width] :
             {std::tuple{&columns, map.xLow, (map.xHigh - map.xLow) / map.nx},
              std::tuple{&rows, map.yLow, (map.yHigh - map.yLow) / map.ny}}) {
            double chiSquare = 0;
            for (std::size_t i = 0; i < profile->size(); ++i) {
                const double a = low + width * static_cast<double>(i);
                const double expected = (centredIntegral(a + width) - centredIntegral(a)) / whole;
                // Weighted rays' shares vary more, by the emittance over its mean along the
                // axis (2.7 at most for this profile) times the other profile's mean square
                // over its mean's square (1.9): at most 6 times.
                const double variance = expected / kRays * (equalFlux ? 1 : 6);
                const double d = (*profile)[i] - expected;
                chiSquare += d * d / variance;
            }
            // 61 columns: χ² beyond 130 once in 10^7 correct sets.
            EXPECT_LT(chiSquare, 130) << equalFlux;
        }
    }
}

// lumiva-check takes the law as lumiva-gen does: a run's own line passes, another law's not.
TEST(SpatialCheck, TheCheckTakesTheLawsOptions) {
    const CheckCommand command =
        parseCheckLine({"set.dat", "--type", "lambertian", "--x-size", "1", "--y-size", "1",
                        "--spatial", "gaussian", "--spatial-gx", "0.4", "--spatial-gy", "0.3"},
                       '.');
    ASSERT_TRUE(command.target.has_value());
    EXPECT_EQ(command.target->spatialType, SpatialType::Gaussian);
    EXPECT_EQ(command.target->spatialGx, 0.4);
    EXPECT_EQ(command.target->spatialGy, 0.3);
    const std::optional<CheckTarget> target = checkTargetOf(command);
    EXPECT_THAT(target->description, HasSubstr("Gaussian emittance 0.4 × 0.3 mm"));
    try {
        const CheckCommand user =
            parseCheckLine({"set.dat", "--type", "lambertian", "--spatial", "user", "--spatial-y",
                            "missing.spa", "--spatial-x", "missing.spa"},
                           '.');
        checkTargetOf(user);
        ADD_FAILURE() << "a missing .spa file was read";
    } catch (const Failure& failure) {
        EXPECT_THAT(std::string(failure.what()), HasSubstr("missing.spa"));
    }
}

}  // namespace
}  // namespace lumiva
