// A source file as lumiva-check's target: the light and the intensity of its components
// mixed by their shares, against mixtures worked out here from the formulas (a uniform cap
// and a Lambertian component), and ray sets lumiva-gen makes from such files.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/lumiva_check.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "spectra/cie1931.h"
#include "verification/check_target.h"
#include "verification/ray_check.h"
#include "verification/light_target.h"
#include "test_files.h"

namespace lumiva {
namespace {

const double kPiHere = std::acos(-1.0);

// A 450 nm component lit uniformly within 30° of the axis (nax 0.5, ellipse limits), and a
// 600 nm Lambertian one over the hemisphere, with the given shares; the emitters at offsets.
// Their light: lines by default, or other [component.spectrum] keys.
std::string capAndLambertian(double capShare, double lambertShare,
                             const std::string& capLight = "wavelength = 450",
                             const std::string& lambertLight = "wavelength = 600") {
    return "[[component]]\nname = \"cap\"\nshare = " + std::to_string(capShare) +
           "\n[component.emitter]\nshape = \"rectangular\"\nx-size = 1\ny-size = 1\n"
           "x-offset = -2\n[component.angular]\ntype = \"uniform\"\nnax = 0.5\nnay = 0.5\n"
           "na-limits = \"ellipse\"\n[component.spectrum]\n" + capLight + "\n\n"
           "[[component]]\nname = \"lambertian\"\nshare = " +
           std::to_string(lambertShare) +
           "\n[component.emitter]\nshape = \"elliptical\"\nx-size = 2\ny-size = 1\n"
           "x-offset = 2\ny-offset = 1\n[component.angular]\ntype = \"lambertian\"\n"
           "[component.spectrum]\n" + lambertLight + "\n";
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

CheckTarget targetFromFile(const std::string& path) {
    return targetOf(readSourceComponents(path, '.').components, path);
}

Tristimulus observed(double nm) {
    const Cie1931Row o = observerAt(nm);
    return {o.x, o.y, o.z};
}

// Per steradian of a source of flux 1: share / Ω_cap on the cap (its solid angle
// 2π(1 − cos 30°)), share · cos θ / π for the Lambertian part.
struct MixtureCase {
    double thetaDegrees;
    double cap, lambertian;  // each part's intensity
};

TEST(SourceTarget, ColourAndIntensityAreTheHandMixture) {
    test::WorkingFolder folder;
    writeFile("mix.toml", capAndLambertian(0.4, 0.6));
    const CheckTarget target = targetFromFile("mix.toml");
    ASSERT_TRUE(target.spectral);
    ASSERT_EQ(target.components.size(), 2u);
    const double capOmega = 2 * kPiHere * (1 - std::cos(kPiHere / 6));
    const MixtureCase cases[] = {
        {0, 0.4 / capOmega, 0.6 / kPiHere},
        {20, 0.4 / capOmega, 0.6 * std::cos(20 * kPiHere / 180) / kPiHere},
        {60, 0, 0.6 * 0.5 / kPiHere},
    };
    const TargetIntensity intensity(target.components, false);
    for (const MixtureCase& c : cases) {
        const double theta = c.thetaDegrees * kPiHere / 180;
        Tristimulus expected = observed(450) * c.cap;
        expected += observed(600) * c.lambertian;
        const Tristimulus got = colourAt(*target.spectral, theta);
        EXPECT_NEAR(got.X, expected.X, 2e-3 * (expected.X + expected.Y + expected.Z)) << c.thetaDegrees;
        EXPECT_NEAR(got.Y, expected.Y, 2e-3 * (expected.X + expected.Y + expected.Z)) << c.thetaDegrees;
        EXPECT_NEAR(got.Z, expected.Z, 2e-3 * (expected.X + expected.Y + expected.Z)) << c.thetaDegrees;
        // Along a plane, where the azimuthal mean is the value itself.
        for (const double phi : {0.0, 1.0, 4.0}) {
            const double s = std::sin(phi), co = std::cos(phi);
            ASSERT_TRUE(intensity.inDomain(theta, phi, s, co));
            EXPECT_NEAR(intensity.at(theta, s, co), c.cap + c.lambertian,
                        2e-3 * (c.cap + c.lambertian))
                << c.thetaDegrees << "° at φ " << phi;
        }
    }
    // Beyond the hemisphere neither part shines.
    EXPECT_FALSE(intensity.inDomain(kPiHere * 0.6, 0, 0, 1));
}

// lumiva-gen's set from `file`, as in a fresh process.
void generate(const std::string& file, const std::string& output, bool equalFlux,
              const char* format) {
    std::vector<std::string> args = {"--source", file, "-n", "200000", "--format", format,
                                     "-o", output, "--seed", "5", "-q"};
    if (equalFlux) args.push_back("--equal-flux");
    generateRaySet(runParametersOf(parseCommandLine(args, '.', 0)));
}

const FarFieldTest* testNamed(const std::vector<FarFieldTest>& tests, const std::string& name) {
    for (const FarFieldTest& t : tests)
        if (t.name == name) return &t;
    return nullptr;
}

const StructuralFinding* ruleNamed(const CheckResult& r, const std::string& rule) {
    for (const StructuralFinding& f : r.structure)
        if (f.rule == rule) return &f;
    return nullptr;
}

// A triangle of power from `low` to `high` nm.
std::string band(double low, double high) {
    return std::to_string(low) + ", 0\n" + std::to_string((low + high) / 2) + ", 1\n" +
           std::to_string(high) + ", 0\n";
}

// With bands (not lines: the colour of a mixture of two lines has no noise across their
// line in (u', v') to judge a difference by) the colour over angle tells the shares apart;
// without a spectrum the far field alone does.
struct OwnFileCase {
    bool spectral, equalFlux;
};

class OwnSourceFile : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(OwnSourceFile, PassesItsOwnFileAndFailsSwappedShares) {
    const OwnFileCase c = GetParam();
    test::WorkingFolder folder;
    writeFile("blue.csv", band(420, 480));
    writeFile("amber.csv", band(540, 640));
    const std::string blue = "file = \"blue.csv\"", amber = "file = \"amber.csv\"";
    const auto file = [&](double cap, double lambertian) {
        const std::string text = capAndLambertian(cap, lambertian, blue, amber);
        if (c.spectral) return text;
        // Without their [component.spectrum] tables.
        std::string plain;
        for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
            next = text.find('\n', at);
            const std::string line = text.substr(at, next - at);
            if (line.rfind("[component.spectrum]", 0) != 0 && line.rfind("file = ", 0) != 0)
                plain += line + "\n";
        }
        return plain;
    };
    writeFile("mix.toml", file(0.4, 0.6));
    writeFile("swapped.toml", file(0.6, 0.4));
    const CheckTarget own = targetFromFile("mix.toml"), swapped = targetFromFile("swapped.toml");
    ASSERT_EQ(own.spectral.has_value(), c.spectral);
    generate("mix.toml", "mix.out", c.equalFlux, c.spectral ? "zemax-binary" : "zemax");

    // A text set says nothing of its writer: the emitter is judged when asked.
    CheckOptions nearField;
    nearField.nearField = true;
    const CheckResult pass = checkRaySet("mix.out", &own, nearField);
    EXPECT_TRUE(passed(pass.verdict)) << pass.verdictReason;
    ASSERT_TRUE(pass.comparison && pass.comparison->comparable) << pass.farFieldNote;
    const StructuralFinding* emitter = ruleNamed(pass, "points inside the emitter");
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->offending, 0u);
    // Emitters lit each by its own share are no one uniform surface.
    EXPECT_FALSE(pass.fillUniformity);

    const CheckResult fail = checkRaySet("mix.out", &swapped, {});
    EXPECT_FALSE(passed(fail.verdict)) << fail.verdictReason;
    ASSERT_TRUE(fail.comparison);
    EXPECT_TRUE(testNamed(fail.comparison->tests, "far-field map")->significant);
    if (!c.spectral) return;
    ASSERT_TRUE(pass.spectral && fail.spectral);
    const FarFieldTest* colour = testNamed(pass.spectral->tests, "colour over angle");
    ASSERT_TRUE(colour);
    EXPECT_LE(colour->deviation, 0.02) << colour->where;
    const FarFieldTest* wrong = testNamed(fail.spectral->tests, "colour over angle");
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(wrong->significant);
    EXPECT_GT(wrong->deviation, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Sets, OwnSourceFile,
                         ::testing::Values(OwnFileCase{true, false}, OwnFileCase{true, true},
                                           OwnFileCase{false, false}, OwnFileCase{false, true}));

// Points on the components' emitters, each at its offset, pass; a point on the cap's emitter
// without its offset, or between the emitters, does not.
TEST(SourceTarget, EmitterIsTheUnionOfTheOffsetEmitters) {
    test::WorkingFolder folder;
    writeFile("mix.toml", capAndLambertian(0.4, 0.6));
    const CheckTarget target = targetFromFile("mix.toml");
    struct Point {
        double x, y;
        bool inside;
    };
    // The cap: 1 × 1 mm at (-2, 0); the Lambertian part: an ellipse 2 × 1 mm at (2, 1).
    const Point points[] = {{-2, 0, true},     {-2.49, 0.49, true}, {-1.49, 0, false},
                            {2, 1, true},      {2.99, 1, true},     {2.9, 1.4, false},
                            {1.1, 0.6, false}, {0, 0, false},       {2, 0, false}};
    for (const Point& p : points) {
        const std::vector<RayRecord> rays = {RayRecord{{p.x, p.y, 0, 0, 0, 1, 1}, 0}};
        CheckOptions nearField;
        nearField.nearField = true;
        const CheckResult r = checkRays(rays, &target, nearField);
        const StructuralFinding* emitter = ruleNamed(r, "points inside the emitter");
        ASSERT_TRUE(emitter);
        EXPECT_EQ(emitter->offending, p.inside ? 0u : 1u) << p.x << ", " << p.y;
    }
}

// Its refusals beside the source options are among CheckLine's.
TEST(SourceTarget, TheCheckLineReadsTheFile) {
    test::WorkingFolder folder;
    writeFile("mix.toml", capAndLambertian(0.4, 0.6));
    const CheckCommand command = parseCheckLine({"rays.sdf", "--source", "mix.toml"}, '.');
    ASSERT_TRUE(command.sourceFile);
    EXPECT_EQ(command.sourceComponents.components.size(), 2u);
}

}  // namespace
}  // namespace lumiva
