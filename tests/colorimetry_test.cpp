// The CIE 1931 observer and the spectra as the project holds them: V(λ) and the table's
// known sums; the chromaticities the CIE publishes for its LED illuminants, from the tables
// and from wavelengths drawn from them; draws against the inverse of a cumulative integral
// worked out by hand; spectrum files and their faults.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "base/failure.h"
#include "spectra/cie1931.h"
#include "spectra/light_source_power.h"

namespace lumiva {
namespace {

TEST(Cie1931, LuminousEfficiency) {
    const struct {
        double nm;
        double v;
    } cases[] = {
        {555, 1},                                  // the peak, where K_m is defined
        {555.5, (1 + 0.9998567) / 2},              // between two rows: the straight line
        {360, 0.000003917},                        // the table's first row
        {830, kCie1931[830 - kCie1931FirstNm].y},  // its last
        {359.9, 0}, {830.1, 0}, {NAN, 0},          // no light outside the table
    };
    for (const auto& c : cases) EXPECT_NEAR(luminousEfficiency(c.nm), c.v, 1e-12) << c.nm;
    EXPECT_DOUBLE_EQ(lumensOf(2, 555), 2 * 683.002);
}

// The colour-matching functions are normalised so that light of equal energy at every
// wavelength is white, x = y = 1/3: their sums over the table agree within 0.05 %, and
// V(λ) sums to 106.857 nm at 1 nm.
TEST(Cie1931, TheTableIsTheStandardObserver) {
    double x = 0, y = 0, z = 0;
    for (const Cie1931Row& row : kCie1931) {
        x += row.x;
        y += row.y;
        z += row.z;
    }
    EXPECT_NEAR(y, 106.857, 0.001);
    EXPECT_NEAR(x / (x + y + z), 1.0 / 3, 0.0005);
    EXPECT_NEAR(y / (x + y + z), 1.0 / 3, 0.0005);
}

// CIE 015:2018's chromaticities of its LED illuminants (1 nm sums; a computation with 5 nm
// tables agreed within 0.0003).
struct Published {
    const char* name;
    double x, y;
};
constexpr Published kPublished[] = {
    {"LED-B1", 0.4560, 0.4078}, {"LED-B2", 0.4357, 0.4012},  {"LED-B3", 0.3756, 0.3723},
    {"LED-B4", 0.3422, 0.3502}, {"LED-B5", 0.3118, 0.3236},  {"LED-BH1", 0.4474, 0.4066},
    {"LED-RGB1", 0.4557, 0.4211}, {"LED-V1", 0.4547, 0.4044}, {"LED-V2", 0.3781, 0.3775},
};

// Light beyond 650 nm alone has no Z: x and y round on their own, and their sum must not
// pass 1 (799 ... 913 nm made it 1 + 2^-52).
TEST(Spectrum, DeepRedLightStaysInTheChromaticityTriangle) {
    for (const double first : {660.0, 700.0, 780.0, 799.0, 829.0}) {
        Spectrum spectrum;
        spectrum.nanometres = {first, 913};
        spectrum.power = {3, 0};
        const Chromaticity c = chromaticityOf(spectrum);
        EXPECT_GE(c.x, 0) << first;
        EXPECT_GE(c.y, 0) << first;
        EXPECT_LE(c.x + c.y, 1) << first;
        EXPECT_NEAR(c.x + c.y, 1, 1e-15) << first;
    }
}

TEST(Spectrum, TheCieLedIlluminantsHaveTheirPublishedChromaticities) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const Published& p : kPublished) {
        const Spectrum spectrum = namedSpectrum(p.name);
        const Chromaticity c = chromaticityOf(spectrum);
        EXPECT_NEAR(c.x, p.x, 0.0003) << p.name;
        EXPECT_NEAR(c.y, p.y, 0.0003) << p.name;
        // The colour of 200000 wavelengths drawn from it, within their sampling noise.
        const WavelengthDraw draw(spectrum);
        double X = 0, Y = 0, Z = 0;
        for (int i = 0; i < 200000; ++i) {
            const Cie1931Row o = observerAt(draw.at(unit(random)));
            X += o.x;
            Y += o.y;
            Z += o.z;
        }
        EXPECT_NEAR(X / (X + Y + Z), p.x, 0.002) << p.name;
        EXPECT_NEAR(Y / (X + Y + Z), p.y, 0.002) << p.name;
    }
    EXPECT_TRUE(isSpectrumName("led-rgb1"));
    EXPECT_EQ(namedSpectrum("Led-B3").power, namedSpectrum("LED-B3").power);
    try {
        namedSpectrum("LED-B6");
        FAIL() << "a name that is none";
    } catch (const Failure& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "'LED-B6' is no spectrum name: the names are LED-B1 (2733 K), LED-B2 (2998 K), "
                  "LED-B3 (4103 K), LED-B4 (5109 K), LED-B5 (6598 K), LED-BH1 (2851 K), "
                  "LED-RGB1 (2840 K), LED-V1 (2724 K) or LED-V2 (4070 K)");
    }
}

// The colour temperatures a user chooses a named spectrum by are those CIE 015:2018 lists
// for its reference LED illuminants.
TEST(Spectrum, TheNamesCarryThePublishedColourTemperatures) {
    const struct {
        const char* name;
        double kelvin;
    } published[] = {{"LED-B1", 2733}, {"LED-B2", 2998}, {"LED-B3", 4103},
                     {"LED-B4", 5109}, {"LED-B5", 6598}, {"LED-BH1", 2851},
                     {"LED-RGB1", 2840}, {"LED-V1", 2724}, {"LED-V2", 4070}};
    const std::vector<SpectrumNameFacts> names = spectrumNames();
    ASSERT_EQ(names.size(), std::size(published));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].name, published[i].name);
        EXPECT_NEAR(names[i].kelvin, published[i].kelvin, 1.0) << published[i].name;
        EXPECT_LT(std::abs(names[i].duv), 0.005) << published[i].name;
    }
}

// A ramp from 0 at 400 nm to 1 at 500 nm has the cumulative integral ((λ − 400) / 100)²,
// so the draw at u is 400 + 100 √u; a flat part after it adds a straight line; a part of no
// power is never drawn.
TEST(Spectrum, DrawsInvertTheCumulativeIntegral) {
    const WavelengthDraw ramp(Spectrum{{400, 500}, {0, 1}});
    for (const double u : {0.0, 1e-12, 0.01, 0.25, 0.5, 0.81, 0.999999})
        EXPECT_NEAR(ramp.at(u), 400 + 100 * std::sqrt(u), 1e-9) << u;
    // Ramp (area 50) then flat (area 100): u below 1/3 in the ramp.
    const WavelengthDraw rampThenFlat(Spectrum{{400, 500, 600}, {0, 1, 1}});
    EXPECT_NEAR(rampThenFlat.at(1.0 / 6), 400 + 100 * std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(rampThenFlat.at(2.0 / 3), 550, 1e-9);
    const WavelengthDraw gap(Spectrum{{400, 450, 451, 500, 501, 550}, {1, 1, 0, 0, 1, 1}});
    for (double u = 0; u < 1; u += 0.001) {
        const double nm = gap.at(u);
        EXPECT_FALSE(nm > 451 && nm < 500) << u << " " << nm;
    }
    EXPECT_EQ(WavelengthDraw(singleWavelength(555)).at(0.7), 555);
}

// Only the ratios of a file's powers count: the same shapes scaled by 1e308 (whose sums
// would overflow), by 1e-300 and by the least subnormal draw wavelengths of the mean worked
// out here, and have the efficacy and the colour of the unscaled ones. A ramp from 0 at
// 400 nm to its top at 700 nm has the mean 400 + 300 × 2/3; a flat spectrum, the middle.
TEST(Spectrum, PowersOfAnySizeGiveTheSameLight) {
    const struct {
        const char* shape;
        double top;  // the power at 700 nm; 0 at 400 nm for the ramp, `top` there for the flat
        bool flat;
        double mean;  // nm
    } shapes[] = {{"ramp", 1, false, 600}, {"flat", 1, true, 550}};
    const double scales[] = {1, 1e308, 1e-300, 4.9406564584124654e-324};
    for (const auto& shape : shapes) {
        const Spectrum unscaled = parseSpectrumText(
            std::string("400 ") + (shape.flat ? "1" : "0") + "\n700 1\n", "s.csv");
        for (const double scale : scales) {
            char text[100];
            std::snprintf(text, sizeof text, "400 %.17g\n700 %.17g\n", shape.flat ? scale : 0.0,
                          scale);
            const Spectrum s = parseSpectrumText(text, "s.csv");
            const std::string name = std::string(shape.shape) + " × " + text;
            const WavelengthDraw draw(s);
            // The draws at the middles of 100000 equal steps of u: their mean is the
            // density's to far below a nanometre.
            double mean = 0;
            constexpr int kSteps = 100000;
            for (int k = 0; k < kSteps; ++k) mean += draw.at((k + 0.5) / kSteps);
            mean /= kSteps;
            EXPECT_NEAR(mean, shape.mean, 1e-3) << name;
            EXPECT_NEAR(luminousEfficacy(s), luminousEfficacy(unscaled),
                        1e-12 * luminousEfficacy(unscaled))
                << name;
            EXPECT_NEAR(chromaticityOf(s).x, chromaticityOf(unscaled).x, 1e-12) << name;
            EXPECT_NEAR(chromaticityOf(s).y, chromaticityOf(unscaled).y, 1e-12) << name;
        }
    }
}

TEST(Spectrum, FilesAndTheirFaults) {
    const Spectrum read = parseSpectrumText(
        "wavelength power\n# measured\n400, 0.5\n\n410;1 # peak\n420\t0.25\n", "s.csv");
    EXPECT_EQ(read.nanometres, (std::vector<double>{400, 410, 420}));
    EXPECT_EQ(read.power, (std::vector<double>{0.5, 1, 0.25}));
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"400 1\n", "'s.csv': a spectrum needs at least two points, the file has 1"},
        {"400 1\n390 1\n", "'s.csv', line 2: wavelength 390 does not follow 400 in increasing order"},
        {"400 1\n400 1\n", "'s.csv', line 2: wavelength 400 does not follow 400 in increasing order"},
        {"400 1\n410 -0.5\n", "'s.csv', line 2: the power '-0.5' is negative"},
        {"400 1\n410 nan\n", "'s.csv', line 2: the power 'nan' is not a finite number"},
        {"400 0\n410 0\n", "'s.csv': every power is 0: the spectrum has no light"},
        {"150 1\n410 1\n", "'s.csv', line 1: wavelength 150 nm is outside 200 ... 3000 nm"},
        {"400 1\n3500 1\n", "'s.csv', line 2: wavelength 3500 nm is outside 200 ... 3000 nm"},
        {"400 1 2\n", "'s.csv', line 1: more than two columns: '2' after the power"},
        {"400\n", "'s.csv', line 1: a wavelength without its power"},
        {"400 1\nred 1\n", "'s.csv', line 2: 'red' is not a wavelength (a number of nm)"},
        {"400 1,5\n", "'s.csv', line 1: more than two columns: '5' after the power"},
        {"", "'s.csv': a spectrum needs at least two points, the file has 0"},
    };
    for (const auto& c : cases) {
        try {
            parseSpectrumText(c.text, "s.csv");
            ADD_FAILURE() << "read: " << c.text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.located(), c.message) << c.text;
        }
    }
}

}  // namespace
}  // namespace lumiva
