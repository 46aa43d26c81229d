// Sources of several components and sources with a total: the parts' rays interleaved so
// that every prefix holds each part's share, each part drawn from its own emitter,
// directions and spectrum, and the totals in watts and lumens against their definitions.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/cli_options.h"
#include "generation/emission.h"
#include "generation/ray_loop.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "spectra/cie1931.h"
#include "spectra/light_source_power.h"
#include "test_files.h"

namespace lumiva {
namespace {

TEST(PartSchedule, EveryPrefixHoldsEachShareWithinOne) {
    std::vector<std::vector<double>> cases = {{0.3, 0.7},
                                              {1.0 / 3, 1.0 / 3, 1.0 / 3},
                                              {0.01, 0.99},
                                              {0.5, 0.25, 0.125, 0.125},
                                              {0.2, 0.2, 0.2, 0.2, 0.2},
                                              {0.999, 0.0005, 0.0005}};
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> u(0.01, 1);
    for (int n = 2; n <= 7; ++n) {
        std::vector<double> shares(static_cast<std::size_t>(n));
        double total = 0;
        for (double& s : shares) total += (s = u(random));
        for (double& s : shares) s /= total;
        cases.push_back(shares);
    }
    for (const std::vector<double>& shares : cases) {
        PartSchedule schedule(shares);
        std::vector<double> counts(shares.size(), 0);
        double worst = 0;
        for (int k = 1; k <= 100000; ++k) {
            ++counts[schedule.next()];
            for (std::size_t c = 0; c < shares.size(); ++c)
                worst = std::max(worst, std::fabs(counts[c] - k * shares[c]));
        }
        EXPECT_LT(worst, 1.0) << shares.size() << " parts, the first " << shares[0];
    }
}

// A stream of its own state and no shift gives the points of a stream that draws from a
// state it is given (the window's), from the program-start state both; a shift moves them.
TEST(SobolStates, AnOwnStateUnshiftedIsTheSameSequence) {
    SobolState window;
    SobolStream shared(kSobolRunStartSeed, window), own(kSobolRunStartSeed, 0),
        shifted(kSobolRunStartSeed, 12345);
    int differing = 0;
    for (int i = 0; i < 5000; ++i) {
        float a[2], b[2], c[2];
        shared.next(a);
        own.next(b);
        shifted.next(c);
        ASSERT_EQ(a[0], b[0]);
        ASSERT_EQ(a[1], b[1]);
        differing += a[0] != c[0];
    }
    EXPECT_GT(differing, 4900);
}

struct Written {
    std::vector<RayRecord> rays;
    RaySetInfo info;
    std::string bytes;
};

// lumiva-gen's parse of `args` (with -o and the seed), run as in a fresh process, and read.
Written run(std::vector<std::string> args, const std::string& output = "rays.out") {
    args.insert(args.end(), {"-o", output, "--seed", "9", "-q"});
    const CliRequest request = parseCommandLine(args, '.', 0);
    generateRaySet(runParametersOf(request));
    RayReader reader(output);
    Written w{{}, reader.info(), {}};
    std::vector<RayRecord> block(4096);
    for (std::size_t n; (n = reader.read(block)) > 0;)
        w.rays.insert(w.rays.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    std::ifstream in(output, std::ios::binary);
    w.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return w;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// One component in a file is the same run as the same options given as flags.
TEST(SourceFiles, OneComponentWritesTheBytesOfTheFlags) {
    test::WorkingFolder folder;
    writeFile("one.toml", R"([[component]]
name = "die"
share = 5
[component.emitter]
shape = "elliptical"
x-size = 2
y-size = 1
[component.angular]
type = "gaussian"
gx = 20
gy = 35
nax = 0.8
[component.spectrum]
name = "LED-B2"
)");
    for (const char* smooth : {"none", "angular"}) {
        const Written file = run(
            {"--source", "one.toml", "-n", "20000", "--format", "zemax-binary", "--smooth", smooth},
            "file.sdf");
        const Written flags =
            run({"--shape",  "elliptical",   "--x-size",   "2",      "--y-size", "1",
                 "--type",   "gaussian",     "--gx",       "20",     "--gy",     "35",
                 "--nax",    "0.8",          "--spectrum", "LED-B2", "-n",       "20000",
                 "--format", "zemax-binary", "--smooth",   smooth},
                "flags.sdf");
        ASSERT_EQ(file.rays.size(), flags.rays.size());
        // The header's description names the file's source otherwise; the records agree.
        EXPECT_EQ(file.bytes.substr(208), flags.bytes.substr(208)) << smooth;
    }
}

// A blue part and a red part, told apart by their wavelengths: interleaved by share,
// each on its own offset emitter, each carrying its share of the total.
TEST(SourceFiles, TwoComponentsKeepTheirSharesPlacesAndTotals) {
    test::WorkingFolder folder;
    writeFile("two.toml", R"([[component]]
name = "blue"
share = 1
[component.emitter]
shape = "rectangular"
x-size = 1
y-size = 1
x-offset = -3
[component.angular]
type = "gaussian"
gx = 20
gy = 20
[component.spectrum]
wavelength = 450

[[component]]
name = "red"
share = 3
[component.emitter]
shape = "rectangular"
x-size = 0.5
y-size = 2
x-offset = 3
y-offset = 1
[component.angular]
type = "lambertian"
[component.spectrum]
wavelength = 620
)");
    for (const bool equal : {false, true}) {
        std::vector<std::string> args = {"--source", "two.toml", "-n",      "40000",
                                         "--format", "tm25",     "--power", "2"};
        if (equal) args.push_back("--equal-flux");
        const Written w = run(args);
        ASSERT_EQ(w.rays.size(), 40000u);
        double flux[2] = {0, 0}, squares[2] = {0, 0};
        int count[2] = {0, 0}, worst = 0;
        for (std::size_t i = 0; i < w.rays.size(); ++i) {
            const RayRecord& r = w.rays[i];
            const int part = std::fabs(r.wavelength * 1000 - 450) < 0.01 ? 0 : 1;
            ASSERT_NEAR(r.wavelength * 1000, part == 0 ? 450 : 620, 0.01);
            ++count[part];
            flux[part] += r.fields[6];
            squares[part] += r.fields[6] * r.fields[6];
            const double k = static_cast<double>(i + 1);
            worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(count[0] - k / 4) - 1)));
            if (part == 0) {
                EXPECT_LE(std::fabs(r.fields[0] + 3), 0.5 + 1e-6);
                EXPECT_LE(std::fabs(r.fields[1]), 0.5 + 1e-6);
            } else {
                EXPECT_LE(std::fabs(r.fields[0] - 3), 0.25 + 1e-6);
                EXPECT_LE(std::fabs(r.fields[1] - 1), 1 + 1e-6);
            }
            if (equal) {
                ASSERT_EQ(r.fields[6], static_cast<double>(static_cast<float>(2.0 / 40000)));
            }
        }
        EXPECT_EQ(worst, 0) << "a prefix strayed by 1 or more from a quarter blue";
        EXPECT_EQ(count[0], 10000);
        // Each part's total within 4 standard deviations of its share of 2 W.
        for (int part = 0; part < 2; ++part)
            EXPECT_NEAR(flux[part], part == 0 ? 0.5 : 1.5, 4 * std::sqrt(squares[part]) + 1e-9)
                << (equal ? "equal flux" : "weighted") << ", part " << part;
        EXPECT_NEAR(w.info.tm25->radiantFlux, flux[0] + flux[1], 1e-5);
    }
}

// 1 W at 555 nm is 683.002 lm: so --lumens 683.002 there is 1 W, and without a spectrum
// lumens are written as lumens.
TEST(SourceTotals, FollowTheLuminousEfficacy) {
    EXPECT_NEAR(luminousEfficacy(singleWavelength(555)), 683.002, 1e-9);
    // A flat spectrum over 500 ... 600 nm: the mean of V over it, from the 1 nm table.
    Spectrum flat{{500, 600}, {1, 1}};
    double mean = 0;
    for (int nm = 500; nm < 600; ++nm)
        mean += (luminousEfficiency(nm) + luminousEfficiency(nm + 1)) / 200;
    EXPECT_NEAR(luminousEfficacy(flat), 683.002 * mean, 683.002 * 1e-4);

    test::WorkingFolder folder;
    const Written watts = run({"--type", "lambertian", "--wavelength", "555", "--lumens", "683.002",
                               "--equal-flux", "-n", "1000", "--format", "zemax-binary"});
    EXPECT_NEAR(watts.info.binary.sourceFlux, 1, 1e-6);
    EXPECT_EQ(watts.info.binary.source.fluxType, kWatts);
    const Written lumens = run({"--type", "lambertian", "--lumens", "250", "--equal-flux", "-n",
                                "1000", "--format", "zemax-binary"});
    EXPECT_NEAR(lumens.info.binary.sourceFlux, 250, 1e-3);
    EXPECT_EQ(lumens.info.binary.source.fluxType, kLumens);
    // Weighted: the total to sampling noise.
    const Written weighted = run({"--type", "gaussian", "--gx", "15", "--power", "3", "-n", "50000",
                                  "--format", "zemax-binary"});
    double sum = 0, squares = 0;
    for (const RayRecord& r : weighted.rays) {
        sum += r.fields[6];
        squares += r.fields[6] * r.fields[6];
    }
    EXPECT_NEAR(sum, 3, 4 * std::sqrt(squares));
    EXPECT_NEAR(weighted.info.binary.sourceFlux, sum, 1e-4);
}

TEST(SourceTotals, RefuseWhatCannotBeMet) {
    test::WorkingFolder folder;
    writeFile("one.toml",
              "[[component]]\nname = \"a\"\nshare = 1\n[component.emitter]\n"
              "shape = \"rectangular\"\nx-size = 1\ny-size = 1\n"
              "[component.angular]\ntype = \"lambertian\"\n");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--wavelength", "1000", "--lumens", "5", "--format", "tm25"}, "no visible light"},
        {{"--power", "1", "--lumens", "5"}, "--power and --lumens"},
        {{"--power", "0"}, "--power"},
        {{"--source", "one.toml", "--gx", "3"}, "--source and --gx"},
        {{"--source", "one.toml", "--wavelength", "500"}, "--source and --wavelength"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--type", "lambertian"});
        if (c.args[0] == "--source") args.resize(args.size() - 2);
        try {
            run(args);
            ADD_FAILURE() << c.message << ": no failure";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Components hold only their model: each is drawn with the run's settings (here a slice at
// equal flux), and a component's files named but not read are read by the run's callback,
// once the ray set is created, or refused by the run without one.
TEST(SourceModels, AComponentIsItsModelDrawnWithTheRunsSettings) {
    test::WorkingFolder folder;
    const std::string examples = std::string(LUMIVA_TEST_DATA) + "/../../examples/";
    SourceModel user;
    user.angularType = AngularType::UserDefined;
    user.xSize = user.ySize = 1;
    user.ax = user.ay = user.thetaMax = std::asin(0.99);
    user.extent = 2 * kPi;
    user.distributionFiles[kAngularY] = examples + "lambertian.ang";
    user.distributionFiles[kAngularX] = examples + "narrow.ang";
    SourceModel lambertian = user;
    lambertian.angularType = AngularType::Lambertian;
    lambertian.distributionFiles = {};
    RunParameters p;
    p.rayCount = 2000;
    p.firstRay = 500;
    p.writtenRays = 1000;
    p.seed = 4;
    p.equalFlux = true;
    p.format = OutputFormat::ZemaxBinary;
    p.outputPath = "parts.dat";
    p.components = {{"user", 1, 0.5, 0, std::make_shared<const SourceModel>(user)},
                    {"lambertian", 3, -0.5, 0, std::make_shared<const SourceModel>(lambertian)}};
    try {
        generateRaySet(p);
        ADD_FAILURE() << "a component's unread files were drawn as none";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("lambertian.ang"), std::string::npos)
            << failure.what();
    }
    RunCallbacks callbacks;
    int reads = 0;
    callbacks.readTables = [&reads](SourceModel& part) {
        ++reads;
        loadSourceTables(part, '.');
    };
    generateRaySet(p, callbacks);
    EXPECT_EQ(reads, 2);
    RayReader reader("parts.dat");
    std::vector<RayRecord> rays(2000);
    ASSERT_EQ(reader.read(rays), 1000u);
    // Equal flux in every part, and each part at its own offset: a share of 1 in 4 for the
    // User Defined one, within one ray.
    int right = 0;
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_FLOAT_EQ(rays[i].fields[6], rays[0].fields[6]) << i;
        right += rays[i].fields[0] > 0;
    }
    EXPECT_NEAR(right, 250, 1);
}

}  // namespace
}  // namespace lumiva
