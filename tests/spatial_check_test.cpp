// The near field of ray sets of a spatial law, checked against the law: a Gaussian emitter
// passes its own check and not one of another width; the profiles of a .spa file show in
// the near field as the file's values, read straight between its positions. The report draws
// the law's near field beside the rays'; where the far field is not compared, the near
// field's test judges the set alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/lumiva_check.h"
#include "generation/ray_run.h"
#include "report/check_report.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "test_files.h"
#include "verification/check_summary.h"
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

std::vector<RayRecord> raysOf(const RunEntries& e, bool equalFlux, std::uint32_t seed,
                              std::int64_t count = kRays) {
    RunParameters p = toRunParameters(e);
    p.rayCount = count;
    p.seed = seed;
    p.equalFlux = equalFlux;
    p.outputPath = "unused";
    std::vector<double> out(static_cast<std::size_t>(count) * 7);
    drawRays(loadedRunParameters(p, '.'), out.data());
    std::vector<RayRecord> rays(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < rays.size(); ++i)
        for (std::size_t f = 0; f < 7; ++f) rays[i].fields[f] = out[i * 7 + f];
    return rays;
}

CheckOptions judgingTheEmitter() {
    CheckOptions options;
    options.nearField = true;
    return options;
}

// The near field's test among the far field's.
const FarFieldTest* nearTest(const CheckResult& r) {
    if (!r.comparison) return nullptr;
    for (const FarFieldTest& t : r.comparison->tests)
        if (t.name == "near-field map") return &t;
    return nullptr;
}

// The near field's test judged alone, where the far field was not compared.
const FarFieldTest* nearTestAlone(const CheckResult& r) {
    if (!r.nearAlone) return nullptr;
    for (const FarFieldTest& t : r.nearAlone->tests)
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

// ∫ exp(-2 (x / g)²) dx from a to b: the Gaussian emittance along one axis.
double gaussianOver(double g, double a, double b) {
    return g * std::sqrt(kPi / 8) *
           (std::erf(b * std::sqrt(2.0) / g) - std::erf(a * std::sqrt(2.0) / g));
}

struct ReportedEmitter {
    const char* name;
    SpatialType law;
};

void PrintTo(const ReportedEmitter& e, std::ostream* out) { *out << e.name; }

class NearFieldReport : public ::testing::TestWithParam<ReportedEmitter> {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_ = test::freshTestFolder();
};

// A Gaussian emitter's report draws the target's near field and the difference in σ beside
// the rays' and holds the test's figures; a uniform emitter's claims no near-field target.
TEST_P(NearFieldReport, DrawsTheTargetOfASpatialLawOnly) {
    RunEntries e = gaussianEmitter(0.4);
    e.spatialType = GetParam().law;
    const bool lawful = e.spatialType != SpatialType::Uniform;
    const CheckTarget target = targetOf(loadedRunParameters(e, '.'));
    const CheckResult r = checkRays(raysOf(e, true, 13, 200000), &target, judgingTheEmitter());
    ASSERT_EQ(r.verdict, Verdict::Pass) << r.verdictReason;
    const std::filesystem::path report = dir_ / "report";
    writeCheckReport(report.string(), r);
    const std::string page = test::slurp(report / "index.html");
    const nlohmann::json summary = nlohmann::json::parse(test::slurp(report / "summary.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(report / "near-field.png"));
    for (const char* picture : {"near-target.png", "near-difference-sigma.png"}) {
        EXPECT_EQ(std::filesystem::is_regular_file(report / picture), lawful) << picture;
        EXPECT_EQ(page.find(std::string("<img src=\"") + picture + "\"") != std::string::npos,
                  lawful)
            << picture;
    }
    EXPECT_EQ(page.find("<h2>Near field</h2>") != std::string::npos, lawful);
    EXPECT_EQ(summary.contains("near_target"), lawful);
    EXPECT_EQ(summary.contains("near_field"), lawful);
    if (!lawful) {
        EXPECT_FALSE(r.nearDifferenceSigma.has_value());
        return;
    }
    const FarFieldTest* test = nearTest(r);
    ASSERT_NE(test, nullptr);
    const nlohmann::json& figures = summary["near_field"];
    EXPECT_EQ(figures["judged"], "with_far_field");
    EXPECT_EQ(figures["test"]["name"], "near-field map");
    EXPECT_EQ(figures["test"]["bins"], test->bins);
    EXPECT_EQ(figures["test"]["significance"], test->significance);
    EXPECT_EQ(figures["test"]["limit"], test->limit);
    EXPECT_EQ(figures["false_alarm_rate"], 1e-3);
    bool listed = false;
    for (const std::string& line : summaryLines(r, 1))
        listed = listed || line.starts_with("test near-field map: ");
    EXPECT_TRUE(listed);

    // The target's map is the law's own integral over each cell over its mean on the
    // emitter (1 × 1 mm): at the centre and at a corner.
    const BinMap& map = *r.nearTarget;
    const double wx = 1.0 / map.nx, wy = 1.0 / map.ny;
    const double whole = gaussianOver(0.4, -0.5, 0.5) * gaussianOver(0.4, -0.5, 0.5);
    const auto expected = [&](int ix, int iy) {
        const double x0 = -0.5 + ix * wx, y0 = -0.5 + iy * wy;
        return gaussianOver(0.4, x0, x0 + wx) * gaussianOver(0.4, y0, y0 + wy) / (wx * wy) / whole;
    };
    for (const auto& [ix, iy] : {std::pair{map.nx / 2, map.ny / 2}, std::pair{0, 0}}) {
        ASSERT_TRUE(map.at(ix, iy).has_value()) << ix << ", " << iy;
        EXPECT_NEAR(*map.at(ix, iy), expected(ix, iy), 1e-6 * expected(ix, iy)) << ix << ", " << iy;
    }
    // A correct set's differences in σ are noise of mean 0 and spread 1 over the judged
    // cells (some 1500: the spread's own noise is under 2 %).
    double sum = 0, squares = 0;
    int cells = 0;
    for (const std::optional<double>& v : r.nearDifferenceSigma->values)
        if (v) {
            sum += *v;
            squares += *v * *v;
            ++cells;
        }
    ASSERT_GT(cells, 1000);
    EXPECT_NEAR(sum / cells, 0, 0.15);
    EXPECT_NEAR(std::sqrt(squares / cells), 1, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Laws, NearFieldReport,
                         ::testing::Values(ReportedEmitter{"Gaussian", SpatialType::Gaussian},
                                           ReportedEmitter{"Uniform", SpatialType::Uniform}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets whose far field is not compared, while their emitter can be judged: a fan of rays in
// the y-z half-plane (no azimuth), whose limits enclose no solid angle (drawn weighted:
// equal-flux rays need a solid angle), and a set too small for two far-field bins of 20
// rays (at equal flux, which puts the rays where the emitter is bright).
struct UncomparedFarField {
    const char* name;
    int extentDegrees;
    double naX;
    std::int64_t rays;
    bool equalFlux;
    const char* why;  // in the far field's note
};

void PrintTo(const UncomparedFarField& c, std::ostream* out) { *out << c.name; }

const UncomparedFarField kUncompared[] = {
    {"NoAzimuth", 0, 1, 200000, false, "enclose no solid angle"},
    {"FewRays", 360, 1, 400, true, "too few rays"},
};

class FarFieldNotCompared : public ::testing::TestWithParam<UncomparedFarField> {
protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_ = test::freshTestFolder();
};

// The near field's test still judges the emitter, alone and at the whole false-alarm rate:
// the law's own rays pass, a uniform emitter's do not; a uniform target's near field takes
// no test, and its verdict stays the structure's.
TEST_P(FarFieldNotCompared, TheNearFieldIsJudgedAlone) {
    const UncomparedFarField& c = GetParam();
    RunEntries gaussian = gaussianEmitter(0.25);
    gaussian.extentDegrees = c.extentDegrees;
    gaussian.naX = c.naX;
    RunEntries uniform = gaussian;
    uniform.spatialType = SpatialType::Uniform;
    const CheckTarget target = targetOf(loadedRunParameters(gaussian, '.'));

    const CheckResult own =
        checkRays(raysOf(gaussian, c.equalFlux, 11, c.rays), &target, judgingTheEmitter());
    EXPECT_THAT(own.farFieldNote, HasSubstr(c.why));
    EXPECT_EQ(nearTest(own), nullptr);
    ASSERT_NE(nearTestAlone(own), nullptr) << own.verdictReason;
    EXPECT_GE(nearTestAlone(own)->bins, 2);
    EXPECT_EQ(own.nearAlone->falseAlarm, 1e-3);
    EXPECT_EQ(own.verdict, Verdict::Pass) << own.verdictReason;
    EXPECT_THAT(own.verdictReason, HasSubstr("the near field agrees with the target"));
    EXPECT_THAT(own.verdictReason,
                HasSubstr("the far field was not compared: " + own.farFieldNote));
    const std::vector<std::string> lines = summaryLines(own, 1);
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("test near-field map: ")));
    EXPECT_THAT(lines,
                ::testing::Contains("false-alarm rate of the near field's test alone: 0.001"));
    writeCheckReport((dir_ / "report").string(), own);
    const nlohmann::json summary =
        nlohmann::json::parse(test::slurp(dir_ / "report" / "summary.json"));
    EXPECT_EQ(summary["near_field"]["judged"], "alone");
    EXPECT_EQ(summary["near_field"]["test"]["bins"], nearTestAlone(own)->bins);

    const CheckResult off =
        checkRays(raysOf(uniform, c.equalFlux, 11, c.rays), &target, judgingTheEmitter());
    ASSERT_NE(nearTestAlone(off), nullptr) << off.verdictReason;
    EXPECT_TRUE(nearTestAlone(off)->significant);
    EXPECT_EQ(off.verdict, Verdict::Mismatch) << off.verdictReason;
    EXPECT_THAT(off.verdictReason, HasSubstr("the near field differs from the target"));

    const CheckTarget plain = targetOf(loadedRunParameters(uniform, '.'));
    const CheckResult unlawful =
        checkRays(raysOf(uniform, c.equalFlux, 11, c.rays), &plain, judgingTheEmitter());
    EXPECT_FALSE(unlawful.nearAlone.has_value());
    EXPECT_EQ(unlawful.verdict, Verdict::Pass) << unlawful.verdictReason;
    EXPECT_THAT(unlawful.verdictReason,
                HasSubstr("the structure is sound; the far field was not compared"));
}

INSTANTIATE_TEST_SUITE_P(Situations, FarFieldNotCompared, ::testing::ValuesIn(kUncompared),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumiva
