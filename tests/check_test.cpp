// lumiva-check: ray sets of each source pass against their own target, wrong targets and
// broken files fail, and the far-field target follows the definitions written out here.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "settings/source_tables.h"
#include "base/failure.h"
#include "cli/lumiva_check.h"
#include "generation/ray_run.h"
#include "raysets/zemax_binary.h"
#include "settings/entry_rules.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_format.h"
#include "test_files.h"
#include "verification/check_summary.h"
#include "verification/ray_check.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::writeFile;

constexpr std::int64_t kRays = 200000;

// Two profiles in whole percent, so that the weighted run's rounding of them stays small.
const char* const kProfileY = "0 10 20 30 40 50 60 70 \r\n\r\n100 96 85 68 50 32 15 4 \r\n";
const char* const kProfileX = "0 15 30 45 60 \r\n\r\n100 90 60 30 10 \r\n";

class CheckTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        writeFile(dir_ / "y.ang", kProfileY);
        writeFile(dir_ / "x.ang", kProfileX);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    RunEntries entries(AngularType type) const {
        RunEntries e;
        e.angularType = type;
        e.rayCount = kRays;
        e.naX = 0.9;
        e.naY = 0.8;
        e.seed = 7;
        e.format = OutputFormat::ZemaxBinary;
        e.zemaxPath = path("rays.bin");
        e.distributionFiles[kAngularY] = path("y.ang");
        e.distributionFiles[kAngularX] = path("x.ang");
        return e;
    }

    // Writes the run's ray set and returns its path.
    std::string generate(const RunEntries& e) const {
        generateRaySet(loadedRunParameters(e, '.'));
        return outputPathOf(e);
    }

    CheckResult check(const std::string& rays, const RunEntries& target,
                      const CheckOptions& options = {}) const {
        const CheckTarget t = targetOf(loadedRunParameters(target, '.'));
        return checkRaySet(rays, &t, options);
    }

    // Options that judge the emitter of a set whose header does not say who wrote it.
    static CheckOptions withEmitter() {
        CheckOptions options;
        options.nearField = true;
        return options;
    }

    // The rays of `from`, changed by `change`, as a binary ray set `to`.
    void rewrite(const std::string& from, const std::string& to,
                 const std::function<void(RayRecord&)>& change) const {
        std::vector<RayRecord> rays;
        RayReader reader(from);
        std::vector<RayRecord> block(4096);
        for (std::size_t n; (n = reader.read(block)) > 0;)
            rays.insert(rays.end(), block.begin(), block.begin() + static_cast<long>(n));
        for (RayRecord& ray : rays) change(ray);
        writeRays(to, rays);
    }

    static void writeRays(const std::string& to, const std::vector<RayRecord>& rays) {
        BinaryHeader header;
        header.rayCount = static_cast<std::uint32_t>(rays.size());
        std::string bytes = encodeBinaryHeader(header);
        const RaySetFormat& format = raySetFormat(OutputFormat::ZemaxBinary);
        std::vector<char> records(rays.size() * format.maxRecordBytes() + 1);
        bytes.append(records.data(), format.encode(rays, records.data()));
        writeFile(to, bytes);
    }

    fs::path dir_;
};

std::string explain(const CheckResult& r) {
    std::string text = r.verdictReason;
    if (r.comparison)
        text += "; rms " + std::to_string(r.comparison->rmsDeviation) + ", chi2 " +
                std::to_string(r.comparison->reducedChiSquare) + " / " +
                std::to_string(r.comparison->chiSquareLimit);
    return text;
}

// lumiva-gen's own ray sets, one source a row.
struct OwnSet {
    const char* name;
    std::function<void(RunEntries&)> set;
};

class OwnSets : public CheckTest, public testing::WithParamInterface<OwnSet> {};

TEST_P(OwnSets, PassAgainstTheirOwnTarget) {
    RunEntries e = entries(AngularType::Lambertian);
    GetParam().set(e);
    const CheckResult r = check(generate(e), e);
    EXPECT_TRUE(r.structureSound);
    EXPECT_EQ(r.verdict, Verdict::Pass) << explain(r);
    ASSERT_TRUE(r.comparison);
    EXPECT_GT(r.comparison->wellSampledBins, 100);
    EXPECT_EQ(r.rays, static_cast<std::uint64_t>(kRays));
}

// The same sources drawn at equal flux: the directions follow the intensity, and the
// verdict is the weighted set's.
TEST_P(OwnSets, EqualFluxSetsPassAgainstTheSameTarget) {
    RunEntries e = entries(AngularType::Lambertian);
    GetParam().set(e);
    RunParameters p = toRunParameters(e);
    p.equalFlux = true;
    generateRaySet(loadedRunParameters(p, '.'));
    const CheckResult r = check(outputPathOf(e), e);
    EXPECT_EQ(r.verdict, Verdict::Pass) << explain(r);
    EXPECT_EQ(r.minFlux, r.maxFlux);
    EXPECT_NEAR(r.effectiveRays, kRays, 1e-9 * kRays);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OwnSets,
    testing::Values(
        OwnSet{"lambertian", [](RunEntries&) {}},
        OwnSet{"uniform_rectangle_limits",
               [](RunEntries& e) {
                   e.angularType = AngularType::Uniform;
                   e.naLimits = NaLimits::Rectangle;
                   e.naX = 0.5;
               }},
        OwnSet{"gaussian_partial_extent",
               [](RunEntries& e) {
                   e.angularType = AngularType::Gaussian;
                   e.gxDegrees = 15;
                   e.gyDegrees = 30;
                   e.sgx = 1.5;
                   e.extentDegrees = 200;
               }},
        OwnSet{"user_rectangular_elliptical_emitter",
               [](RunEntries& e) {
                   e.angularType = AngularType::UserDefined;
                   e.shape = Shape::Elliptical;
                   e.xSize = 2;
                   e.ySize = 0.5;
               }},
        OwnSet{"user_elliptical_spatial_smoothing",
               [](RunEntries& e) {
                   e.angularType = AngularType::UserDefined;
                   e.symmetry = Symmetry::Elliptical;
                   e.spatialSmoothing = true;
               }},
        OwnSet{"gaussian_angular_smoothing_rectangle", [](RunEntries& e) {
                   e.angularType = AngularType::Gaussian;
                   e.gxDegrees = 20;
                   e.gyDegrees = 20;
                   e.angularSmoothing = true;
                   e.naLimits = NaLimits::Rectangle;
               }}),
    [](const testing::TestParamInfo<OwnSet>& info) { return info.param.name; });

// A ray set checked against a target it does not describe.
struct WrongTarget {
    const char* name;
    std::function<void(RunEntries& set, RunEntries& target)> choose;
    // Changes the rays after the run; may be empty.
    std::function<void(RayRecord&)> change;
};

class WrongTargets : public CheckTest, public testing::WithParamInterface<WrongTarget> {};

TEST_P(WrongTargets, Fail) {
    RunEntries set = entries(AngularType::Lambertian);
    RunEntries target = set;
    GetParam().choose(set, target);
    std::string rays = generate(set);
    if (GetParam().change) {
        rewrite(rays, path("changed.bin"), GetParam().change);
        rays = path("changed.bin");
    }
    const CheckResult r = check(rays, target);
    EXPECT_EQ(r.verdict, Verdict::Mismatch) << explain(r);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WrongTargets,
    testing::Values(
        WrongTarget{"lambertian_as_gaussian_20",
                    [](RunEntries&, RunEntries& t) {
                        t.angularType = AngularType::Gaussian;
                        t.gxDegrees = t.gyDegrees = 20;
                    },
                    {}},
        WrongTarget{"uniform_as_lambertian",
                    [](RunEntries& s, RunEntries&) { s.angularType = AngularType::Uniform; }, {}},
        WrongTarget{"gaussian_with_l_and_m_swapped",
                    [](RunEntries& s, RunEntries& t) {
                        s.angularType = t.angularType = AngularType::Gaussian;
                        s.gxDegrees = t.gxDegrees = 15;
                        s.gyDegrees = t.gyDegrees = 35;
                        s.naX = s.naY = t.naX = t.naY = 0.8;
                    },
                    [](RayRecord& ray) { std::swap(ray.fields[3], ray.fields[4]); }},
        WrongTarget{"double_flux_towards_positive_x", [](RunEntries&, RunEntries&) {},
                    [](RayRecord& ray) {
                        if (ray.fields[3] > 0) ray.fields[6] *= 2;
                    }},
        WrongTarget{"smaller_aperture_than_the_target",
                    [](RunEntries& s, RunEntries&) { s.naX = s.naY = 0.6; }, {}},
        WrongTarget{"larger_aperture_than_the_target",
                    [](RunEntries&, RunEntries& t) { t.naX = t.naY = 0.6; }, {}}),
    [](const testing::TestParamInfo<WrongTarget>& info) { return info.param.name; });

// A narrow source: weighted rays spend most of their number where the light is not, so
// they weigh as far fewer rays of equal flux; equal-flux rays weigh as all of them.
TEST_F(CheckTest, EqualFluxRaysOfANarrowSourceAllCount) {
    RunEntries e = entries(AngularType::Gaussian);
    e.gxDegrees = e.gyDegrees = 10;
    e.naX = e.naY = 0.9;
    const CheckResult weighted = check(generate(e), e);
    RunParameters p = toRunParameters(e);
    p.equalFlux = true;
    generateRaySet(loadedRunParameters(p, '.'));
    const CheckResult equal = check(outputPathOf(e), e);
    EXPECT_LT(weighted.effectiveRays, 0.15 * kRays);
    EXPECT_NEAR(equal.effectiveRays, kRays, 1e-9 * kRays);
    EXPECT_EQ(weighted.verdict, Verdict::Pass) << explain(weighted);
    EXPECT_EQ(equal.verdict, Verdict::Pass) << explain(equal);
    // Both estimate the same total flux, N times the mean intensity over the domain.
    EXPECT_NEAR(equal.totalFlux / weighted.totalFlux, 1, 0.02);
}

// A Lambertian set damaged after the run: each damage must be seen, and a change of the
// fluxes' scale alone must not be.
struct Damage {
    const char* name;
    std::function<bool(RayRecord&, std::size_t ray)> keep;  // may change the ray
    Verdict verdict;
};

class DamagedSets : public CheckTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedSets, AreJudgedByTheirDamage) {
    RunEntries e = entries(AngularType::Lambertian);
    e.naX = e.naY = 0.9;
    std::vector<RayRecord> rays;
    RayReader reader(generate(e));
    std::vector<RayRecord> block(4096);
    for (std::size_t n; (n = reader.read(block)) > 0;)
        for (std::size_t i = 0; i < n; ++i)
            if (GetParam().keep(block[i], rays.size() + i)) rays.push_back(block[i]);
    // As text, which holds fluxes beyond single precision.
    const RaySetFormat& text = raySetFormat(OutputFormat::Zemax);
    std::string bytes = text.header({static_cast<std::int64_t>(rays.size()), {}});
    std::vector<char> records(rays.size() * text.maxRecordBytes() + 1);
    bytes.append(records.data(), text.encode(rays, records.data()));
    writeFile(path("damaged.txt"), bytes);
    const CheckResult r = check(path("damaged.txt"), e);
    EXPECT_EQ(r.verdict, GetParam().verdict) << explain(r);
}

// The transverse angles of a ray, radians.
double thetaX(const RayRecord& ray) {
    const double s = std::hypot(ray.fields[3], ray.fields[4]);
    return s > 0 ? std::atan2(s, ray.fields[5]) * ray.fields[3] / s : 0;
}
double thetaY(const RayRecord& ray) {
    const double s = std::hypot(ray.fields[3], ray.fields[4]);
    return s > 0 ? std::atan2(s, ray.fields[5]) * ray.fields[4] / s : 0;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedSets,
    testing::Values(
        // No rays at all in a square of 10° about the axis, where the light is brightest.
        Damage{"hole_at_the_peak",
               [](RayRecord& ray, std::size_t) {
                   return std::fabs(thetaX(ray)) > 0.09 || std::fabs(thetaY(ray)) > 0.09;
               },
               Verdict::Mismatch},
        // Every ray but one in 4000 carries nothing: the rays cover the domain, the flux not.
        Damage{"fluxes_zeroed",
               [](RayRecord& ray, std::size_t i) {
                   if (i % 4000 != 0) ray.fields[6] = 0;
                   return true;
               },
               Verdict::Mismatch},
        // The fluxes' scale is not judged, however large.
        Damage{"fluxes_times_1e200",
               [](RayRecord& ray, std::size_t) {
                   ray.fields[6] *= 1e200;
                   return true;
               },
               Verdict::Pass}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

// A narrow beam in wide limits: the far-field grid follows the beam, so its width is
// judged to a tenth, and the rest of the domain is one bin, where stray flux shows.
struct NarrowBeam {
    const char* name;
    double setWidth, targetWidth;  // degrees
    bool halo;                     // one ray in eight turned to 40° from the axis
    Verdict verdict;
};

class NarrowBeams : public CheckTest, public testing::WithParamInterface<NarrowBeam> {};

TEST_P(NarrowBeams, AreJudgedAtTheirOwnScale) {
    const NarrowBeam& c = GetParam();
    RunEntries e = entries(AngularType::Gaussian);
    e.gxDegrees = e.gyDegrees = c.setWidth;
    e.naX = e.naY = 1;
    RunParameters p = toRunParameters(e);
    p.equalFlux = true;
    generateRaySet(loadedRunParameters(p, '.'));
    std::string rays = outputPathOf(e);
    if (c.halo) {
        std::size_t i = 0;
        rewrite(rays, path("halo.bin"), [&](RayRecord& ray) {
            if (i++ % 8 != 0) return;
            const double t = 40 * kPi / 180;
            ray.fields[3] = std::sin(t);
            ray.fields[4] = 0;
            ray.fields[5] = std::cos(t);
        });
        rays = path("halo.bin");
    }
    RunEntries target = e;
    target.gxDegrees = target.gyDegrees = c.targetWidth;
    const CheckResult r = check(rays, target);
    EXPECT_EQ(r.verdict, c.verdict) << explain(r);
    ASSERT_TRUE(r.comparison);
    EXPECT_GE(r.comparison->wellSampledBins, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Beams, NarrowBeams,
    testing::Values(NarrowBeam{"one_degree", 1, 1, false, Verdict::Pass},
                    NarrowBeam{"one_degree_as_a_tenth_wider", 1, 1.1, false, Verdict::Mismatch},
                    NarrowBeam{"five_degrees", 5, 5, false, Verdict::Pass},
                    NarrowBeam{"five_degrees_with_a_halo", 5, 5, true, Verdict::Mismatch}),
    [](const testing::TestParamInfo<NarrowBeam>& info) { return info.param.name; });

// Too few rays to judge the far field: the verdict is the structure's, and says so.
TEST_F(CheckTest, TooFewRaysLeaveTheVerdictToTheStructure) {
    RunEntries e = entries(AngularType::Lambertian);
    e.rayCount = 100;
    const CheckResult r = check(generate(e), e);
    EXPECT_EQ(r.verdict, Verdict::Pass) << explain(r);
    ASSERT_TRUE(r.comparison);
    EXPECT_TRUE(r.comparison->tooFew);
    EXPECT_NE(r.verdictReason.find("not compared"), std::string::npos) << r.verdictReason;
}

// A Gaussian a tenth wider than the rays': weighted and equal-flux rays of one source get
// the same verdict.
TEST_F(CheckTest, WeightedAndEqualFluxRaysOfOneSourceShareTheVerdict) {
    RunEntries e = entries(AngularType::Gaussian);
    e.gxDegrees = 10;
    e.gyDegrees = 25;
    e.rayCount = 1000000;
    RunEntries wider = e;
    wider.gxDegrees = 11;
    const CheckResult weighted = check(generate(e), wider);
    RunParameters p = toRunParameters(e);
    p.equalFlux = true;
    generateRaySet(loadedRunParameters(p, '.'));
    const CheckResult equal = check(outputPathOf(e), wider);
    EXPECT_EQ(weighted.verdict, Verdict::Mismatch) << explain(weighted);
    EXPECT_EQ(equal.verdict, Verdict::Mismatch) << explain(equal);
    ASSERT_TRUE(weighted.comparison && equal.comparison);
    // The deviation with the noise removed is the source's, not the sampling's.
    EXPECT_NEAR(weighted.comparison->rmsDeviation, equal.comparison->rmsDeviation, 0.01);
}

// Rays drawn here, from the definitions alone: directions uniform over the cap θ ≤ θmax
// weighted by cos θ, and directions drawn with density cos θ (sin²θ uniform) at equal
// flux, both describe a Lambertian source; unweighted uniform ones a Uniform source.
TEST_F(CheckTest, IndependentlyDrawnRaysGiveTheVerdictOfTheirDefinition) {
    const double thetaMax = std::asin(0.9);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto direction = [&](double theta, double w) {
        const double phi = 2 * kPi * unit(random);
        return RayRecord{{0, 0, 0, std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                          std::cos(theta), w}};
    };
    std::vector<RayRecord> weighted, equal, uniform;
    for (int i = 0; i < kRays; ++i) {
        const double theta = std::acos(1 - unit(random) * (1 - std::cos(thetaMax)));
        weighted.push_back(direction(theta, std::cos(theta)));
        uniform.push_back(direction(theta, 1));
        const double drawn = std::asin(std::sqrt(unit(random)) * std::sin(thetaMax));
        equal.push_back(direction(drawn, 0.5));
    }
    writeRays(path("weighted.bin"), weighted);
    writeRays(path("equal.bin"), equal);
    writeRays(path("uniform.bin"), uniform);
    RunEntries lambertian = entries(AngularType::Lambertian);
    lambertian.naX = lambertian.naY = 0.9;
    RunEntries flat = lambertian;
    flat.angularType = AngularType::Uniform;
    struct Case {
        const char* rays;
        const RunEntries& target;
        Verdict verdict;
    } cases[] = {
        {"weighted.bin", lambertian, Verdict::Pass}, {"equal.bin", lambertian, Verdict::Pass},
        {"uniform.bin", flat, Verdict::Pass},        {"uniform.bin", lambertian, Verdict::Mismatch},
        {"equal.bin", flat, Verdict::Mismatch},
    };
    for (const Case& c : cases) {
        const CheckResult r = check(path(c.rays), c.target);
        EXPECT_EQ(r.verdict, c.verdict) << c.rays << ": " << explain(r);
    }
    // The figures: equal fluxes give N effective rays, cos θ weights fewer.
    const CheckResult equalFigures = check(path("equal.bin"), lambertian);
    EXPECT_NEAR(equalFigures.effectiveRays, kRays, 1e-6 * kRays);
    EXPECT_DOUBLE_EQ(equalFigures.totalFlux, 0.5 * kRays);
    // (Σ cos θ)² / Σ cos²θ over a cap uniform in cos θ from c0 to 1: N (1+c0)²/4 / ((1+c0+c0²)/3).
    const double c0 = std::cos(thetaMax);
    const CheckResult weightedFigures = check(path("weighted.bin"), lambertian);
    EXPECT_NEAR(weightedFigures.effectiveRays / kRays,
                0.75 * (1 + c0) * (1 + c0) / (1 + c0 + c0 * c0), 0.005);
}

// The far-field target, against the definitions: a Lambertian bin holds cos θ at its
// centre (within the bin's curvature), a Uniform one 1, both relative to the peak.
TEST_F(CheckTest, FarFieldTargetFollowsTheDefinitions) {
    writeRays(path("one.bin"), {RayRecord{{0, 0, 0, 0, 0, 1, 1}}});
    for (AngularType type : {AngularType::Lambertian, AngularType::Uniform}) {
        RunEntries e = entries(type);
        e.naX = e.naY = 0.9;
        e.rayCount = 1000000;
        const CheckTarget t = targetOf(loadedRunParameters(e, '.'));
        const CheckResult r = checkRaySet(path("one.bin"), &t);
        ASSERT_TRUE(r.farTarget);
        const BinMap& map = *r.farTarget;
        const double thetaMax = std::asin(0.9) * 180 / kPi;
        int full = 0;
        for (int iy = 0; iy < map.ny; ++iy) {
            for (int ix = 0; ix < map.nx; ++ix) {
                const double wx = (map.xHigh - map.xLow) / map.nx, wy = (map.yHigh - map.yLow) / map.ny;
                const double x = map.xLow + (ix + 0.5) * wx, y = map.yLow + (iy + 0.5) * wy;
                const double corner = std::hypot(std::fabs(x) + wx / 2, std::fabs(y) + wy / 2);
                const std::optional<double>& value = map.at(ix, iy);
                if (corner > thetaMax) continue;  // cut by the aperture's rim
                ASSERT_TRUE(value);
                ++full;
                const double theta = std::hypot(x, y) * kPi / 180;
                const double expected = type == AngularType::Uniform ? 1 : std::cos(theta);
                EXPECT_NEAR(*value, expected, 2e-3) << ix << " " << iy;
            }
        }
        EXPECT_GT(full, 30);
        // Outside the aperture's circle the target has no value.
        EXPECT_FALSE(map.at(0, 0));
    }
}

// Broken rays in a hand-written text file: each finding names its count and first ray.
TEST_F(CheckTest, StructuralFindingsNameTheFirstOffendingRay) {
    std::string text = "6 4\n";
    const char* good = "0 0 0 0 0 1 1\n";
    text += good;
    text += "0 0 0 0 0 0.5 1\n";    // ray 2: |(L, M, N)| = 0.5
    text += "0 0 1e-3 0 0 1 1\n";   // ray 3: z ≠ 0
    text += "5 0 0 0 0 1 1\n";      // ray 4: outside a 1 mm emitter
    text += "0 0 0 0.99 0 0.141067 1\n";  // ray 5: beyond an aperture of 0.9 towards x
    text += good;
    writeFile(path("broken.dat"), text);
    RunEntries e = entries(AngularType::Lambertian);
    e.xSize = e.ySize = 1;
    e.naX = e.naY = 0.9;
    const CheckResult r = check(path("broken.dat"), e, withEmitter());
    struct Expected {
        const char* rule;
        std::uint64_t first;
    } expected[] = {{"|(L, M, N)| = 1", 2},
                    {"z = 0", 3},
                    {"points inside the emitter", 4},
                    {"directions inside the aperture limits", 5}};
    for (const Expected& x : expected) {
        bool found = false;
        for (const StructuralFinding& f : r.structure) {
            if (f.rule != x.rule) continue;
            found = true;
            EXPECT_EQ(f.offending, 1u) << x.rule;
            EXPECT_EQ(f.firstRay, x.first) << x.rule;
            EXPECT_TRUE(f.failed) << x.rule;
        }
        EXPECT_TRUE(found) << x.rule;
    }
    EXPECT_FALSE(r.structureSound);
    EXPECT_EQ(r.verdict, Verdict::Mismatch);
}

// Negative fluxes are a finding of their own, with a target and without: 20 rays of a
// sound set of 1000 turned negative fail it, and so does one at the very end. With a
// target, where every ray's direction is lit, the rule of flux > 0 where it shines counts
// them too, beside rays of zero flux, and its line says so.
struct NegativeFluxes {
    const char* name;
    bool withTarget;
    std::vector<std::uint64_t> negative;  // the rays (1-based) whose flux is turned negative
    std::vector<std::uint64_t> zero = {};  // the rays whose flux is made 0
    // The summary's line of flux > 0 where the target shines; none without a target.
    const char* shinesLine = nullptr;
};

void PrintTo(const NegativeFluxes& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint64_t> everyFiftieth() {
    std::vector<std::uint64_t> rays;
    for (std::uint64_t ray = 8; ray <= 1000; ray += 50) rays.push_back(ray);
    return rays;
}

class NegativeFluxTest : public CheckTest, public testing::WithParamInterface<NegativeFluxes> {};

TEST_P(NegativeFluxTest, FailTheVerdictAndNameTheFirst) {
    const NegativeFluxes& c = GetParam();
    RunEntries e = entries(AngularType::Lambertian);
    e.rayCount = 1000;
    std::uint64_t ray = 0;
    rewrite(generate(e), path("signed.bin"), [&](RayRecord& r) {
        ++ray;
        if (std::find(c.negative.begin(), c.negative.end(), ray) != c.negative.end())
            r.fields[6] = -r.fields[6];
        if (std::find(c.zero.begin(), c.zero.end(), ray) != c.zero.end()) r.fields[6] = 0;
    });
    const CheckTarget target = targetOf(loadedRunParameters(e, '.'));
    const CheckResult r = checkRaySet(path("signed.bin"), c.withTarget ? &target : nullptr);
    const auto finding =
        std::find_if(r.structure.begin(), r.structure.end(),
                     [](const StructuralFinding& f) { return f.rule == "flux >= 0"; });
    ASSERT_NE(finding, r.structure.end());
    EXPECT_EQ(finding->offending, c.negative.size());
    EXPECT_EQ(finding->firstRay, c.negative.empty() ? 0 : c.negative.front());
    EXPECT_EQ(finding->failed, !c.negative.empty());
    EXPECT_EQ(r.verdict, c.negative.empty() ? Verdict::Pass : Verdict::Mismatch) << explain(r);
    const std::string rule = "flux > 0 where the target shines: ";
    const std::vector<std::string> lines = summaryLines(r, 1);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.compare(0, rule.size(), rule) == 0;
    });
    if (!c.shinesLine) {
        EXPECT_EQ(line, lines.end());
        return;
    }
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line, c.shinesLine);
}

INSTANTIATE_TEST_SUITE_P(
    Rays, NegativeFluxTest,
    testing::Values(
        NegativeFluxes{"TwentyWithoutTarget", false, everyFiftieth()},
        NegativeFluxes{"TwentyWithTarget", true, everyFiftieth(), {},
                       "flux > 0 where the target shines: 20 rays (the first is ray 8; 20 "
                       "negative): FAILED"},
        NegativeFluxes{"TheLastRay", true, {1000}, {},
                       "flux > 0 where the target shines: 1 ray (the first is ray 1000; 1 "
                       "negative): reported"},
        NegativeFluxes{"NegativeAndZero", true, {9, 58}, {3},
                       "flux > 0 where the target shines: 3 rays (the first is ray 3; 2 "
                       "negative, 1 zero): FAILED"},
        NegativeFluxes{"None", true, {}, {}, "flux > 0 where the target shines: ok"}),
    [](const testing::TestParamInfo<NegativeFluxes>& info) { return info.param.name; });

// Positions are compared with the emitter in the ray set's units: 0.0003 m is 0.3 mm,
// outside an emitter of 0.5 mm, though 0.0003 mm would lie inside.
TEST_F(CheckTest, PositionsAreTakenInTheRaySetsUnits) {
    writeFile(path("metres.dat"), "2 0\n0.0003 0 0 0 0 1 1\n0 0 0 0 0 1 1\n");
    RunEntries e = entries(AngularType::Lambertian);
    e.xSize = e.ySize = 0.5;
    const CheckResult r = check(path("metres.dat"), e, withEmitter());
    int found = 0;
    for (const StructuralFinding& f : r.structure)
        if (f.rule == "points inside the emitter") {
            ++found;
            EXPECT_EQ(f.offending, 1u);
            EXPECT_EQ(f.firstRay, 1u);
        }
    EXPECT_EQ(found, 1);
}

// A point on the rim, written outward by the text's rounding, is inside; a direction kept
// outside after the last attempt is reported without failing when its flux is rare.
TEST_F(CheckTest, ContainmentAllowsTheTextPrecisionAndRareStrays) {
    RunEntries e = entries(AngularType::Uniform);
    e.xSize = e.ySize = 1;
    e.shape = Shape::Elliptical;
    e.naX = e.naY = 0.5;
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    const double thetaMax = std::asin(0.5);
    std::vector<RayRecord> rays;
    for (int i = 0; i < 5000; ++i) {
        const double theta = std::acos(1 - unit(random) * (1 - std::cos(thetaMax)));
        const double phi = 2 * kPi * unit(random);
        rays.push_back({{0, 0, 0, std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                         std::cos(theta), 1}});
    }
    rays[10].fields[0] = 0.5 * (1 + 4e-7);  // the rim, rounded outward in the 7th digit
    rays[20].fields[3] = 0.6;               // one stray direction of 5000: 0.02 % of the flux
    rays[20].fields[4] = 0;
    rays[20].fields[5] = 0.8;
    writeRays(path("rim.bin"), rays);
    const CheckResult r = check(path("rim.bin"), e, withEmitter());
    int found = 0;
    for (const StructuralFinding& f : r.structure) {
        if (f.rule == "points inside the emitter") {
            ++found;
            EXPECT_EQ(f.offending, 0u);
        }
        if (f.rule == "directions inside the aperture limits") {
            EXPECT_EQ(f.offending, 1u);
            EXPECT_EQ(f.firstRay, 21u);
            EXPECT_FALSE(f.failed);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(r.structureSound);
}

TEST_F(CheckTest, WithoutTargetOnlyTheStructureIsJudged) {
    RunEntries e = entries(AngularType::Gaussian);
    e.rayCount = 1000;
    const CheckResult r = checkRaySet(generate(e), nullptr);
    EXPECT_EQ(r.verdict, Verdict::Pass);
    EXPECT_FALSE(r.comparison);
    EXPECT_EQ(r.rays, 1000u);
    EXPECT_EQ(r.structure.size(), 4u);
}

// Without a target the far field is still shown, over the range the rays cover: rays
// weighted by cos θ show cos θ along the cuts (relative to the brightest bin).
TEST_F(CheckTest, WithoutTargetTheFarFieldIsShownAsMeasured) {
    const double thetaMax = std::asin(0.9);
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<RayRecord> rays;
    for (int i = 0; i < kRays; ++i) {
        const double theta = std::acos(1 - unit(random) * (1 - std::cos(thetaMax)));
        const double phi = 2 * kPi * unit(random);
        rays.push_back({{0, 0, 0, std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                         std::cos(theta), std::cos(theta)}});
    }
    writeRays(path("cosine.bin"), rays);
    const CheckResult r = checkRaySet(path("cosine.bin"), nullptr);
    ASSERT_TRUE(r.farMeasured);
    const double reach = thetaMax * 180 / kPi;
    EXPECT_GE(r.farMeasured->xHigh, reach);
    EXPECT_LE(r.farMeasured->xHigh, reach * 1.1);
    ASSERT_EQ(r.cuts.size(), 2u);
    int checked = 0;
    for (const Cut& cut : r.cuts)
        for (const CutPoint& p : cut.points) {
            if (std::fabs(p.angle) > 50) continue;
            ++checked;
            EXPECT_NEAR(p.measured, std::cos(p.angle * kPi / 180), 4 * p.uncertainty + 0.08)
                << cut.name << " " << p.angle;
        }
    EXPECT_GT(checked, 20);
}

// The examples' User Defined runs, as the README's and lumiva-gen's pages run them, pass
// against their own options: the target is what such a run writes on average (whole-number
// cuts, carried values at their mean), not the profiles read smoothly, against which they
// fell short where a profile's tail is cut to 0 or ends inside the aperture. Where carried
// values weigh the rays, a bin's noise comes from the target's mean square of a ray's flux,
// not from the bin's own rays, whose weights a carried value spreads from 0 to the
// profile's top: with their own, the map's reduced χ² ran 4 to 20 % above 1 and seed 2
// of the README's options showed a deviation.
struct ExampleRun {
    const char* name;
    Symmetry symmetry;
    const char* y;
    const char* x;
    double na;  // 0: the apertures lumiva-gen takes from the files
    std::int64_t rays;
    std::vector<std::uint32_t> seeds;
    bool equalFlux = false;
    // Judged by the map alone: the profiles cut to whole numbers leave strips of a
    // hundredth of a degree that the bins' sub-samples cannot place, which the flux
    // outside the beam (shares near 1e-5) may see.
    bool mapOnly = false;
};

void PrintTo(const ExampleRun& c, std::ostream* out) { *out << c.name; }

class ExampleRuns : public CheckTest, public testing::WithParamInterface<ExampleRun> {
protected:
    static std::string example(const char* name) {
        return std::string(LUMIVA_TEST_DATA) + "/../../examples/" + name;
    }
};

TEST_P(ExampleRuns, PassAgainstTheirOwnOptions) {
    const ExampleRun& c = GetParam();
    RunEntries e = entries(AngularType::UserDefined);
    e.symmetry = c.symmetry;
    e.rayCount = c.rays;
    e.shape = Shape::Elliptical;
    e.xSize = e.ySize = 0.5;
    // As the window's picker and lumiva-gen set them: each file gives its direction's
    // aperture, unless one is given.
    ASSERT_TRUE(pickAngularFile(e, kAngularY, example(c.y), '.'));
    ASSERT_TRUE(pickAngularFile(e, kAngularX, example(c.x), '.'));
    if (c.na > 0) e.naX = e.naY = c.na;
    for (const std::uint32_t seed : c.seeds) {
        e.seed = seed;
        RunParameters p = toRunParameters(e);
        p.equalFlux = c.equalFlux;
        generateRaySet(loadedRunParameters(p, '.'));
        const CheckResult r = check(outputPathOf(e), e);
        ASSERT_TRUE(r.comparison && r.reading) << "seed " << seed;
        EXPECT_EQ(r.reading->window, !c.equalFlux);
        if (c.mapOnly) {
            EXPECT_TRUE(passed(r.verdict)) << "seed " << seed << ": " << explain(r);
            EXPECT_FALSE(r.comparison->tests.front().significant)
                << "seed " << seed << ": " << explain(r);
        } else {
            EXPECT_EQ(r.verdict, Verdict::Pass) << "seed " << seed << ": " << explain(r);
        }
        // lumiva-gen's binary set: its emitter is judged too.
        EXPECT_TRUE(r.emitterJudged);
        EXPECT_TRUE(r.structureSound) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleRuns,
    testing::Values(
        ExampleRun{"readme_rectangular", Symmetry::Rectangular, "lambertian.ang", "narrow.ang",
                   0.99, 100000, {1, 2, 3, 4, 5}},
        ExampleRun{"readme_elliptical", Symmetry::Elliptical, "lambertian.ang", "narrow.ang",
                   0.99, 100000, {1, 2, 3, 4}},
        ExampleRun{"narrow_alone_rectangular", Symmetry::Rectangular, "narrow.ang", "narrow.ang",
                   0, 100000, {1, 2, 3}},
        ExampleRun{"narrow_alone_elliptical", Symmetry::Elliptical, "narrow.ang", "narrow.ang", 0,
                   100000, {1, 2, 3}},
        ExampleRun{"readme_equal_flux", Symmetry::Rectangular, "lambertian.ang", "narrow.ang",
                   0.99, 100000, {1}, true},
        // Both profiles carried beyond 40° from the axis along x and y at once, where the
        // run multiplies two carried values.
        ExampleRun{"narrow_alone_wide_rectangular", Symmetry::Rectangular, "narrow.ang",
                   "narrow.ang", 0.99, 1000000, {1}, false, true},
        ExampleRun{"readme_rectangular_million", Symmetry::Rectangular, "lambertian.ang",
                   "narrow.ang", 0.99, 1000000, {1, 2}},
        ExampleRun{"readme_elliptical_million", Symmetry::Elliptical, "lambertian.ang",
                   "narrow.ang", 0.99, 1000000, {1}},
        ExampleRun{"narrow_alone_rectangular_million", Symmetry::Rectangular, "narrow.ang",
                   "narrow.ang", 0, 1000000, {1}},
        ExampleRun{"narrow_alone_elliptical_million", Symmetry::Elliptical, "narrow.ang",
                   "narrow.ang", 0, 1000000, {1}}),
    [](const testing::TestParamInfo<ExampleRun>& info) { return info.param.name; });

// A set whose rays start on a package's surface (a maker's measured set, which lumiva-gen
// did not write) is judged on its light; its emitter only when asked, and then its fill
// uniformity, of rays crowded into a corner of the emitter, is 0, not below.
TEST_F(CheckTest, MeasuredSetsAreJudgedOnTheirLight) {
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<RayRecord> rays;
    for (int i = 0; i < 50000; ++i) {
        const double theta = std::acos(1 - unit(random));
        const double phi = 2 * kPi * unit(random);
        // A dome of 0.5 mm over a die in one corner of a 10 mm emitter.
        rays.push_back({{3 + unit(random), 3 + unit(random), 0.2 + 0.3 * unit(random),
                         std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                         std::cos(theta), std::cos(theta)}});
    }
    writeRays(path("maker.bin"), rays);
    RunEntries e = entries(AngularType::Lambertian);
    e.naX = e.naY = 1;
    e.xSize = e.ySize = 10;
    const CheckResult light = check(path("maker.bin"), e);
    EXPECT_EQ(light.verdict, Verdict::Pass) << explain(light);
    EXPECT_FALSE(light.emitterJudged);
    EXPECT_FALSE(light.fillUniformity);
    EXPECT_FALSE(light.nearMeasured);
    for (const StructuralFinding& f : light.structure)
        EXPECT_TRUE(f.rule != "z = 0" && f.rule != "points inside the emitter") << f.rule;
    const CheckResult both = check(path("maker.bin"), e, withEmitter());
    EXPECT_EQ(both.verdict, Verdict::Mismatch);
    EXPECT_TRUE(both.emitterJudged);
    ASSERT_TRUE(both.fillUniformity);
    EXPECT_EQ(*both.fillUniformity, 0);
    int zero = 0;
    for (const StructuralFinding& f : both.structure)
        if (f.rule == "z = 0") {
            ++zero;
            EXPECT_EQ(f.offending, rays.size());
            EXPECT_TRUE(f.failed);
        }
    EXPECT_EQ(zero, 1);
}

// The command line: exit statuses and messages.
class CheckCommandLine : public CheckTest {
protected:
    struct Result {
        int status;
        std::string out, err;
    };
    // `before` goes ahead of the program, as a command that runs it (timeout).
    Result run(const std::string& args, const std::string& before = "") {
        const std::string command = "cd '" + dir_.string() + "' && " + before + " '" +
                                    LUMIVA_CHECK_PATH "' " + args + " > stdout.txt 2> stderr.txt";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout.txt"),
                slurp(dir_ / "stderr.txt")};
    }
};

TEST_F(CheckCommandLine, ExitStatusesAndMessages) {
    RunEntries e = entries(AngularType::Gaussian);
    e.gxDegrees = e.gyDegrees = 20;
    e.rayCount = 50000;
    generate(e);
    writeFile(path("short.bin"), std::string("\xf2\x03\x00\x00", 4));
    writeFile(path("six.dat"), "1 0\n0 0 0 0 0 1\n");
    writeRays(path("empty.bin"), {});  // a header of 0 rays, which the reader takes
    writeFile(path("apertureless.cfg"),
              "a.txt\r\nb.dat\r\nnone.ang\r\nnone.ang\r\n30000\r\n3500\r\n\r\n\r\n360\r\n\r\n"
              "\r\n\r\n\r\n0.001\r\n0.001\r\nnone.spa\r\nnone.spa\r\n");
    // 2 vertical angles and 1 horizontal angle need 2 candela values, not 3.
    writeFile(path("surplus.ies"), "IESNA:LM-63-2002\r\nTILT=NONE\r\n1 -1 1 2 1 1 2 0 0 0\r\n"
                                   "1 1 1\r\n0 90\r\n0\r\n1000 0 0\r\n");
    struct Case {
        std::string args;
        int status;
        std::string message;  // in stdout for 0 and 1, in stderr for 2
    } cases[] = {
        {"rays.bin --type gaussian --gx 20 --gy 20 --nax 0.9 --nay 0.8", 0, "verdict: PASS"},
        {"rays.bin --type lambertian --nax 0.9 --nay 0.8", 1, "verdict: MISMATCH"},
        {"rays.bin", 0, "verdict: PASS (the structure is sound (no target given))"},
        // lumiva-gen's default apertures: X from the width, Y the preset without one.
        {"rays.bin --type gaussian --gx 20", 1, "apertures 0.7547 \xC3\x97 0.9999 (ellipse)"},
        {"rays.bin --type user", 2, "lumiva-check: --type user needs both --angular-y and --angular-x"},
        {"rays.bin --gx 20", 2, "lumiva-check: a target needs --type (or --config)"},
        {"rays.bin --type gaussian --config apertureless.cfg", 2,
         "lumiva-check: 'apertureless.cfg', line 11: the aperture is empty"},
        {"rays.bin --type user --angular-ies surplus.ies", 2,
         "lumiva-check: 'surplus.ies', line 7: 1 value more than the counts need ('0'): the file "
         "states 2 vertical angles and 1 horizontal angle, so 2 candela values\n"},
        {"short.bin", 2, "lumiva-check: 'short.bin': "},
        {"six.dat", 2, "lumiva-check: 'six.dat', line 2: "},
        {"missing.bin", 2, "lumiva-check: cannot open file 'missing.bin': No such file"},
        {"empty.bin", 2, "lumiva-check: 'empty.bin': the ray set holds no ray"},
        {"- < empty.bin", 2, "lumiva-check: '/dev/stdin': the ray set holds no ray"},
        {"rays.bin --report report", 0, "\nreport: 'report/index.html'\n"},
        {"", 2, "lumiva-check: the ray set to check (RAYSET) is missing"},
        {"rays.bin --tolerance 2", 2, "lumiva-check: --tolerance"},
        // A target 5 % wider: beyond the noise, so within a wide tolerance it is said, and
        // with none allowed it is a mismatch; the set's own source passes strictly.
        {"rays.bin --type gaussian --gx 21 --gy 21 --nax 0.9 --nay 0.8 --tolerance 0.5", 0,
         "verdict: PASS WITH DEVIATION (the far field deviates beyond sampling noise, within "
         "the tolerance 0.5: "},
        // By a tolerance its deviations' noise cannot tell them from: not a pass, and the
        // verdict says so and how many rays would tell.
        {"rays.bin --type gaussian --gx 21 --gy 21 --nax 0.9 --nay 0.8 --tolerance 0.05", 1,
         "verdict: DEVIATION, MORE RAYS NEEDED (the far field deviates beyond sampling noise, "
         "but the noise cannot tell whether within the tolerance 0.05: "},
        {"rays.bin --type gaussian --gx 21 --gy 21 --nax 0.9 --nay 0.8 --tolerance 0.05", 1,
         " rays would decide (the set has 50000))\n"},
        {"rays.bin --type gaussian --gx 21 --gy 21 --nax 0.9 --nay 0.8 --strict", 1,
         "verdict: MISMATCH (the far field differs from the target beyond sampling noise "
         "(strict): "},
        {"rays.bin --type gaussian --gx 21 --gy 21 --nax 0.9 --nay 0.8 --tolerance 0", 1,
         "verdict: MISMATCH (the far field differs from the target beyond sampling noise "
         "(strict): "},
        {"rays.bin --type gaussian --gx 20 --gy 20 --nax 0.9 --nay 0.8 --strict", 0,
         "verdict: PASS (the far field agrees with the target within sampling noise; 4 tests"},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        EXPECT_NE((c.status == 2 ? r.err : r.out).find(c.message), std::string::npos)
            << c.args << "\n" << r.out << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
}

// The summary says which parts were judged and why: lumiva-gen's TM-25 set is judged
// whole; a maker's text set, whose rays start on a package above the emitter, on its
// light, and on its emitter too when asked, where a uniformity is never negative.
TEST_F(CheckCommandLine, SaysWhichPartsItJudgedAndWhy) {
    const std::string gen = std::string("'") + LUMIVA_GEN_PATH +
                            "' -q -o own.tm25 --format tm25 -n 20000 --seed 3 --type lambertian";
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + gen).c_str()), 0);
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<RayRecord> rays;
    for (int i = 0; i < 20000; ++i) {
        const double theta = std::acos(1 - unit(random)), phi = 2 * kPi * unit(random);
        rays.push_back({{3 + unit(random), 3 + unit(random), 0.3, std::sin(theta) * std::sin(phi),
                         std::sin(theta) * std::cos(phi), std::cos(theta), std::cos(theta)}});
    }
    const RaySetFormat& text = raySetFormat(OutputFormat::Zemax);
    std::string bytes = text.header({static_cast<std::int64_t>(rays.size()), {}});
    std::vector<char> records(rays.size() * text.maxRecordBytes() + 1);
    bytes.append(records.data(), text.encode(rays, records.data()));
    writeFile(path("maker.txt"), bytes);
    const std::string light = "judged: the light (far field, rings, spectrum)";
    const std::string emitter = "the emitter (z = 0, points inside the emitter, near field)";
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {"own.tm25 --type lambertian", 0,
         {light + " and " + emitter + ", as lumiva-gen wrote the set (its TM-25 ray-file creator "
                                      "and data reference say so)\n",
          "points inside the emitter: ok", "emitter fill uniformity: "},
         {}},
        {"maker.txt --type lambertian --x-size 10 --y-size 10", 0,
         {light + ", not " + emitter +
              ": the header does not say that lumiva-gen wrote the set, whose rays may start "
              "anywhere on a package (--near-field judges the emitter too)\n",
          "verdict: PASS ("},
         {"z = 0:", "emitter fill uniformity", "points inside the emitter:"}},
        {"maker.txt --type lambertian --x-size 10 --y-size 10 --near-field", 1,
         {light + " and " + emitter + ", as --near-field asks\n",
          "z = 0: 20000 rays (the first is ray 1)", "emitter fill uniformity: 0.0000 "},
         {}},
    };
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
        for (const std::string& line : c.shown)
            EXPECT_NE(r.out.find(line), std::string::npos)
                << c.args << ": " << line << "\n" << r.out;
        for (const std::string& line : c.notShown)
            EXPECT_EQ(r.out.find(line), std::string::npos) << c.args << ": " << line;
    }
    const Result alone = run("maker.txt --near-field");
    EXPECT_EQ(alone.status, 0);
    EXPECT_NE(alone.err.find("lumiva-check: warning: --near-field is used only with a target"),
              std::string::npos)
        << alone.err;
}

// A photometric file of intensity cos γ, through its .ang profiles and a User Defined
// run of elliptical symmetry, is a Lambertian source.
TEST_F(CheckCommandLine, PhotometricCosineProfileRoundTripsToALambertianSource) {
    std::string candela;
    std::string angles;
    for (int g = 0; g <= 90; g += 5) {
        angles += std::to_string(g) + " ";
        candela += std::to_string(1000 * std::cos(g * kPi / 180)) + " ";
    }
    writeFile(path("cosine.ies"), "IESNA:LM-63-2002\r\n[TEST] cosine\r\nTILT=NONE\r\n"
                                  "1 -1 1 19 1 1 2 0 0 0\r\n1 1 1\r\n" +
                                      angles + "\r\n0\r\n" + candela + "\r\n");
    const std::string gen = std::string("'") + LUMIVA_GEN_PATH + "' -q -o rays.bin --format " +
                            "zemax-binary -n 200000 --seed 5 --type user --symmetry elliptical " +
                            "--angular-ies cosine.ies --nax 0.9 --nay 0.9";
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + gen).c_str()), 0);
    const Result r = run("rays.bin --type lambertian --nax 0.9 --nay 0.9");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The same file as the target: the profiles through the same parser.
    const Result same = run("rays.bin --type user --symmetry elliptical --angular-ies cosine.ies "
                            "--nax 0.9 --nay 0.9");
    EXPECT_EQ(same.status, 0) << same.out << same.err;
}

// A 10° beam over a faint glow of 0.8 % out to 90°, which holds about half the flux: a run
// from the photometric file reads the glow as the file states it and passes its check
// against the same file. The .ang files round the glow's values down to 0 in the Y
// profile, so a run from them (with the apertures lumiva-ies gives) is no such source.
TEST_F(CheckCommandLine, RunFromAPhotometricFileWithFaintValuesPassesItsOwnCheck) {
    std::string angles, candela;
    int count = 0;
    for (const int g : {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 30, 40, 50, 60, 70, 80, 90}) {
        angles += std::to_string(g) + " ";
        candela += std::to_string(1000 * std::exp(-2.0 * (g / 10.0) * (g / 10.0)) + 8) + " ";
        ++count;
    }
    writeFile(path("glow.ies"), "IESNA:LM-63-2002\r\n[TEST] glow\r\nTILT=NONE\r\n1 -1 1 " +
                                    std::to_string(count) + " 1 1 2 0 0 0\r\n1 1 1\r\n" +
                                    angles + "\r\n0\r\n" + candela + "\r\n");
    const std::string source = "--type user --symmetry elliptical";
    const auto gen = [&](const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" + LUMIVA_GEN_PATH +
                                    "' -q --format zemax-binary -n 300000 --seed 4 " + source +
                                    " " + args + " 2> gen-stderr.txt";
        return std::system(command.c_str());
    };
    ASSERT_EQ(gen("-o one.bin --angular-ies glow.ies"), 0);
    const Result one = run("one.bin " + source + " --angular-ies glow.ies");
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_NE(one.out.find("verdict: PASS"), std::string::npos) << one.out;

    const std::string ies = std::string("cd '") + dir_.string() + "' && '" + LUMIVA_IES_PATH +
                            "' -q glow.ies";
    ASSERT_EQ(std::system(ies.c_str()), 0);
    ASSERT_EQ(gen("-o two.bin --angular-y glow-y.ang --angular-x glow-x.ang --nax 1 --nay 1"), 0);
    const Result two = run("two.bin " + source + " --angular-ies glow.ies");
    EXPECT_EQ(two.status, 1) << two.out << two.err;
}

TEST_F(CheckCommandLine, ReportFolderHoldsThePageThePicturesAndTheFigures) {
    RunEntries e = entries(AngularType::Lambertian);
    e.rayCount = 20000;
    generate(e);
    const Result r = run("rays.bin --type lambertian --nax 0.9 --nay 0.8 --report out -q");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char* name : {"index.html", "summary.json", "far-measured.png", "far-target.png",
                             "far-difference.png", "cut-x.png", "cut-y.png", "near-field.png",
                             "flux-histogram.png"}) {
        const std::string bytes = slurp(dir_ / "out" / name);
        EXPECT_GT(bytes.size(), 100u) << name;
        if (std::string(name).ends_with(".png")) {
            EXPECT_EQ(bytes.substr(1, 3), "PNG") << name;
        }
    }
    EXPECT_NE(slurp(dir_ / "out" / "summary.json").find("\"pass\""), std::string::npos);
}

// A text set cut inside its last number still reads, the rest of that number as another
// one, with as many rays as the whole: no rule can see it. It is warned of, and its PASS
// is no plain one (the exit status stays 0); a MISMATCH stays one.
TEST_F(CheckCommandLine, TextCutInsideItsLastNumberIsNoPlainPass) {
    RunEntries e = entries(AngularType::Lambertian);
    e.rayCount = 20000;
    e.format = OutputFormat::Zemax;
    e.zemaxPath = path("whole.dat");
    generate(e);
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && head -c -8 whole.dat > cut.dat").c_str()),
              0);
    const std::string target = " --type lambertian --nax 0.9 --nay 0.8";
    struct Case {
        std::string args;
        int status;
        std::string verdict;
        bool warned;
        std::string file;  // the file read, named "/dev/stdin" when standard input
        std::string named;
    } cases[] = {
        {"whole.dat" + target, 0, "verdict: PASS (", false, "whole.dat", "whole.dat"},
        {"cut.dat" + target + " --report out", 0, "verdict: PASS, POSSIBLY CUT (", true,
         "cut.dat", "cut.dat"},
        {"- < cut.dat", 0, "verdict: PASS, POSSIBLY CUT (", true, "cut.dat", "/dev/stdin"},
        {"cut.dat --type uniform --nax 0.9 --nay 0.8", 1, "verdict: MISMATCH (", true, "cut.dat",
         "cut.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("ray set: '" + c.named + "' (Zemax text)\n", 0), 0u) << r.out;
        // Every byte of the file read, the rays counted whatever the cut.
        EXPECT_NE(r.out.find("\nrays: 20000\nread: " +
                             std::to_string(std::filesystem::file_size(dir_ / c.file)) +
                             " bytes in "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.verdict), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(std::string("warning: ") + kPossiblyCutWarning) != std::string::npos,
                  c.warned)
            << r.out;
    }
    // The report says so too.
    const std::string summary = slurp(dir_ / "out" / "summary.json");
    EXPECT_NE(summary.find("\"verdict\": \"pass_possibly_cut\""), std::string::npos) << summary;
    EXPECT_NE(summary.find(kPossiblyCutWarning), std::string::npos) << summary;
    const std::string page = slurp(dir_ / "out" / "index.html");
    EXPECT_NE(page.find("PASS, POSSIBLY CUT"), std::string::npos);
    EXPECT_NE(page.find(kPossiblyCutWarning), std::string::npos);
}

// A report that cannot be written is refused before the ray set is opened: here the ray
// set is a pipe that nobody writes, which a read would wait on until the timeout.
TEST_F(CheckCommandLine, ReportPlaceIsJudgedBeforeAnyRayIsRead) {
    ASSERT_EQ(::mkfifo(path("rays.fifo").c_str(), 0600), 0);
    fs::create_directory(dir_ / "mine");
    writeFile(dir_ / "mine" / "notes.txt", "the user's own");
    writeFile(path("plain.txt"), "x");
    struct Case {
        const char* folder;
        std::string message;
    } cases[] = {
        {"missing/out",
         "lumiva-check: cannot create the report folder 'missing/out': No such file or directory"},
        {"mine",
         "lumiva-check: cannot write the report into 'mine': it holds 'notes.txt', which is "
         "not a report's file, and a report replaces the whole folder"},
        {"plain.txt", "'plain.txt': a file that is not a folder has its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const Result r = run(std::string("rays.fifo --report ") + c.folder, "timeout 30");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(slurp(dir_ / "mine" / "notes.txt"), "the user's own");
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".report-"), std::string::npos)
            << entry.path();
}

// What the check writes may not replace what it reads, nor two of its outputs one file:
// refused before a ray is read, every input as it was.
TEST_F(CheckCommandLine, OutputsThatWouldReplaceAnInputAreRefused) {
    RunEntries e = entries(AngularType::Lambertian);
    e.rayCount = 2000;
    generate(e);
    const std::string rays = slurp(path("rays.bin"));
    fs::create_symlink("rays.bin", dir_ / "link.bin");
    fs::create_directory(dir_ / "rep");
    fs::copy_file(dir_ / "rays.bin", dir_ / "rep" / "summary.json");
    writeFile(path("white.toml"),
              "[[component]]\nname = \"die\"\n[component.emitter]\nx-size = 1\ny-size = 1\n"
              "[component.angular]\ntype = \"lambertian\"\n");
    const std::string toml = slurp(path("white.toml"));
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"rays.bin --ies rays.bin",
         "--ies 'rays.bin' is the same file as the ray set 'rays.bin', which the check reads"},
        {"rays.bin --ldt link.bin",
         "--ldt 'link.bin' is the same file as the ray set 'rays.bin', which the check reads"},
        {"link.bin --ies rays.bin",
         "--ies 'rays.bin' is the same file as the ray set 'link.bin', which the check reads"},
        {"rep/summary.json --report rep",
         "--report would replace 'rep/summary.json', the same file as the ray set"},
        {"rays.bin --ies x.ies --ldt x.ies", "--ies and --ldt name one file, 'x.ies'"},
        {"rays.bin --ies rep/index.html --report rep", "--ies and --report name one file, 'rep/index.html'"},
        {"rays.bin --type user --angular-y y.ang --angular-x x.ang --ies x.ang",
         "--ies 'x.ang' is the same file as --angular-x 'x.ang'"},
        {"rays.bin --source white.toml --ldt white.toml",
         "--ldt 'white.toml' is the same file as --source 'white.toml'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args + " -q");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("lumiva-check: " + c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(slurp(path("rays.bin")), rays);
    EXPECT_EQ(slurp(dir_ / "rep" / "summary.json"), rays);
    EXPECT_EQ(slurp(path("white.toml")), toml);
    EXPECT_FALSE(fs::exists(dir_ / "x.ies"));
}

}  // namespace
}  // namespace lumiva
