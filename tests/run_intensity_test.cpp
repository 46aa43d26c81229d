// What a check compares a set with: the intensity a weighted User Defined run of .ang
// profiles writes on average (whole-number cuts, values carried over at their mean), what
// that reading costs against the profiles read smoothly, and who wrote a set.

#include "verification/run_intensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "raysets/tm25.h"
#include "verification/set_origin.h"
#include "profile_integrals.h"

namespace lumiva {
namespace {

constexpr double kDegree = kPi / 180;

using test::profile;

Distribution constant(double value, double lastAngle) {
    return profile({0, lastAngle}, {value, value});
}

// A weighted User Defined run over a circular cone of half-angle `cone` (degrees).
RunParameters userRun(Symmetry symmetry, double cone) {
    RunParameters p;
    p.angularType = AngularType::UserDefined;
    p.profileReading = ProfileReading::Window;
    p.symmetry = symmetry;
    p.naLimits = NaLimits::Ellipse;
    p.rayCount = 1000;
    p.ax = p.ay = p.thetaMax = cone * kDegree;
    p.extent = 2 * kPi;
    return p;
}

// What the window's reading costs, worked out by hand.
struct CostCase {
    const char* name;
    Symmetry symmetry;
    double cone;  // degrees
    Distribution y, x;
    double rmsOverPeak, fluxDifference;
    double tolerance;  // relative: the integral's grid of cos θ places a profile's end to 1/720
};

void PrintTo(const CostCase& c, std::ostream* out) { *out << c.name; }

class ReadingCostTest : public testing::TestWithParam<CostCase> {};

TEST_P(ReadingCostTest, MatchesTheHandComputation) {
    const CostCase& c = GetParam();
    const RunParameters p = userRun(c.symmetry, c.cone);
    const RunIntensity intensity(p, c.y, c.x);
    ASSERT_TRUE(intensity.windowReading());
    ReadingCost cost;
    ASSERT_TRUE(intensity.readingCost(cost));
    EXPECT_NEAR(cost.rmsOverPeak, c.rmsOverPeak, c.tolerance * std::max(c.rmsOverPeak, 1e-3));
    EXPECT_NEAR(cost.fluxDifference, c.fluxDifference,
                c.tolerance * std::max(std::fabs(c.fluxDifference), 1e-3));
}

const double kCos45 = std::cos(45 * kDegree), kCos60 = std::cos(60 * kDegree);

INSTANTIATE_TEST_SUITE_P(
    Profiles, ReadingCostTest,
    testing::Values(
        // Y 10.5 is cut to 10, X 10.5 keeps its value (its step, 0, is whole): the blend
        // cos²φ (10 − 10.5) + 10.5 lies 0.5 cos²φ below the smooth 10.5. Over the
        // hemisphere the mean of cos²φ is 1/2 and of cos⁴φ 3/8: the flux loses
        // 0.25 / 10.5, the RMS is 0.5 √(3/8) over the peak 10.5.
        CostCase{"cut_y_elliptical", Symmetry::Elliptical, 90, constant(10.5, 90),
                 constant(10.5, 90), 0.5 * std::sqrt(3.0 / 8) / 10.5, -0.25 / 10.5, 1e-6},
        // Whole values: the cut takes nothing, whatever the symmetry.
        CostCase{"whole_values_rectangular", Symmetry::Rectangular, 60, constant(20, 90),
                 constant(30, 90), 0, 0, 1e-9},
        // Both profiles 50 up to 45° in a cone of 60°: beyond 45° the run carries 50 over,
        // where the smooth reading is 0. The flux grows by the solid angle beyond 45° over
        // that within it; the difference is 50 (the peak) on the share of the cone beyond.
        CostCase{"carried_beyond_the_profiles", Symmetry::Elliptical, 60, constant(50, 45),
                 constant(50, 45), std::sqrt((kCos45 - kCos60) / (1 - kCos60)),
                 (kCos45 - kCos60) / (1 - kCos45), 3e-3}),
    [](const testing::TestParamInfo<CostCase>& info) { return info.param.name; });

// The mean carried over: X falls linearly from 100 on the axis to 0 at a = 45°, a whole
// step, so the run reads it uncut; drawn uniformly in solid angle over θ ≤ a, its mean is
// 100 (1 − sin a / a) / (1 − cos a) (∫ (1 − θ/a) sin θ dθ = 1 − cos a − (sin a − a cos a) / a).
// Beyond 45° in a cone of 60°, an elliptical blend cos²φ (IY − IX) + IX gives that mean
// across (φ = 90°) and the carried Y along (φ = 0).
TEST(RunIntensity, CarriedValuesAreTheirMeanOverTheDraws) {
    const RunParameters p = userRun(Symmetry::Elliptical, 60);
    const Distribution y = constant(30, 45), x = profile({0, 45}, {100, 0});
    const RunIntensity intensity(p, y, x);
    const double a = kPi / 4;
    const double meanX = 100 * (1 - std::sin(a) / a) / (1 - std::cos(a));
    EXPECT_NEAR(intensity.carried().x, meanX, 0.05);
    EXPECT_DOUBLE_EQ(intensity.carried().y, 30);
    const double beyond = 50 * kDegree, within = 30 * kDegree;
    EXPECT_NEAR(intensity.at(beyond, 1, 0), meanX, 0.05);
    EXPECT_NEAR(intensity.at(beyond, 0, 1), 30, 1e-9);
    EXPECT_NEAR(intensity.at(within, 1, 0), 100.0 / 3, 1e-9);
    EXPECT_FALSE(intensity.determined(beyond, 1, 0));
    EXPECT_TRUE(intensity.determined(within, 1, 0));
    // The mean square a ray carries, which sets a bin's noise: E[x²] = 100² ∫ (1 − θ/a)²
    // sin θ dθ / (1 − cos a), with ∫ θ² sin θ dθ = 2a sin a + (2 − a²) cos a − 2 over
    // [0, a]; a constant carried Y its square; a found value its square; and at φ = 45°
    // the blend ½ y + ½ x of the carried Y and X, independent: ¼ E[y²] + ½ y E[x] + ¼ E[x²].
    const double squareX =
        1e4 *
        ((1 - std::cos(a)) - 2 / a * (std::sin(a) - a * std::cos(a)) +
         (2 * a * std::sin(a) + (2 - a * a) * std::cos(a) - 2) / (a * a)) /
        (1 - std::cos(a));
    // Within the draws' grid's error, as the mean's (0.15 %).
    EXPECT_NEAR(intensity.moments(beyond, 1, 0).square, squareX, 2e-3 * squareX);
    EXPECT_NEAR(intensity.moments(beyond, 0, 1).square, 900, 1e-6);
    EXPECT_NEAR(intensity.moments(within, 1, 0).square, 1e4 / 9, 1e-6);
    const double half = std::sqrt(0.5);
    const double blend = 900 / 4.0 + 15 * meanX + squareX / 4;
    EXPECT_NEAR(intensity.moments(beyond, half, half).square, blend, 2e-3 * blend);
    EXPECT_EQ(intensity.moments(beyond, half, half).mean, intensity.at(beyond, half, half));
    // Beside its mean, the carried X spreads: its mean square is above the mean's square.
    EXPECT_GT(squareX, meanX * meanX * 1.1);
    // The smooth reading is 0 beyond the profiles, and a set drawn at equal flux is read so.
    EXPECT_EQ(intensity.smooth().at(beyond, 1, 0), 0);
    const RunIntensity equalFlux(p, y, x, true);
    EXPECT_FALSE(equalFlux.windowReading());
    EXPECT_EQ(equalFlux.at(beyond, 1, 0), 0);
    EXPECT_TRUE(equalFlux.determined(beyond, 1, 0));
    ReadingCost cost;
    EXPECT_FALSE(equalFlux.readingCost(cost));
}

// The other types are the relative intensity itself.
TEST(RunIntensity, OtherTypesAreTheRelativeIntensity) {
    RunParameters p = userRun(Symmetry::Rectangular, 60);
    p.angularType = AngularType::Lambertian;
    const Distribution none;
    const RunIntensity intensity(p, none, none);
    EXPECT_FALSE(intensity.windowReading());
    EXPECT_DOUBLE_EQ(intensity.at(0.5, 0.6, 0.8), std::cos(0.5));
}

// Who wrote a set, from its header alone.
struct OriginCase {
    const char* name;
    OutputFormat format;
    std::string description, creator, reference;
    bool byGenerator;
    std::optional<bool> equalFlux;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.name; }

class SetOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(SetOriginTest, FollowsTheHeader) {
    const OriginCase& c = GetParam();
    RaySetInfo info;
    info.format = c.format;
    info.binary.source.description = c.description;
    if (c.format == OutputFormat::Tm25) {
        auto header = std::make_shared<Tm25Header>();
        header->texts[kTm25RayFileCreator] = c.creator;
        header->texts[kTm25DataReference] = c.reference;
        info.tm25 = header;
    }
    const SetOrigin origin = originOf(info);
    EXPECT_EQ(origin.byGenerator, c.byGenerator);
    EXPECT_EQ(origin.equalFlux, c.equalFlux);
    EXPECT_EQ(origin.evidence.empty(), !c.byGenerator);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, SetOriginTest,
    testing::Values(
        OriginCase{"generator_binary", OutputFormat::ZemaxBinary,
                   "Lumiva LED ray set, User Defined, seed 42", "", "", true, false},
        OriginCase{"generator_binary_equal_flux", OutputFormat::ZemaxBinary,
                   "Lumiva LED ray set, Gaussian, equal flux, seed 1", "", "", true, true},
        // lumiva-convert's description of rays it took from a text file.
        OriginCase{"converted_text", OutputFormat::ZemaxBinary, "Lumiva LED ray set from maker.txt",
                   "", "", false, std::nullopt},
        OriginCase{"maker_binary", OutputFormat::ZemaxBinary, "LED XP-G3 measured", "", "", false,
                   std::nullopt},
        OriginCase{"generator_tm25", OutputFormat::Tm25, "", "Lumiva LED 4.2",
                   "lumiva-gen --type user --shape rectangular --equal-flux --rays 10", true, true},
        OriginCase{"generator_tm25_weighted", OutputFormat::Tm25, "", "Lumiva LED 4.2",
                   "lumiva-gen --type lambertian --rays 10 --seed 3", true, false},
        // lumiva-convert names itself creator of a TM-25 set it wrote from another's rays.
        OriginCase{"converted_tm25", OutputFormat::Tm25, "", "Lumiva LED 4.2",
                   "converted by lumiva-convert from 'maker.txt'", false, std::nullopt},
        OriginCase{"maker_tm25", OutputFormat::Tm25, "", "RaySource 2.1", "goniometer run 7", false,
                   std::nullopt},
        OriginCase{"text", OutputFormat::Zemax, "", "", "", false, std::nullopt}),
    [](const testing::TestParamInfo<OriginCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumiva
