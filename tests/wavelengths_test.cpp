// Rays with a wavelength: drawn from the spectrum by a stream of their own, so a run keeps
// every other field of the same run without a spectrum; the drawn spectrum against the
// table (a χ² computed here), their colour against the CIE's published chromaticity; the
// formats that carry a wavelength and the command line's faults.

#include "generation/wavelengths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/cli_options.h"
#include "cli/lumiva_check.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"
#include "verification/ray_check.h"
#include "settings/run_entries.h"
#include "spectra/cie1931.h"
#include "spectra/light_source_power.h"
#include "test_files.h"

namespace lumiva {
namespace {

// Smoothed, the fractions of 2^k consecutive Sobol points from a multiple of 2^k are one
// in each interval of width 2^-k, whatever the digital shift; the ray's index plays no part.
TEST(RayWavelengths, SmoothedFractionsFillEveryInterval) {
    const RayWavelengths smooth(namedSpectrum("LED-B3"), 7, true);
    constexpr int kCount = 1024;
    for (const std::int32_t first : {0, 4096 * 3}) {
        std::vector<int> hits(kCount, 0);
        for (int i = 0; i < kCount; ++i)
            ++hits[static_cast<std::size_t>(smooth.fraction(99, first + i) * kCount)];
        EXPECT_EQ(*std::min_element(hits.begin(), hits.end()), 1) << first;
        EXPECT_EQ(*std::max_element(hits.begin(), hits.end()), 1) << first;
    }
    // The plain stream: the same for the same seed, another for another, and uniform (the
    // mean of 10^5 fractions within 4 standard deviations of 1/2).
    const RayWavelengths a(namedSpectrum("LED-B3"), 7, false), again(namedSpectrum("LED-B3"), 7, false),
        b(namedSpectrum("LED-B3"), 8, false);
    double mean = 0;
    int same = 0, repeated = 0;
    for (std::uint64_t i = 0; i < 100000; ++i) {
        mean += a.fraction(i, -1);
        same += a.fraction(i, -1) == b.fraction(i, -1);
        repeated += a.fraction(i, -1) == again.fraction(i, -1);
    }
    mean /= 100000;
    EXPECT_NEAR(mean, 0.5, 4 * std::sqrt(1.0 / 12 / 100000));
    EXPECT_EQ(repeated, 100000);
    EXPECT_EQ(same, 0);
}

struct Written {
    std::vector<RayRecord> rays;
    RaySetInfo info;
};

// lumiva-gen's parse of `args` (with -o and the seed), run as lumiva-gen runs it, and read
// back.
Written run(std::vector<std::string> args) {
    args.insert(args.end(), {"-o", "rays.out", "--seed", "9", "-q"});
    const CliRequest request = parseCommandLine(args, '.', 0);
    generateRaySet(runParametersOf(request));
    RayReader reader("rays.out");
    Written w{{}, reader.info()};
    std::vector<RayRecord> block(4096);
    for (std::size_t n; (n = reader.read(block)) > 0;)
        w.rays.insert(w.rays.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return w;
}

// The probability of each of `edges`' intervals under the spectrum's straight lines.
std::vector<double> binShares(const Spectrum& s, const std::vector<double>& edges) {
    // The integral from the first point to x.
    const auto below = [&](double x) {
        double area = 0;
        for (std::size_t i = 1; i < s.nanometres.size(); ++i) {
            const double a = s.nanometres[i - 1], b = std::min(s.nanometres[i], x);
            if (b <= a) break;
            const double pb = s.power[i - 1] + (s.power[i] - s.power[i - 1]) * (b - a) /
                                                   (s.nanometres[i] - a);
            area += (s.power[i - 1] + pb) / 2 * (b - a);
        }
        return area;
    };
    const double total = below(s.nanometres.back());
    std::vector<double> shares;
    for (std::size_t i = 1; i < edges.size(); ++i)
        shares.push_back((below(edges[i]) - below(edges[i - 1])) / total);
    return shares;
}

TEST(SpectralRuns, KeepEveryOtherFieldAndFollowTheSpectrum) {
    test::WorkingFolder folder;
    const std::vector<std::string> source = {"--type", "gaussian", "--gx", "30", "-n", "60000",
                                             "--format", "zemax-binary"};
    for (const char* smooth : {"none", "angular"}) {
        std::vector<std::string> plain = source, spectral = source;
        plain.insert(plain.end(), {"--smooth", smooth});
        spectral.insert(spectral.end(), {"--smooth", smooth, "--spectrum", "LED-B1"});
        const Written without = run(plain), with = run(spectral);
        EXPECT_FALSE(without.info.wavelengthPerRay);
        ASSERT_TRUE(with.info.wavelengthPerRay);
        EXPECT_EQ(with.info.binary.rayFormatType, kWithWavelength);
        ASSERT_EQ(with.rays.size(), without.rays.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < with.rays.size(); ++i)
            for (int k = 0; k < 7; ++k)
                if (with.rays[i].fields[k] != without.rays[i].fields[k] && differing++ == 0)
                    ADD_FAILURE() << smooth << ": ray " << i + 1 << " field " << k << ": "
                                  << with.rays[i].fields[k] << " with a spectrum, "
                                  << without.rays[i].fields[k] << " without";
        EXPECT_EQ(differing, 0u) << smooth << ": positions, directions and fluxes as without";

        // The spectrum of the rays (counted, not weighted: the draws are independent of the
        // flux) against the table's, in 20 intervals of 20 nm: χ² under its 0.999 quantile.
        const Spectrum table = namedSpectrum("LED-B1");
        std::vector<double> edges;
        for (double nm = 380; nm <= 780; nm += 20) edges.push_back(nm);
        const std::vector<double> shares = binShares(table, edges);
        std::vector<double> counts(shares.size(), 0);
        double X = 0, Y = 0, Z = 0;
        for (const RayRecord& ray : with.rays) {
            const double nm = ray.wavelength * 1000;
            ASSERT_GE(nm, 380 - 1e-3);
            ASSERT_LE(nm, 780 + 1e-3);
            ++counts[std::min<std::size_t>(static_cast<std::size_t>((nm - 380) / 20), shares.size() - 1)];
            const Cie1931Row o = observerAt(nm);
            X += o.x;
            Y += o.y;
            Z += o.z;
        }
        double chiSquare = 0;
        const double n = static_cast<double>(with.rays.size());
        for (std::size_t i = 0; i < shares.size(); ++i)
            chiSquare += std::pow(counts[i] - n * shares[i], 2) / (n * shares[i]);
        EXPECT_LT(chiSquare, 43.8) << smooth;  // 19 degrees of freedom
        // The colour of the rays: CIE 015:2018 gives LED-B1 0.4560, 0.4078; the smoothed
        // draws come far closer than the plain ones' noise.
        const double tolerance = std::string(smooth) == "angular" ? 0.0004 : 0.0025;
        EXPECT_NEAR(X / (X + Y + Z), 0.4560, tolerance) << smooth;
        EXPECT_NEAR(Y / (X + Y + Z), 0.4078, tolerance) << smooth;
    }
}

// Every smoothing, weighted and with equal flux: each ray's wavelength is independent of
// its direction, so the colour is the same over angle (lumiva-check's colour test passes)
// and the whole set's is the spectrum's. Smoothed directions with a smoothed wavelength
// come far closer than the noise of independent draws: angular smoothing's largest
// difference between a ring and the whole is within 0.002 u'v'. The whole's x, y against
// CIE 015:2018's LED-B1 (0.4560, 0.4078).
TEST(SpectralRuns, ColourIsTheSameInEveryDirection) {
    test::WorkingFolder folder;
    const CheckCommand command =
        parseCheckLine({"rays.out", "--type", "lambertian", "--spectrum", "LED-B1"}, '.');
    const std::optional<CheckTarget> target = checkTargetOf(command);
    ASSERT_TRUE(target);
    for (const char* smooth : {"none", "spatial", "angular"})
        for (const bool equalFlux : {false, true}) {
            std::vector<std::string> args = {"--type", "lambertian", "-n", "60000", "--format",
                                             "zemax-binary", "--spectrum", "LED-B1", "--smooth",
                                             smooth};
            if (equalFlux) args.push_back("--equal-flux");
            run(args);
            const std::string name = std::string(smooth) + (equalFlux ? ", equal flux" : "");
            const CheckResult r = checkRaySet("rays.out", &*target);
            ASSERT_TRUE(r.spectral) << name;
            const SpectralFigures& light = *r.spectral;
            ASSERT_EQ(light.tests.size(), 2u) << name;
            EXPECT_FALSE(light.tests[1].significant)
                << name << ": colour over angle " << light.tests[1].significance << ", limit "
                << light.tests[1].limit;
            EXPECT_NEAR(light.x, 0.4560, 3 * light.sigmaX) << name;
            EXPECT_NEAR(light.y, 0.4078, 3 * light.sigmaY) << name;
            for (const ColourRing& ring : light.rings) {
                if (!ring.judged) continue;
                if (std::string(smooth) == "angular")
                    EXPECT_LT(ring.shift, 0.002) << name << ", ring from " << ring.from << "°";
                else
                    EXPECT_LT(ring.shift, 3 * ring.sigmaShift + 1e-4)
                        << name << ", ring from " << ring.from << "°";
            }
        }
}

// TM-25 with a wavelength on every ray: identifier 2, its range in the header; one
// wavelength puts it on every ray; the data reference repeats the option.
TEST(SpectralRuns, Tm25AndOneWavelength) {
    test::WorkingFolder folder;
    const Written w = run({"--type", "lambertian", "-n", "2000", "--format", "tm25", "--spectrum",
                           "led-v1"});
    ASSERT_TRUE(w.info.tm25);
    EXPECT_EQ(w.info.tm25->spectralIdentifier, 2);
    EXPECT_EQ(w.info.tm25->minWavelength, 380);
    EXPECT_EQ(w.info.tm25->maxWavelength, 780);
    EXPECT_NE(w.info.tm25->texts[kTm25DataReference].find(" --spectrum led-v1 "), std::string::npos);
    const Written one = run({"--type", "lambertian", "-n", "500", "--format", "zemax-binary",
                             "--wavelength", "555"});
    for (const RayRecord& ray : one.rays) ASSERT_FLOAT_EQ(static_cast<float>(ray.wavelength), 0.555f);
}

// A source file of two Lambertian components of equal shares, each of one wavelength.
std::string twoLines(int firstNm, int secondNm) {
    std::string text;
    for (const int nm : {firstNm, secondNm})
        text += "[[component]]\nname = \"line " + std::to_string(text.size()) +
                "\"\nshare = 1\n[component.emitter]\nshape = \"rectangular\"\nx-size = 1\n"
                "y-size = 1\n[component.angular]\ntype = \"lambertian\"\n[component.spectrum]\n"
                "wavelength = " + std::to_string(nm) + "\n";
    return text;
}

// A spectral run into TM-25, taken apart from its bytes: the radiant flux, the wavelength
// (a column, or one in the header: identifier 1) and the luminous flux, 683.002 lm/W × V(λ)
// of the radiant one, so 683.002 lm a watt at 555 nm; each total the sum of its column's
// floats in ray order, the luminous one the radiant one times the source's efficacy (to
// sampling noise); read back, every ray has its wavelength.
TEST(SpectralRuns, Tm25HoldsTheRadiantAndTheLuminousFlux) {
    test::WorkingFolder folder;
    test::writeFile("same.toml", twoLines(555, 555));
    test::writeFile("two.toml", twoLines(450, 610));
    const double b1 = luminousEfficacy(namedSpectrum("LED-B1"));
    // CIE 1931 ȳ: 0.038 at 450 nm, 0.503 at 610 nm; half the watts each.
    const double lines = 683.002 * (0.038 + 0.503) / 2;
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::int32_t spectral;
        double efficacy;  // lm/W
        double tolerance;  // of the efficacy, relative
    } cases[] = {
        {"--wavelength 555", {"--wavelength", "555"}, 1, 683.002, 1e-6},
        {"two components of 555 nm", {"--source", "same.toml"}, 1, 683.002, 1e-6},
        {"LED-B1", {"--spectrum", "LED-B1"}, 2, b1, 0.01},
        {"two components of 450 and 610 nm", {"--source", "two.toml"}, 2, lines, 0.01},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-n", "20000", "--format", "tm25", "--power", "2"};
        if (c.args[0] != "--source") args.insert(args.begin(), {"--type", "lambertian"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Written w = run(args);
        const std::string bytes = test::slurp("rays.out");
        const auto f32 = [&bytes](std::size_t at) {
            float value;
            std::memcpy(&value, bytes.data() + at, 4);
            return value;
        };
        const auto i32 = [&bytes](std::size_t at) {
            std::int32_t value;
            std::memcpy(&value, bytes.data() + at, 4);
            return value;
        };
        const bool column = c.spectral == 2;
        EXPECT_EQ(i32(60), c.spectral) << c.name;
        // Position, direction, radiant flux, wavelength, luminous flux.
        const std::int32_t flags[8] = {1, 1, 1, column, 1, 0, 0, 0};
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(i32(256 + 4 * i), flags[i]) << c.name << " flag " << i;
        const std::size_t record = column ? 36 : 32, luminousAt = column ? 32 : 28;
        ASSERT_EQ(bytes.size(), 36288 + 20000 * record) << c.name;
        if (!column) {
            EXPECT_EQ(f32(64), 555.0f) << c.name;
            EXPECT_EQ(f32(68), 555.0f) << c.name;
            EXPECT_EQ(f32(72), 555.0f) << c.name;
        }
        ASSERT_EQ(w.rays.size(), 20000u) << c.name;
        ASSERT_TRUE(w.info.wavelengthPerRay) << c.name;
        double radiant = 0, luminous = 0;
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < 20000; ++r) {
            const std::size_t at = 36288 + r * record;
            const float watts = f32(at + 24), lumens = f32(at + luminousAt);
            const double nm = column ? f32(at + 28) : 555;
            radiant += watts;
            luminous += lumens;
            // 683.002 lm/W × V(λ), the wavelength as the column states it.
            const double expected = watts * 683.002 * luminousEfficiency(nm);
            wrong += !(std::fabs(lumens - expected) <= 1e-5 * expected + 1e-30);
            wrong += w.rays[r].fields[6] != watts;
            wrong += static_cast<float>(w.rays[r].wavelength * 1000) != static_cast<float>(nm);
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_EQ(f32(16), static_cast<float>(radiant)) << c.name;
        EXPECT_EQ(f32(12), static_cast<float>(luminous)) << c.name;
        EXPECT_NEAR(radiant, 2, 2 * 0.01) << c.name;
        EXPECT_NEAR(luminous / radiant, c.efficacy, c.efficacy * c.tolerance) << c.name;
    }
}

// A spectrum file of powers 1e308, whose sums would overflow, or 1e-300: the rays follow
// its shape, a ramp from 0 at 400 nm to 700 nm whose mean is 600 nm (σ 70.7 nm, so the
// mean of 20000 rays within 2.5 nm), and --lumens finds its visible light.
TEST(SpectralRuns, SpectraOfHugeOrTinyPowersGiveTheirLight) {
    test::WorkingFolder folder;
    for (const char* top : {"1e308", "1e-300"}) {
        test::writeFile("ramp.csv", std::string("400 0\n700 ") + top + "\n");
        const Written w = run({"--type", "lambertian", "-n", "20000", "--format", "tm25",
                               "--spectrum", "ramp.csv", "--lumens", "100"});
        ASSERT_EQ(w.rays.size(), 20000u) << top;
        double nm = 0;
        for (const RayRecord& ray : w.rays) nm += ray.wavelength * 1000;
        EXPECT_NEAR(nm / 20000, 600, 2.5) << top;
        const Tm25Header& h = *w.info.tm25;
        EXPECT_NEAR(h.luminousFlux, 100, 5) << top;
    }
}

TEST(SpectralRuns, TheCommandLinesFaults) {
    test::WorkingFolder folder;
    test::writeFile("flat.csv", "400 1\n700 1\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--spectrum", "LED-B1"}, "Zemax text holds no wavelength: a source with a spectrum needs --format zemax-binary or --format tm25"},
        {{"--format", "tracepro", "--wavelength", "555"}, "TracePro text holds no wavelength"},
        {{"--format", "tm25", "--spectrum", "LED-B1", "--wavelength", "555"}, "--spectrum and --wavelength both give the rays' wavelengths: give one"},
        {{"--format", "tm25", "--spectrum", "missing.csv"}, "open file 'missing.csv'"},
        {{"--format", "tm25", "--spectrum", "lamps/LED-B3"}, "open file 'lamps/LED-B3'"},
        {{"--format", "tm25", "--spectrum", "warm.TXT"}, "open file 'warm.TXT'"},
        {{"--format", "tm25", "--spectrum", "4000K"},
         "--spectrum: '4000K' is no file and no spectrum name: the names are LED-B1 (2733 K)"},
        {{"--format", "tm25", "--wavelength", "100"}, "--wavelength"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", "x.out", "--type", "lambertian"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            parseCommandLine(args, '.', 0);
            ADD_FAILURE() << "parsed: " << c.message;
        } catch (const Failure& failure) {
            EXPECT_NE(failure.located().find(c.message), std::string::npos) << failure.located();
        }
    }
    std::vector<std::string> args = {"-o", "x.out", "--type", "lambertian", "--format", "tm25",
                                     "--spectrum", "flat.csv"};
    EXPECT_EQ(parseCommandLine(args, '.', 0).spectrum->nanometres, (std::vector<double>{400, 700}));
    // An existing file wins over a name; "list" asks for the names instead of a run.
    test::writeFile("LED-B3", "400 1\n700 1\n");
    args.back() = "LED-B3";
    EXPECT_EQ(parseCommandLine(args, '.', 0).spectrum->nanometres, (std::vector<double>{400, 700}));
    args.back() = "list";
    const CliRequest list = parseCommandLine(args, '.', 0);
    EXPECT_TRUE(list.helpShown);
    EXPECT_NE(list.helpText.find("LED-B3       4103  -0.0007\n"), std::string::npos) << list.helpText;
}

}  // namespace
}  // namespace lumiva
