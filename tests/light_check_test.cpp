// The check of the light of rays with wavelengths, against facts worked out here: the
// published chromaticities of the CIE LED illuminants, Planck's law, the mixture of two
// components by hand, and sets drawn here (not by lumiva-gen) with known faults.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "settings/source_tables.h"
#include "cli/lumiva_check.h"
#include "drawn_sets.h"
#include "spectra/cie1931.h"
#include "spectra/colour_temperature.h"
#include "spectra/light_source_power.h"
#include "verification/check_summary.h"
#include "verification/far_field_comparison.h"
#include "verification/ray_check.h"
#include "verification/light_sums.h"
#include "verification/light_target.h"

namespace lumiva {
namespace {

const double kPiHere = std::acos(-1.0);

// Planck's law with CODATA 2018's second radiation constant, integrated at 1 nm.
Tristimulus planckHere(double kelvin) {
    Tristimulus t;
    for (int nm = kCie1931FirstNm; nm <= kCie1931LastNm; ++nm) {
        const double metres = nm * 1e-9;
        const double power = 1 / std::pow(metres * 1e6, 5) / (std::exp(1.438777e-2 / (metres * kelvin)) - 1);
        const Cie1931Row o = observerAt(nm);
        t += Tristimulus{o.x, o.y, o.z} * power;
    }
    return t;
}

// The tristimulus values of a CIE 1960 (u, v) point, Y = 1.
Tristimulus fromUv(double u, double v) {
    const double d = 2 * u - 8 * v + 4, x = 3 * u / d, y = 2 * v / d;
    return {x / y, 1, (1 - x - y) / y};
}

TEST(ColourTemperature, OfPlanckRadiatorsIsTheirTemperature) {
    for (const double kelvin : {2000.0, 2856.0, 4000.0, 6500.0, 10000.0}) {
        const std::optional<ColourTemperature> cct = colourTemperatureOf(planckHere(kelvin));
        ASSERT_TRUE(cct) << kelvin;
        EXPECT_NEAR(cct->kelvin, kelvin, 1e-3 * kelvin);
        EXPECT_NEAR(cct->duv, 0, 1e-3) << kelvin;
    }
}

TEST(ColourTemperature, OffTheLocusHasTheDistanceAndSideOfDuv) {
    // Points a known distance off the locus, along its normal in (u, v): above it
    // (towards green) Duv is positive, below (towards magenta) negative; beyond 0.05 or
    // outside 1000 ... 20000 K there is none.
    struct Case {
        double kelvin, offset;
        bool defined;
    };
    const Case cases[] = {{3000, 0.01, true},   {3000, -0.01, true}, {5000, 0.001, true},
                          {5000, -0.02, true},  {8000, 0.03, true},  {4000, 0.06, false},
                          {4000, -0.06, false}, {800, 0, false},     {40000, 0, false}};
    for (const Case& c : cases) {
        const Point2 before = uv1960Of(planckHere(c.kelvin * 0.999));
        const Point2 after = uv1960Of(planckHere(c.kelvin * 1.001));
        const Point2 at = uv1960Of(planckHere(c.kelvin));
        // The normal to the locus's tangent, pointing to larger v.
        double nu = -(after.b - before.b), nv = after.a - before.a;
        const double length = std::hypot(nu, nv);
        nu /= length;
        nv /= length;
        if (nv < 0) nu = -nu, nv = -nv;
        const std::optional<ColourTemperature> cct =
            colourTemperatureOf(fromUv(at.a + c.offset * nu, at.b + c.offset * nv));
        ASSERT_EQ(cct.has_value(), c.defined) << c.kelvin << " K, " << c.offset;
        if (!cct) continue;
        EXPECT_NEAR(cct->duv, c.offset, 2e-4) << c.kelvin << " K";
        EXPECT_NEAR(cct->kelvin, c.kelvin, 3e-3 * c.kelvin) << c.offset;
    }
}

// Rays of a Lambertian source, each a wavelength drawn independently from `spectrum`
// (shifted by `shift` nm).
// With `decades`, each ray's flux is scaled by 10^(−decades·u), u uniform: fluxes over that
// many decades, independent of direction and wavelength.
std::vector<RayRecord> raysOf(const Spectrum& spectrum, std::int64_t count, std::uint64_t seed,
                              double shift = 0, double decades = 0) {
    test::DrawnSource source;
    std::vector<RayRecord> rays = test::drawRays(source, count, seed);
    const WavelengthDraw draw(spectrum);
    std::mt19937_64 random(seed + 1000);
    std::uniform_real_distribution<double> unit(0, 1);
    for (RayRecord& ray : rays) {
        ray.wavelength = (draw.at(unit(random)) + shift) / 1000;  // µm
        ray.fields[6] *= std::pow(10.0, -decades * unit(random));
    }
    return rays;
}

CheckTarget lambertianTarget(std::optional<SpectralTarget> light) {
    CheckTarget target = targetOf(loadedRunParameters(test::entriesOf(test::DrawnSource{}), '.'));
    target.spectral = std::move(light);
    return target;
}

TEST(LightOfRays, CieLedIlluminantsHaveTheirPublishedChromaticities) {
    // CIE 015:2018's values, as /work/shared/data/spectra/README.md lists them.
    struct Published {
        const char* name;
        double x, y;
    };
    const Published published[] = {{"LED-B1", 0.4560, 0.4078},
                                   {"LED-B3", 0.3756, 0.3723},
                                   {"LED-B5", 0.3118, 0.3236},
                                   {"LED-RGB1", 0.4557, 0.4211},
                                   {"LED-V2", 0.3781, 0.3775}};
    std::uint64_t seed = 1;
    for (const Published& p : published) {
        const CheckResult r = checkRays(raysOf(namedSpectrum(p.name), 200000, ++seed), nullptr);
        ASSERT_TRUE(r.spectral) << p.name;
        // Sampling noise, and half the last digit published.
        EXPECT_NEAR(r.spectral->x, p.x, 4 * r.spectral->sigmaX + 5e-5) << p.name;
        EXPECT_NEAR(r.spectral->y, p.y, 4 * r.spectral->sigmaY + 5e-5) << p.name;
        EXPECT_LT(r.spectral->sigmaX, 2e-3) << p.name;
        // Without a target the light is shown, not judged.
        EXPECT_TRUE(r.spectral->tests.empty());
        EXPECT_EQ(r.verdict, Verdict::Pass) << r.verdictReason;
    }
}

TEST(LightOfRays, OneWavelengthGivesItsPeakCentroidAndEfficacy) {
    // At 555 nm V(λ) is 1: every watt is 683.002 lm; at 450 nm, ȳ = 0.038 of it.
    struct Case {
        double nm, efficacy;
    };
    for (const Case c : {Case{555, 683.002}, Case{450, 683.002 * 0.038}}) {
        const CheckResult r = checkRays(raysOf(singleWavelength(c.nm), 2000, 7), nullptr);
        ASSERT_TRUE(r.spectral);
        EXPECT_NEAR(r.spectral->peak, c.nm, 1e-9);
        EXPECT_NEAR(r.spectral->centroid, c.nm, 1e-9);
        EXPECT_NEAR(r.spectral->efficacy, c.efficacy, 1e-6 * c.efficacy);
        // Far from white: no colour temperature.
        EXPECT_FALSE(r.spectral->cct);
    }
}

TEST(LightOfRays, SetsWithoutWavelengthsShowNoLight) {
    const std::vector<RayRecord> rays = test::drawRays(test::DrawnSource{}, 20000, 3);
    const CheckTarget target = lambertianTarget(spectralTargetOf(namedSpectrum("LED-B3"), "LED-B3"));
    const CheckResult r = checkRays(rays, &target);
    EXPECT_FALSE(r.spectral);
    ASSERT_TRUE(r.comparison);
    EXPECT_EQ(r.comparison->tests.size(), static_cast<std::size_t>(kFarFieldTests));
    for (const std::string& line : summaryLines(r, 1))
        EXPECT_EQ(line.find("chromaticity"), std::string::npos) << line;
    // The target's light could not be judged: said, not hidden.
    bool warned = false;
    for (const std::string& w : r.warnings) warned = warned || w.find("no wavelength") != std::string::npos;
    EXPECT_TRUE(warned);
}

// A narrow line: a Gaussian of 4 nm standard deviation at `centre`.
Spectrum lineAt(double centre) {
    Spectrum s;
    for (double nm = centre - 25; nm <= centre + 25; nm += 0.5) {
        s.nanometres.push_back(nm);
        s.power.push_back(std::exp(-0.5 * (nm - centre) * (nm - centre) / 16));
    }
    return s;
}

struct LightCase {
    const char* name;
    Spectrum rays, target;
    double shift;        // of the rays' wavelengths, nm
    double decades;      // of the rays' fluxes (raysOf)
    bool spectrumFails;  // the spectrum's test finds it
    bool colourFails;    // the colour's test finds it
};

class LightAgainstTarget : public testing::TestWithParam<int> {};

const std::vector<LightCase>& lightCases() {
    static const std::vector<LightCase> cases = {
        {"LED-B3 against itself", namedSpectrum("LED-B3"), namedSpectrum("LED-B3"), 0, 0, false,
         false},
        // A bin in the tail holding one faint ray must not be judged by that ray's flux.
        {"LED-B3 against itself, fluxes over four decades", namedSpectrum("LED-B3"),
         namedSpectrum("LED-B3"), 0, 4, false, false},
        {"LED-B3 against LED-B5", namedSpectrum("LED-B3"), namedSpectrum("LED-B5"), 0, 0, true,
         true},
        {"a line against itself", lineAt(530), lineAt(530), 0, 0, false, false},
        {"a line 2 nm off", lineAt(530), lineAt(530), 2, 0, true, true},
        {"one wavelength against itself", singleWavelength(550), singleWavelength(550), 0, 0,
         false, false},
        // One wavelength has one colour, without noise: its spectrum's test judges it.
        {"one wavelength 2 nm off", singleWavelength(550), singleWavelength(550), 2, 0, true,
         false},
    };
    return cases;
}

TEST_P(LightAgainstTarget, IsJudgedByTheSpectrumAndTheColour) {
    const LightCase& c = lightCases()[static_cast<std::size_t>(GetParam())];
    const CheckTarget target = lambertianTarget(spectralTargetOf(c.target, c.name));
    const CheckResult r = checkRays(raysOf(c.rays, 100000, 11, c.shift, c.decades), &target);
    ASSERT_TRUE(r.spectral && r.comparison) << c.name;
    ASSERT_EQ(r.spectral->tests.size(), 2u);
    const FarFieldTest &spectrum = r.spectral->tests[0], &colour = r.spectral->tests[1];
    EXPECT_EQ(spectrum.significant, c.spectrumFails)
        << c.name << ": " << spectrum.significance << " limit " << spectrum.limit;
    EXPECT_EQ(colour.significant, c.colourFails)
        << c.name << ": " << colour.significance << " limit " << colour.limit;
    // They join the far field's tests, which share the false-alarm rate among six.
    EXPECT_EQ(r.comparison->tests.size(), static_cast<std::size_t>(kFarFieldTests + kSpectralTests));
    // Fluxes over four decades are beyond what the far field's map judges well; the light's
    // tests are what this case is for.
    if (c.decades == 0) {
        EXPECT_EQ(r.verdict, c.spectrumFails || c.colourFails ? Verdict::Mismatch : Verdict::Pass)
            << c.name << ": " << r.verdictReason;
    }
}

INSTANTIATE_TEST_SUITE_P(Drawn, LightAgainstTarget,
                         testing::Range(0, static_cast<int>(lightCases().size())));

// The reduced χ² of both tests of a correct set has mean 1 and a spread of about
// √(2 / dof): over 12 sets, their mean lies within 4 of its own standard deviations of 1.
// A variance that vanishes with the share or ignores the colour's covariance sits far off.
TEST(LightOfRays, CorrectSetsGiveAReducedChiSquareOfOne) {
    constexpr int kSets = 12;
    const CheckTarget target = lambertianTarget(spectralTargetOf(namedSpectrum("LED-B3"), "B3"));
    for (const std::size_t test : {0u, 1u}) {
        double sum = 0, dof = 0;
        for (int i = 0; i < kSets; ++i) {
            const CheckResult r = checkRays(raysOf(namedSpectrum("LED-B3"), 50000, 300 + i), &target);
            ASSERT_TRUE(r.spectral);
            const FarFieldTest& t = r.spectral->tests[test];
            sum += t.significance;
            // The spectrum's χ² is over its bins less one; the colour's two a ring.
            dof += test == 0 ? t.bins - 1 : 2.0 * t.bins;
        }
        const double mean = sum / kSets, spread = std::sqrt(2 / (dof / kSets) / kSets);
        EXPECT_NEAR(mean, 1, 4 * spread) << (test == 0 ? "spectrum" : "colour");
    }
}

// LED-B3 with every wavelength 8 nm long, 400000 rays: beyond the noise in both tests. Their
// measures are those of the shift itself, worked out here from the table: the RMS of the
// shifted shares less the table's over the largest share, and the u'v' distance of the
// shifted colour. The tolerance bounds them beyond their noise: a tenth above both (the
// larger's noise is under 1 %) a PASS WITH DEVIATION; at the larger itself, which its
// noise cannot tell from the tolerance, DEVIATION, MORE RAYS NEEDED; below either a
// MISMATCH.
TEST(LightOfRays, TheToleranceBoundsEachMeasure) {
    const Spectrum b3 = namedSpectrum("LED-B3");
    const CheckTarget target = lambertianTarget(spectralTargetOf(b3, "B3"));
    const std::vector<RayRecord> rays = raysOf(b3, 400000, 5, 8);
    const CheckResult probe = checkRays(rays, &target);
    ASSERT_TRUE(probe.spectral);
    const FarFieldTest &spectrum = probe.spectral->tests[0], &colour = probe.spectral->tests[1];
    ASSERT_TRUE(spectrum.significant && colour.significant);

    // The table is at 1 nm: its power at a whole nanometre is that bin's share, to scale.
    const auto power = [&b3](double nm) {
        for (std::size_t i = 0; i < b3.nanometres.size(); ++i)
            if (b3.nanometres[i] == nm) return b3.power[i];
        return 0.0;
    };
    double sum = 0, peak = 0, squares = 0;
    int bins = 0;
    Tristimulus plain, shifted;
    for (double nm = 370; nm <= 800; ++nm) {
        sum += power(nm);
        peak = std::max(peak, power(nm));
        const Cie1931Row o = observerAt(nm), late = observerAt(nm + 8);
        plain += Tristimulus{o.x, o.y, o.z} * power(nm);
        shifted += Tristimulus{late.x, late.y, late.z} * power(nm);
    }
    for (double nm = 370; nm <= 800; ++nm) {
        const double a = power(nm), b = power(nm - 8);
        if (std::max(a, b) < 0.05 * peak) continue;
        squares += (b - a) * (b - a);
        ++bins;
    }
    const double rms = std::sqrt(squares / bins) / peak;
    const Point2 p = uvPrimeOf(plain), q = uvPrimeOf(shifted);
    const double duv = std::hypot(p.a - q.a, p.b - q.b);
    EXPECT_NEAR(spectrum.deviation, rms, 0.1 * rms);
    // The largest over the rings: the shift, and the noise of one ring at most.
    EXPECT_GT(colour.deviation, 0.7 * duv);
    EXPECT_LT(colour.deviation, 1.6 * duv);
    struct Case {
        double tolerance;
        Verdict verdict;
    };
    const double both = std::max(spectrum.deviation, colour.deviation);
    const double either = std::min(spectrum.deviation, colour.deviation);
    for (const Case c : {Case{both * 1.1, Verdict::PassWithDeviation},
                         Case{both, Verdict::Undecided},
                         Case{either * 0.99, Verdict::Mismatch},
                         Case{(either + both) / 2, Verdict::Mismatch}}) {
        CheckOptions options;
        options.tolerance = c.tolerance;
        const CheckResult r = checkRays(rays, &target, options);
        EXPECT_EQ(r.verdict, c.verdict) << c.tolerance << ": " << r.verdictReason;
    }
}

// Two components with intensities of their own: A ∝ cos θ in the front hemisphere, B the
// same in every direction. By hand, ∫ cos θ dΩ = π over the hemisphere and ∫ dΩ = 4π:
//   XYZ(θ) = share_A cos θ / π · x̄ȳz̄(450) + share_B / (4π) · x̄ȳz̄(600).
TEST(SpectralTarget, MixesTwoComponentsOverAngle) {
    SpectralTarget target;
    target.components.push_back({singleWavelength(450), 0.3, [](double theta) {
                                     return theta < kPiHere / 2 ? std::cos(theta) : 0.0;
                                 }});
    target.components.push_back({singleWavelength(600), 0.7, {}});
    const Cie1931Row a = observerAt(450), b = observerAt(600);
    for (const double degrees : {0.0, 30.0, 60.0, 89.0, 120.0}) {
        const double theta = degrees * kPiHere / 180;
        const double ka = theta < kPiHere / 2 ? 0.3 * std::cos(theta) / kPiHere : 0;
        const double kb = 0.7 / (4 * kPiHere);
        const Tristimulus got = colourAt(target, theta);
        EXPECT_NEAR(got.X, ka * a.x + kb * b.x, 1e-4 * (ka * a.x + kb * b.x)) << degrees;
        EXPECT_NEAR(got.Y, ka * a.y + kb * b.y, 1e-4 * (ka * a.y + kb * b.y)) << degrees;
        EXPECT_NEAR(got.Z, ka * a.z + kb * b.z, 1e-4 * (ka * a.z + kb * b.z)) << degrees;
    }
    // Over a ring, the same integrated: the hemisphere's A is 0.3 of the flux, B half 0.7.
    const Tristimulus front = ringColour(target, 0, kPiHere / 2);
    EXPECT_NEAR(front.Y, 0.3 * a.y + 0.35 * b.y, 1e-6);
}

TEST(SpectralTarget, ColourOverAngleOfTwoComponentsMatchesTheRays) {
    // A warm component in a wide beam (cos θ), a cold one in a narrow (cos⁸ θ), half the
    // flux each, within the drawn source's aperture: the colour runs from cold on the axis
    // to warm at its edge. Against the swapped mixture the colour's test fails.
    const double edge = std::asin(test::DrawnSource{}.na);
    const auto cosPower = [edge](double e) {
        return [edge, e](double theta) { return theta <= edge ? std::pow(std::cos(theta), e) : 0.0; };
    };
    test::DrawnSource wide, narrow;
    narrow.exponent = 8;
    std::vector<RayRecord> rays = test::drawRays(wide, 100000, 21);
    const std::vector<RayRecord> narrowRays = test::drawRays(narrow, 100000, 22);
    const WavelengthDraw warm(namedSpectrum("LED-B1")), cold(namedSpectrum("LED-B5"));
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(0, 1);
    for (RayRecord& ray : rays) ray.wavelength = warm.at(unit(random)) / 1000;
    for (RayRecord ray : narrowRays) {
        ray.wavelength = cold.at(unit(random)) / 1000;
        rays.push_back(ray);
    }
    SpectralTarget right;
    right.components = {{namedSpectrum("LED-B1"), 0.5, cosPower(1)},
                        {namedSpectrum("LED-B5"), 0.5, cosPower(8)}};
    SpectralTarget swapped = right;
    std::swap(swapped.components[0].intensity, swapped.components[1].intensity);
    for (const bool correct : {true, false}) {
        const SpectralTarget& light = correct ? right : swapped;
        CheckTarget target = lambertianTarget(light);
        const CheckResult r = checkRays(rays, &target);
        ASSERT_TRUE(r.spectral);
        const FarFieldTest& colour = r.spectral->tests[1];
        EXPECT_EQ(colour.significant, !correct) << colour.significance << " limit " << colour.limit;
        if (!correct) continue;
        int judged = 0;
        for (const ColourRing& ring : r.spectral->rings) {
            if (!ring.judged) continue;
            ++judged;
            // The ring's target by hand: each component's share of its flux in the ring.
            const double low = ring.from * kPiHere / 180, high = ring.to * kPiHere / 180;
            const auto inRing = [&](double e) {
                return (std::pow(std::cos(low), e + 1) - std::pow(std::cos(std::min(high, edge)), e + 1)) /
                       (1 - std::pow(std::cos(edge), e + 1));
            };
            Tristimulus expected = tristimulusPerWatt(namedSpectrum("LED-B1")) * (0.5 * inRing(1));
            expected += tristimulusPerWatt(namedSpectrum("LED-B5")) * (0.5 * inRing(8));
            const Point2 xy = xyOf(expected);
            EXPECT_NEAR(*ring.targetX, xy.a, 1e-4) << ring.from;
            EXPECT_NEAR(*ring.targetY, xy.b, 1e-4) << ring.from;
            EXPECT_NEAR(ring.x, xy.a, 5 * ring.sigmaX) << ring.from;
            EXPECT_NEAR(ring.y, xy.b, 5 * ring.sigmaY) << ring.from;
        }
        EXPECT_GE(judged, 10);
        // The colour does change: colder on the axis than at 50°.
        EXPECT_LT(r.spectral->rings.front().x, r.spectral->rings[10].x - 0.02);
    }
}

TEST(CheckLine, TakesTheLightAsLumivaGenDoes) {
    const CheckCommand command =
        parseCheckLine({"rays.dat", "--type", "lambertian", "--spectrum", "led-b3"}, '.');
    ASSERT_TRUE(command.light.spectrum);
    EXPECT_EQ(command.light.name, "led-b3");
    const CheckCommand one = parseCheckLine({"rays.dat", "--type", "lambertian", "--wavelength", "532"}, '.');
    ASSERT_TRUE(one.light.spectrum && one.light.spectrum->single());
    EXPECT_EQ(one.light.spectrum->nanometres.front(), 532);
    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    const Bad bad[] = {
        {{"rays.dat", "--type", "lambertian", "--spectrum", "LED-B3", "--wavelength", "550"},
         "give one"},
        {{"rays.dat", "--type", "lambertian", "--wavelength", "100"}, "--wavelength"},
        {{"rays.dat", "--type", "lambertian", "--spectrum", "LED-X9"}, "LED-X9"},
        {{"rays.dat", "--spectrum", "LED-B3"}, "needs --type"},
        // A source file describes the source alone, its light too.
        {{"rays.sdf", "--source", "mix.toml", "--type", "lambertian"}, "--source and --type"},
        {{"rays.sdf", "--source", "mix.toml", "--wavelength", "500"}, "--source and --wavelength"},
        {{"rays.sdf", "--source", "mix.toml", "--spectrum", "LED-B3"}, "--source and --spectrum"},
        {{"rays.sdf", "--source", ""}, "--source needs a file"},
    };
    for (const Bad& b : bad) {
        try {
            parseCheckLine(b.args, '.');
            ADD_FAILURE() << b.message;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace lumiva
