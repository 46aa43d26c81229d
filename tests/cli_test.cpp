#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settings/source_tables.h"
#include "base/failure.h"
#include "cli/cli_options.h"
#include "cli/command_line.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "settings/configuration.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

using test::slurp;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        write("a.ang", "0 30 60 90 \r\n\r\n100 80 40 0 \r\n");
        write("b.ang", "0 20 40 \r\n\r\n100 50 0 \r\n");
        write("s.spa", "-1 1 \r\n\r\n100 100 \r\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    struct Result {
        int status;
        std::string out, err;
    };
    // Runs lumiva-gen in the test's folder, in a German locale to show that flags keep
    // their point.
    Result gen(const std::string& args, const std::string& env = "LC_ALL=de_DE.UTF-8") {
        const std::string command = "cd " + quoted(dir_.string()) + " && " + env + " " +
                                    quoted(LUMIVA_GEN_PATH) + " " + args +
                                    " > stdout.txt 2> stderr.txt";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("stdout.txt")),
                 slurp(path("stderr.txt"))};
        return r;
    }

    std::string parseFailure(const std::vector<std::string>& args) {
        try {
            parseCommandLine(args, '.', 0);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "<no failure>";
    }

    fs::path dir_;
};

std::string configText(std::vector<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// lumiva-gen reads its distribution files once its ray set is created, as the window does:
// an output that cannot be created fails first, and a missing file is named, the target
// left as it was.
TEST_F(CliTest, TheOutputIsCreatedBeforeAnyDistributionFileIsRead) {
    const std::string user =
        "--type user --nax 0.5 --nay 0.5 --angular-y missing.ang --angular-x missing.ang";
    Result r = gen("-q -o no/such/out.dat " + user, "LC_ALL=C");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("lumiva-gen: cannot create file 'no/such/out.dat'", 0), 0u) << r.err;
    write("out.dat", "old");
    r = gen("-q -o out.dat " + user, "LC_ALL=C");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'missing.ang'"), std::string::npos) << r.err;
    EXPECT_TRUE(slurp(path("out.dat")) == "old");
}

// The window's start values, but for the apertures (below).
// The Python keywords take a number where an option's kind says so: those options, and
// only they, refuse a word as the flag's parser does ("is not a number", "is not a whole
// number"); any other takes it as a text, a file or a choice, and fails, if at all, on that.
TEST_F(CliTest, AnOptionsKindIsHowItsFlagReadsItsValue) {
    for (const OptionSpec& option : sourceDescribingOptions()) {
        const std::string names = option.names;
        const std::string flag = names.substr(names.rfind("--"));
        std::string message;
        try {
            parseCommandLine({"-o", "x.dat", "--type", "lambertian", flag, "word"}, '.', 0);
        } catch (const std::exception& error) {
            message = error.what();
        }
        const bool numeric =
            option.kind == OptionKind::Number || option.kind == OptionKind::WholeNumber;
        const bool refusedAsNumber = message.find("' is not a number") != std::string::npos ||
                                     message.find("' is not a whole number") != std::string::npos;
        EXPECT_EQ(refusedAsNumber, numeric) << flag << ": " << message;
    }
}

TEST_F(CliTest, DefaultsAreTheWindowsStartValues) {
    const CliRequest r = parseCommandLine({"-o", "x.dat", "--type", "lambertian"}, ',', 77);
    const RunEntries defaults;
    EXPECT_EQ(r.entries.rayCount, 30000);
    EXPECT_EQ(r.entries.xSize, 0.001);
    EXPECT_EQ(r.entries.angularType, AngularType::Lambertian);
    EXPECT_EQ(r.entries.symmetry, Symmetry::Rectangular);
    EXPECT_EQ(r.entries.naLimits, NaLimits::Ellipse);
    EXPECT_EQ(r.entries.format, OutputFormat::Zemax);
    EXPECT_EQ(r.entries.extentDegrees, 360);
    EXPECT_EQ(r.entries.gxDegrees, 60);
    EXPECT_EQ(r.entries.sgy, 1);
    EXPECT_EQ(r.entries.seed, 77u);
    EXPECT_EQ(r.entries.zemaxPath, "x.dat");
    EXPECT_EQ(r.entries.traceProPath, defaults.traceProPath);
    EXPECT_EQ(r.entries.distributionFiles, defaults.distributionFiles);
    EXPECT_FALSE(r.quiet);
    EXPECT_FALSE(r.equalFlux);
}

// The apertures come from --nax/--nay, else from the files picked for a User Defined run
// (as the window's pickers estimate them), else from the configuration, else 0.
TEST_F(CliTest, AperturesFollowTheFlagsThenThePickedFilesThenTheConfiguration) {
    write("lumiva.cfg",
          configText({"tp.txt", "zx.dat", path("b.ang"), path("a.ang"), "100", "3500", "", "",
                      "360", "", "0.25", "", "0.75", "1", "1", path("s.spa"), path("s.spa")}));
    // a.ang ends its emission after 60 degrees, b.ang after 20: sin 60° and sin 20° with
    // six decimals.
    const double sin60 = 0.866025, sin20 = 0.342020;
    struct Case {
        std::vector<std::string> args;
        double naX, naY;
    };
    const std::string a = path("a.ang"), b = path("b.ang"), cfg = path("lumiva.cfg");
    const Case cases[] = {
        {{"--angular-y", a, "--angular-x", b}, sin20, sin60},
        {{"--angular-y", a, "--angular-x", b, "--nax", "0.5"}, 0.5, sin60},
        {{"--angular-y", a, "--angular-x", b, "--nay", "0.1", "--nax", "0.2"}, 0.2, 0.1},
        {{"--angular-y", a, "--angular-x", b, "--type", "lambertian"}, 1, 1},
        {{"--config", cfg}, 0.25, 0.75},
        {{"--config", cfg, "--angular-x", a}, sin60, 0.75},
        {{"--config", cfg, "--angular-x", a, "--type", "gaussian"}, 0.25, 0.75},
        {{"--config", cfg, "--nay", "1"}, 0.25, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-o", "x.dat"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRequest r = parseCommandLine(args, '.', 0);
        EXPECT_EQ(r.entries.naX, c.naX) << c.args.back();
        EXPECT_EQ(r.entries.naY, c.naY) << c.args.back();
    }
    // A file finer than the preview reads (up to 999 values a line) can be used with
    // apertures typed in; its estimate alone would need the preview's reading.
    std::string angles, values;
    for (int k = 0; k < 600; ++k) {
        angles += std::to_string(k * 0.15) + " ";
        values += std::to_string(100 - k / 6) + " ";
    }
    write("fine.ang", angles + "\r\n\r\n" + values + "\r\n");
    const std::string fine = path("fine.ang");
    EXPECT_NO_THROW(parseCommandLine({"-o", "x", "--angular-y", fine, "--angular-x", fine,
                                      "--nax", "0.5", "--nay", "0.5"},
                                     '.', 0));
    EXPECT_THROW(parseCommandLine({"-o", "x", "--angular-y", fine, "--angular-x", fine}, '.', 0),
                 Failure);
    // Without apertures of its own, a User Defined run from the files alone emits.
    const Result run =
        gen("-o a.dat -n 1000 --type user --angular-y a.ang --angular-x b.ang "
            "--seed 3 --quiet");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(path("a.dat")).find(" 0.000000e+00 0.000000e+00 1.000000e+00 0.000000e+00"),
              std::string::npos);
}

// Parses `args` and the case's arguments after them: the apertures and warnings the case
// expects.
template <typename Case>
void expectApertures(std::vector<std::string> args, const Case& c) {
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRequest r = parseCommandLine(args, '.', 0);
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    EXPECT_EQ(r.entries.naX, c.naX) << line;
    EXPECT_EQ(r.entries.naY, c.naY) << line;
    EXPECT_EQ(r.warnings, c.warnings) << line;
}

// The window's estimate of a profile still lit beyond 90° is the sine of an angle there,
// a narrow beam: sin 175° is a beam of 5°. The .ang files keep that estimate, with a
// warning; an estimate from 90° or below, or an aperture typed in, says nothing. The run
// reaches standard error with the same words.
TEST_F(CliTest, AnEstimateFromBeyond90DegreesIsAWarning) {
    write("wide.ang", "0 60 120 175 180 \r\n\r\n100 50 5 1 0 \r\n");
    write("edge.ang", "0 45 90 135 \r\n\r\n100 50 1 0 \r\n");
    const std::string wide = path("wide.ang"), edge = path("edge.ang");
    const double sin175 = 0.087156;  // six decimals
    const auto beyond = [](const char* axis, const char* flag, const std::string& named) {
        return std::string("the aperture towards ") + axis + " estimated from '" + named +
               "' is 0.087156, the sine of 175 degrees: the profile stays above 0.1 beyond 90 "
               "degrees, and the estimate narrows the beam; give " + flag +
               " (1 for the hemisphere)";
    };
    const struct {
        std::vector<std::string> args;
        double naX, naY;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"--angular-y", wide, "--angular-x", edge}, 1, sin175, {beyond("Y", "--nay", wide)}},
        {{"--angular-y", edge, "--angular-x", wide}, sin175, 1, {beyond("X", "--nax", wide)}},
        {{"--angular-y", wide, "--angular-x", wide, "--nay", "0.5"},
         sin175,
         0.5,
         {beyond("X", "--nax", wide)}},
        {{"--angular-y", edge, "--angular-x", edge}, 1, 1, {}},
    };
    for (const auto& c : cases) expectApertures({"-o", "x.dat", "--type", "user"}, c);

    const Result run = gen(
        "-o w.dat -n 1000 --quiet --seed 2 --type user --symmetry elliptical --angular-y wide.ang "
        "--angular-x wide.ang");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "lumiva-gen: warning: " + beyond("Y", "--nay", "wide.ang") +
                           "\nlumiva-gen: warning: " + beyond("X", "--nax", "wide.ang") + "\n");
}

// Without an aperture an analytic type emits over the whole hemisphere (0 once wrote a
// collimated beam without a word): 1 with ellipse limits, sin(90°/√2) with rectangle ones,
// so that the corners reach 90° and no Lambertian ray gets cos θ < 0; a Gaussian's comes
// from its width as in the window. What the user may not have meant is a warning.
TEST_F(CliTest, AnalyticTypesDefaultToTheHemisphereAndWarnOfWhatTheyIgnore) {
    write("lumiva.cfg",
          configText({"tp.txt", "zx.dat", path("b.ang"), path("a.ang"), "100", "3500", "", "",
                      "360", "", "0.25", "", "0", "1", "1", path("s.spa"), path("s.spa")}));
    const std::string cfg = path("lumiva.cfg");
    const double sin49 = 0.7547;  // sin(2.45 × 20°) to four decimals
    const struct {
        std::vector<std::string> args;
        double naX, naY;
        std::vector<std::string> warnings;
    } cases[] = {
        {{"--type", "lambertian"}, 1, 1, {}},
        {{"--type", "uniform", "--na-limits", "rectangle"}, 0.8961, 0.8961, {}},
        {{"--type", "lambertian", "--na-limits", "rectangle", "--nax", "0.5"}, 0.5, 0.8961, {}},
        {{"--type", "gaussian"}, 0.9999, 0.9999, {}},
        {{"--type", "gaussian", "--gx", "20"}, sin49, 0.9999, {}},
        {{"--type", "gaussian", "--gy", "20", "--gx", "40", "--na-limits", "rectangle"},
         0.9999,
         sin49,
         {}},
        {{"--type", "lambertian", "--nax", "0", "--nay", "0"},
         0,
         0,
         {"apertures of 0 (--nax 0, --nay 0): the beam is collimated, every ray along z"}},
        {{"--type", "uniform", "--nay", "0"},
         1,
         0,
         {"an aperture of 0 towards Y (--nay 0): no ray spreads towards Y, the beam is a fan in "
          "x-z"}},
        {{"--type", "lambertian", "--gx", "10", "--sgy", "2", "--symmetry", "elliptical"},
         1,
         1,
         {"--gx is ignored by --type lambertian", "--sgy is ignored by --type lambertian",
          "--symmetry is ignored by --type lambertian"}},
        {{"--type", "gaussian", "--angular-y", path("a.ang")},
         0.9999,
         0.9999,
         {"--angular-y is ignored by --type gaussian"}},
        {{"--type", "user", "--angular-y", path("a.ang"), "--angular-x", path("b.ang"), "--sgx",
          "3"},
         0.342020,
         0.866025,
         {"--sgx is ignored by --type user"}},
        // A configuration gives its own apertures, to every type.
        {{"--config", cfg, "--type", "uniform"},
         0.25,
         0,
         {"an aperture of 0 towards Y (from --config): no ray spreads towards Y, the beam is a "
          "fan in x-z"}},
        {{"--config", cfg, "--type", "uniform", "--nax", "0"},
         0,
         0,
         {"apertures of 0 (--nax 0, the other from --config): the beam is collimated, every ray "
          "along z"}},
    };
    for (const auto& c : cases) expectApertures({"-o", "x.dat"}, c);
    // The warnings reach standard error, and a Lambertian run without apertures has no
    // negative flux with either limits.
    for (const char* limits : {"ellipse", "rectangle"}) {
        const Result run = gen(std::string("-o l.txt -n 20000 --type lambertian --gx 5 --seed 1 "
                                           "--quiet --na-limits ") +
                               limits);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "lumiva-gen: warning: --gx is ignored by --type lambertian\n");
        std::istringstream rays(slurp(path("l.txt")));
        std::string header;
        std::getline(rays, header);
        double v[7];
        int negative = 0, rows = 0, wide = 0;
        while (rays >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6]) {
            ++rows;
            negative += v[6] < 0;
            wide += v[5] < 0.2;  // beyond 78° from the axis
        }
        EXPECT_EQ(rows, 20000) << limits;
        EXPECT_EQ(negative, 0) << limits;
        EXPECT_GT(wide, 100) << limits;  // the hemisphere, not a collimated beam
    }
}

TEST_F(CliTest, EveryFlagReachesItsSetting) {
    const CliRequest r = parseCommandLine(
        {"--output", "t.txt",      "--format",    "tracepro",   "-n",          "1000000000",
         "--shape",  "elliptical", "--x-size",    "0.25",       "--y-size",    "1e-1",
         "--type",   "gaussian",   "--symmetry",  "elliptical", "--nax",       "0.5",
         "--nay",    "1",          "--na-limits", "rectangle",  "--extent",    "90",
         "--gx",     "10",         "--gy",        "1000",       "--sgx",       "0",
         "--sgy",    "2.5",        "--spatial-y", "sy",         "--spatial-x", "sx",
         "--smooth", "angular",    "--seed",      "4294967295", "--quiet",
         "--equal-flux"},
        ',', 0);
    const RunEntries& s = r.entries;
    EXPECT_EQ(s.format, OutputFormat::TracePro);
    EXPECT_EQ(s.traceProPath, "t.txt");
    EXPECT_EQ(s.rayCount, 1000000000);
    EXPECT_EQ(s.shape, Shape::Elliptical);
    EXPECT_EQ(s.xSize, 0.25);
    EXPECT_EQ(s.ySize, 0.1);
    EXPECT_EQ(s.angularType, AngularType::Gaussian);
    EXPECT_EQ(s.symmetry, Symmetry::Elliptical);
    EXPECT_EQ(s.naX, 0.5);
    EXPECT_EQ(s.naY, 1);
    EXPECT_EQ(s.naLimits, NaLimits::Rectangle);
    EXPECT_EQ(s.extentDegrees, 90);
    EXPECT_EQ(s.gxDegrees, 10);
    EXPECT_EQ(s.gyDegrees, 1000);
    EXPECT_EQ(s.sgx, 0);
    EXPECT_EQ(s.sgy, 2.5);
    EXPECT_EQ(s.distributionFiles[kSpatialY], "sy");
    EXPECT_EQ(s.distributionFiles[kSpatialX], "sx");
    EXPECT_TRUE(s.angularSmoothing);
    EXPECT_FALSE(s.spatialSmoothing);
    EXPECT_EQ(s.seed, 4294967295u);
    EXPECT_TRUE(r.quiet);
    EXPECT_TRUE(r.equalFlux);
}

TEST_F(CliTest, RejectsBadOptionsWithoutClamping) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<std::string> ok = {"-o", "x", "--type", "lambertian"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = ok;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {{"--type", "lambertian"}, "--output is required (or --config with an output path)"},
        {with({"-n", "0"}),
         "--rays: '0' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {with({"-n", "1000000001"}),
         "--rays: '1000000001' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 "
         "forms allowed)"},
        {with({"-n", "2.5"}),
         "--rays: '2.5' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {with({"-n", "1.2345k"}),
         "--rays: '1.2345k' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {with({"-n", "2G"}),
         "--rays: '2G' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {with({"-n", "-1k"}),
         "--rays: '-1k' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {with({"--nax", "1.5"}), "--nax: '1.5' is not a number from 0 to 1"},
        {with({"--nay", "-0.1"}), "--nay: '-0.1' is not a number from 0 to 1"},
        {with({"--nax", "0,5"}),
         "--nax: '0,5': write numbers with a decimal point on the command line and in source "
         "files (the window and lumiva.cfg use your region's separator)"},
        {with({"--nax", "nan"}), "--nax: 'nan' is not a number from 0 to 1"},
        {with({"--extent", "361"}), "--extent: '361' is not a whole number from 0 to 360"},
        {with({"--extent", "45.5"}), "--extent: '45.5' is not a whole number from 0 to 360"},
        {with({"--gx", "0.5"}), "--gx: '0.5' is not a number from 1 to 1000"},
        {with({"--sgy", "1001"}), "--sgy: '1001' is not a number from 0 to 1000"},
        {with({"--x-size", "-1"}), "--x-size: '-1' is not a number from 0 to 1e+300"},
        {with({"--x-size", "1e301"}), "--x-size: '1e301' is not a number from 0 to 1e+300"},
        {with({"--format", "zemax-binary", "--x-size", "1e39"}),
         "--x-size: '1e39' is not a number from 0 to 1e+38: Zemax binary holds single-precision "
         "numbers (3.4e+38)"},
        {with({"--y-size", "2e38", "--format", "tm25"}),
         "--y-size: '2e38' is not a number from 0 to 1e+38: TM-25 holds single-precision numbers "
         "(3.4e+38)"},
        {with({"--power", "1e31"}), "--power: '1e31' is not a number from 0 to 1e+30"},
        {with({"--format", "oslo"}),
         "--format: 'oslo' is not one of zemax, tracepro, zemax-binary, tm25"},
        {with({"--smooth", "both"}), "--smooth: 'both' is not one of none, spatial, angular"},
        {with({"--seed", "4294967296"}),
         "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
        {with({"--seed", "99999999999999999999999"}),
         "--seed: '99999999999999999999999' is not a whole number from 0 to 4294967295"},
        {{"-o", "x"},
         "no source given: name its angular type, --type lambertian, uniform, gaussian or user "
         "(with --angular-y FILE --angular-x FILE, or --angular-ies FILE), or give --config "
         "FILE or --source FILE; for example: lumiva-gen -o ray.dat --type lambertian"},
        {{"-o", "x", "--type", "lambertian", "--spectrum", "4000K", "--format", "tm25"},
         "--spectrum: '4000K' is no file and no spectrum name: the names are LED-B1 (2733 K), "
         "LED-B2 (2998 K), LED-B3 (4103 K), LED-B4 (5109 K), LED-B5 (6598 K), LED-BH1 (2851 K), "
         "LED-RGB1 (2840 K), LED-V1 (2724 K) or LED-V2 (4070 K) (--spectrum list shows their "
         "Duv too); a file is named with its .csv or .txt ending or a path"},
        {{"-o", "x", "--angular-y", "a"}, "--type user needs both --angular-y and --angular-x"},
        {{"-o", "", "--type", "lambertian"}, "the output path is empty"},
        {with({"--angular-y", ""}), "--angular-y needs a file, not an empty name"},
        {with({"--config", ""}), "--config needs a file, not an empty name"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseFailure(c.args), c.message) << c.args.back();
    EXPECT_NE(parseFailure(with({"--no-such-flag"})).find("--no-such-flag"), std::string::npos);
}

// Counts in the forms people write them: k, M and G for 10^3, 10^6, 10^9 (not binary
// multiples) and exponents, whenever the value is whole.
TEST_F(CliTest, CountsTakeDecimalMultiplesAndExponents) {
    const struct {
        const char* text;
        std::int64_t rays;
    } cases[] = {{"250", 250},     {"1k", 1000},        {"2K", 2000},    {"1.5k", 1500},
                 {"3M", 3000000},  {"2.3M", 2300000},   {"1G", 1000000000}, {"1e6", 1000000},
                 {"2.5e3", 2500},  {"1E2", 100}};
    for (const auto& c : cases) {
        const CliRequest r = parseCommandLine({"-o", "x", "--type", "lambertian", "-n", c.text}, '.', 0);
        EXPECT_EQ(r.entries.rayCount, c.rays) << c.text;
    }
}

TEST_F(CliTest, WritesTheSameBytesAsTheRunItDrives) {
    const Result r =
        gen("-o out.dat -n 500 --angular-y a.ang --angular-x b.ang --spatial-y s.spa "
            "--spatial-x s.spa --nax 0.5 --nay 0.4 --seed 99 --smooth spatial");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when standard error is no terminal
    EXPECT_EQ(r.out.rfind("lumiva-gen: Zemax text, 500 rays, " +
                              std::to_string(fs::file_size(path("out.dat"))) +
                              " bytes written to 'out.dat' in ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find(" rays/s), seed 99\n"), std::string::npos) << r.out;

    RunEntries s;
    s.rayCount = 500;
    s.distributionFiles = {path("a.ang"), path("b.ang"), path("s.spa"), path("s.spa")};
    s.naX = 0.5;
    s.naY = 0.4;
    s.seed = 99;
    s.spatialSmoothing = true;
    s.zemaxPath = path("direct.dat");
    generateRaySet(loadedRunParameters(s, '.'), {});
    EXPECT_EQ(slurp(path("out.dat")), slurp(path("direct.dat")));
}

// --equal-flux reaches the run: the bytes of the run with equal fluxes, every ray's flux
// field the same, and directions other than the weighted run's.
TEST_F(CliTest, EqualFluxReachesTheRun) {
    const std::string args =
        "-n 2000 --type gaussian --gx 10 --gy 20 --nax 0.9 --nay 0.6 --seed 5 --quiet -o ";
    ASSERT_EQ(gen(args + "weighted.dat").status, 0);
    const Result r = gen(args + "equal.dat --equal-flux");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    RunEntries s;
    s.rayCount = 2000;
    s.angularType = AngularType::Gaussian;
    s.gxDegrees = 10;
    s.gyDegrees = 20;
    s.naX = 0.9;
    s.naY = 0.6;
    s.seed = 5;
    s.zemaxPath = path("direct.dat");
    RunParameters p = toRunParameters(s);
    p.equalFlux = true;
    generateRaySet(loadedRunParameters(p, '.'), {});
    const std::string equal = slurp(path("equal.dat"));
    EXPECT_TRUE(equal == slurp(path("direct.dat")));
    EXPECT_TRUE(equal != slurp(path("weighted.dat")));
    std::istringstream lines(equal.substr(equal.find('\n') + 1));
    std::set<std::string> fluxes;
    for (std::string line; std::getline(lines, line);)
        fluxes.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(fluxes.size(), 1u);
}

// What reaches a ray's coordinates or flux is held to what the format writes before the
// run starts, from a flag, a configuration's line or a source file's key: half a size plus
// an offset in single precision (Zemax binary, TM-25: sizes to 1e38 mm, offsets as far
// either way) or in the text formats (1e300 mm), the watts that --lumens takes through a
// spectrum of almost no visible light, the fluxes (and lumens beside watts) that a User
// Defined run's profile values multiply to in single precision. Nothing is written; a text
// format takes an offset that single precision cannot.
TEST_F(CliTest, ValuesBeyondWhatTheFormatHoldsAreRefusedBeforeTheRun) {
    const auto component = [](const std::string& emitter) {
        return "[[component]]\nname = \"die\"\nshare = 1\n[component.emitter]\n"
               "shape = \"rectangular\"\n" + emitter + "[component.angular]\ntype = \"lambertian\"\n";
    };
    write("far.toml", component("x-size = 1\ny-size = 1\nx-offset = 1e39\n"));
    write("wide.toml", component("x-size = 1e39\ny-size = 1\n"));
    write("huge.toml", component("x-size = 1\ny-size = 1\ny-offset = -1e301\n"));
    write("big.cfg", configText({"tp.txt", "zx.dat", "", "", "20", "3500", "", "", "360", "", "1",
                                 "", "1", "1e39", "1", "", ""}));
    // Light beyond 830 nm but for a trace: an efficacy far below 1e-30 lm/W.
    write("dim.csv", "829 1e-30\n830 1e-30\n831 1\n3000 1\n");
    // Profiles whose product is 1e40, and 1e36, whose lumens beside it are 6.8e38.
    write("hot.ang", "0 30 60 90 \r\n\r\n1e20 1e20 1e20 1e20 \r\n");
    write("warm.ang", "0 30 60 90 \r\n\r\n1e18 1e18 1e18 1e18 \r\n");
    const std::string user = "--type user --nax 0.9 --nay 0.9 --angular-y ";
    const std::string binary = "single-precision numbers (3.4e+38)";
    const struct {
        std::string args;
        int status;
        std::string error;  // the whole of standard error, or its part with `part`
        bool part = false;
    } cases[] = {
        {"--source far.toml --format zemax-binary", 1,
         "lumiva-gen: 'far.toml', line 8, column 12: 'x-offset' in [component.emitter]: '1e+39' "
         "is not a number from -1e+38 to 1e+38: Zemax binary holds " + binary + "\n"},
        {"--source wide.toml --format tm25", 1,
         "lumiva-gen: 'wide.toml', line 6, column 10: --x-size: '1e+39' is not a number from 0 "
         "to 1e+38: TM-25 holds " + binary + "\n"},
        {"--source huge.toml", 1,
         "lumiva-gen: 'huge.toml', line 8, column 12: 'y-offset' in [component.emitter]: "
         "'-1e+301' is not a number from -1e+300 to 1e+300\n"},
        {"--type lambertian --x-size 1e39 --format zemax-binary", 2,
         "lumiva-gen: --x-size: '1e39' is not a number from 0 to 1e+38: Zemax binary holds " +
             binary + "\n"},
        {"--config big.cfg --type lambertian --format tm25", 1,
         "lumiva-gen: 'big.cfg', line 14: the X size 1e+39 mm is not a number from 0 to 1e+38: "
         "TM-25 holds " + binary + "\n"},
        {"--type lambertian --spectrum dim.csv --lumens 1 --format tm25", 1,
         " lm/W) that --lumens 1 takes ", true},
        {"--type lambertian --spectrum dim.csv --lumens 1 --format tm25", 1,
         " W, more than the largest total (1e+30 W): ask for fewer lumens, or give --power in "
         "watts\n",
         true},
        {user + "hot.ang --angular-x hot.ang --format zemax-binary", 1,
         "lumiva-gen: the values of the angular profiles 'hot.ang' and 'hot.ang' could give a "
         "ray a flux of 1e+40, beyond the range of Zemax binary's " + binary +
             "; no ray set was written to 'out.dat'\n"},
        {user + "warm.ang --angular-x warm.ang --format tm25 --wavelength 555", 1,
         "lumiva-gen: the values of the angular profiles 'warm.ang' and 'warm.ang' could give a "
         "ray 6.83002e+38 lm beside its 1e+36 W, beyond the range of TM-25's " + binary +
             "; no ray set was written to 'out.dat'\n"},
    };
    for (const auto& c : cases) {
        const Result r = gen("-o out.dat -n 10 -q " + c.args, "LC_ALL=C");
        EXPECT_EQ(r.status, c.status) << c.args;
        if (c.part)
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << "\n" << r.err;
        else
            EXPECT_EQ(r.err, c.error) << c.args;
        EXPECT_FALSE(fs::exists(path("out.dat"))) << c.args;
    }
    // Zemax text writes the exponent form of any double: the offset stands as given.
    const Result r = gen("-o out.dat -n 10 -q --source far.toml", "LC_ALL=C");
    ASSERT_EQ(r.status, 0) << r.err;
    RayReader reader(path("out.dat"));
    std::vector<RayRecord> rays(10);
    ASSERT_EQ(reader.read(rays), 10u);
    for (const RayRecord& ray : rays) EXPECT_NEAR(ray.fields[0], 1e39, 1e33);
}

TEST_F(CliTest, ConfigFileSuppliesPathsAndFilesFromItsFolder) {
    write("lumiva.cfg",
          configText({"ray1.txt", "ray.dat", "a.ang", "b.ang", "20", "3500", "0", "0", "360", "0",
                      "0.99", "0", "0.99", "0.5", "0.5", "s.spa", "s.spa"}));
    Result r = gen("--config lumiva.cfg --seed 1 --quiet", "LC_ALL=C");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(path("ray.dat")).substr(0, 6), "20 4\r\n");
    r = gen("--config lumiva.cfg --format tracepro -n 3 --quiet", "LC_ALL=C");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("ray1.txt")).substr(0, 36), "!! Source file: C:tolvinesk.oml \r\n\r\n");
    // The same file in a comma region fails on its point-written apertures.
    r = gen("--config lumiva.cfg --quiet");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lumiva-gen: 'lumiva.cfg', line 11: '0.99' is not a valid floating point value\n");

    // From another folder: the distribution files are found beside the configuration,
    // which the working folder's own files come before; the ray set stays in the working
    // folder. A file in neither place is named with the configuration's line.
    fs::create_directory(path("sample"));
    fs::copy(path("lumiva.cfg"), path("sample/lumiva.cfg"));
    fs::rename(path("b.ang"), path("sample/b.ang"));
    fs::remove(path("ray.dat"));
    r = gen("--config sample/lumiva.cfg --type user --nax 0.5 --nay 0.5 --seed 1 --quiet",
            "LC_ALL=C");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("ray.dat")));
    EXPECT_FALSE(fs::exists(path("sample/ray.dat")));
    fs::rename(path("sample/b.ang"), path("sample/gone.ang"));
    r = gen("--config sample/lumiva.cfg --seed 1 --quiet", "LC_ALL=C");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lumiva-gen: 'sample/lumiva.cfg', line 4: Cannot open file 'b.ang': No such file or "
              "directory (nor in 'sample/')\n");
}

// A failure of the work exits 1, a fault of the command line 2.
TEST_F(CliTest, FailuresSayLumivaGenAndReportNoSuccess) {
    struct Case {
        std::string args;
        std::string err;
        int status = 1;
    };
    const Case cases[] = {
        {"-o out.dat --type lambertian --spatial-y missing.spa",
         "lumiva-gen: cannot open file 'missing.spa': No such file or directory\n"},
        {"-o no/dir/out.dat --type lambertian",
         "lumiva-gen: cannot create file 'no/dir/out.dat': No such file or directory\n"},
        {"-o /dev/full --type uniform -n 100000",
         "lumiva-gen: cannot write to file '/dev/full': No space left on device; the ray set "
         "'/dev/full' is incomplete\n"},
        {"--config none.cfg",
         "lumiva-gen: cannot open file 'none.cfg': No such file or directory\n"},
        {"-o out.dat --type user --angular-y bad.ang --angular-x a.ang",
         "lumiva-gen: 'bad.ang', line 3: 'abc' is not a valid floating point value\n"},
        {"-o out.dat --type lambertian --spatial-x .",
         "lumiva-gen: cannot open file '.': not a regular file\n"},
        {"-o out.dat --rays", "lumiva-gen: --rays needs a number of rays (1 ... 1000000000)\n", 2},
        {"-o out.dat --bogus", "lumiva-gen: unknown option '--bogus'; see lumiva-gen --help\n", 2},
        {"-o out.dat --typ user", "lumiva-gen: unknown option '--typ'; did you mean '--type'?\n",
         2},
        {"-o out.dat --equalflux", "lumiva-gen: unknown option '--equalflux'; did you mean "
         "'--equal-flux'?\n", 2},
        {"-o out.dat stray", "lumiva-gen: unexpected argument 'stray'; see lumiva-gen --help\n", 2},
        {"-o out.dat -n 5 -n 6", "lumiva-gen: --rays is given more than once\n", 2},
        {"-o x -n many",
         "lumiva-gen: --rays: 'many' is not a whole number from 1 to 1000000000 (k, M, G and 1e6 "
         "forms allowed)\n",
         2},
        {"--type lambertian", "lumiva-gen: --output is required (or --config with an output "
         "path)\n", 2},
    };
    write("bad.ang", "0 10 \r\n\r\nabc 1 \r\n");
    for (const Case& c : cases) {
        const Result r = gen(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(CliTest, AReaderThatGoesAwayIsAFailureWithItsMessage) {
    const std::string command = "cd " + quoted(dir_.string()) + " && { " + quoted(LUMIVA_GEN_PATH) +
                                " -o /dev/stdout -n 300000 --type uniform --quiet 2> stderr.txt;"
                                " echo $? > status.txt; } | head -c 100 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(path("status.txt")), "1\n");
    EXPECT_EQ(slurp(path("stderr.txt")),
              "lumiva-gen: cannot write to file '/dev/stdout': Broken pipe; the ray set "
              "'/dev/stdout' is incomplete\n");
}

// A source that cannot be drawn with equal flux fails before the header, so a pipe gets
// no byte at all.
TEST_F(CliTest, AnEqualFluxFailureWritesNothingIntoAPipe) {
    const std::string command = "cd " + quoted(dir_.string()) + " && { " + quoted(LUMIVA_GEN_PATH) +
                                " -o - --type lambertian --nax 0.5 --extent 0 --equal-flux"
                                " 2> stderr.txt; echo $? > status.txt; } | wc -c > count.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(path("status.txt")), "1\n");
    EXPECT_EQ(std::stoi(slurp(path("count.txt"))), 0);
    EXPECT_EQ(slurp(path("stderr.txt")),
              "lumiva-gen: equal-flux rays cannot be drawn: the domain of directions has no solid "
              "angle (numerical apertures 0.5 towards X and 1 towards Y, extent 0 degrees); no ray "
              "set was written to '/dev/stdout'\n");
}

TEST_F(CliTest, SameBytesWhicheverVariantOfTheMathLibraryRuns) {
    // The C library picks FMA or plain SSE2 versions of sin, cos and acos by processor;
    // a ray set must not depend on which one a machine gets.
    const std::string args =
        "-n 200000 --type gaussian --nax 0.9 --nay 0.7 --na-limits "
        "rectangle --shape elliptical --seed 11 --quiet -o ";
    ASSERT_EQ(gen(args + "fma.dat").status, 0);
    ASSERT_EQ(
        gen(args + "sse2.dat", "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX,-FMA4").status, 0);
    EXPECT_TRUE(slurp(path("fma.dat")) == slurp(path("sse2.dat")));
}

TEST_F(CliTest, ShowsAProgressBarOnlyOnATerminal) {
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1) here";
    // script(1) gives the program a terminal and copies what it writes there to a file.
    const std::string command =
        "cd " + quoted(dir_.string()) + " && script -qec " +
        quoted(quoted(LUMIVA_GEN_PATH) + " -o out.dat -n 20000 --type lambertian --seed 5") +
        " terminal.txt < /dev/null > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string screen = slurp(path("terminal.txt"));
    EXPECT_NE(screen.find("] 100 %"), std::string::npos) << screen;
    EXPECT_NE(screen.find("lumiva-gen: Zemax text, 20000 rays"), std::string::npos) << screen;
    const Result quiet = gen("-o out.dat -n 20000 --type lambertian --seed 5 --quiet");
    EXPECT_EQ(quiet.err + quiet.out, "");
}

// The bar's line: the rate smoothed over its samples (a burst moves it by 30 %), the time
// left from it, nothing of either before the first measured interval or without a total.
TEST(ProgressLineTest, ShowsTheSmoothedRateAndTheTimeLeft) {
    ProgressLine line(1e9, "rays");
    const struct {
        int permille;
        double seconds;
        const char* text;
    } steps[] = {
        {0, 0, "[                              ]   0 %"},
        {100, 1.0, "[###                           ]  10 %  100 M rays/s  0:09 left"},
        {200, 2.0, "[######                        ]  20 %  100 M rays/s  0:08 left"},
        {200, 2.01, "[######                        ]  20 %  100 M rays/s  0:08 left"},
        // 400 M rays in half a second: 0.3 × 800 M + 0.7 × 100 M.
        {600, 2.5, "[##################            ]  60 %  310 M rays/s  0:01 left"},
        {1000, 3.5, "[##############################] 100 %  337 M rays/s"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(line.at(step.permille, step.seconds), step.text) << step.seconds;
    ProgressLine unknown(0, "bytes");
    EXPECT_EQ(unknown.at(480, 3), "[##############                ]  48 %");

    const struct {
        double value;
        const char* text;
    } rates[] = {{950, "950"}, {21.3e6, "21.3 M"}, {2.5e3, "2.5 k"}, {123.4e9, "123 G"}};
    for (const auto& r : rates) EXPECT_EQ(withDecimalPrefix(r.value), r.text);
    const struct {
        double seconds;
        const char* text;
    } times[] = {{0, "0:00"}, {12.4, "0:12"}, {725, "12:05"}, {3723, "1:02:03"}};
    for (const auto& t : times) EXPECT_EQ(clockText(t.seconds), t.text);
}

TEST_F(CliTest, HelpShowsPlaceholdersAndVersionTheBuild) {
    const Result r = gen("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* flag : {"-o,--output PATH", "-n,--rays N", "--format F", "--smooth M",
                             "--seed S", "--config FILE", "--nax A", "--equal-flux",
                             "--version"})
        EXPECT_NE(r.out.find(flag), std::string::npos) << flag << "\n" << r.out;
    const Result v = gen("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("lumiva-gen ") + projectVersion() + "\n");
}

// Every format of the table: --help lists it, --format takes its name, and the run writes
// a set that reads back in it, its summary naming it by its title.
TEST_F(CliTest, EveryFormatOfTheTableIsWritten) {
    const Result help = gen("--help");
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        SCOPED_TRACE(entry.option);
        EXPECT_NE(help.out.find(formatChoiceList()), std::string::npos) << help.out;
        EXPECT_NE(formatChoiceList().find(entry.option), std::string::npos);
        const Result r =
            gen(std::string("-o out --type lambertian -n 100 --seed 1 --format ") + entry.option);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find(std::string(entry.title) + ", 100 rays, "),
                  std::string::npos)
            << r.out << r.err;
        RayReader reader(path("out"));
        EXPECT_EQ(reader.info().format, entry.format);
        std::vector<RayRecord> rays(128);
        EXPECT_EQ(reader.read(rays), 100u);
    }
}

TEST_F(CliTest, ChoicesTakeAnyLetterCase) {
    const CliRequest r = parseCommandLine(
        {"-o", "x", "--format", "TracePro", "--type", "LAMBERTIAN", "--smooth", "Spatial"}, '.', 0);
    EXPECT_EQ(r.entries.format, OutputFormat::TracePro);
    EXPECT_EQ(r.entries.angularType, AngularType::Lambertian);
    EXPECT_TRUE(r.entries.spatialSmoothing);
}

// ---------------------------------------------------------------- a ray set is replaced whole

// Each way a run can fail, with a previous file at the target whose bytes must survive.
TEST_F(CliTest, AFailedRunLeavesThePreviousRaySetAsItWas) {
    ASSERT_EQ(::mkfifo(path("fifo.spa").c_str(), 0600), 0);
    fs::create_symlink("a.ang", path("link.dat"));
    write("lumiva.cfg", configText({"tp.txt", "zx.dat", "a.ang", "b.ang", "100", "3500", "", "",
                                    "360", "", "0.5", "", "0.5", "1", "1", "s.spa", "s.spa"}));
    write("huge.ang", "0 10 \r\n\r\n100 " + std::string(1000000, '7') + "x \r\n");
    write("escape.ang", "0 10 \r\n\r\n100 \x1b[31m \r\n");
    write("zeros.ang", "0 45 90 \r\n\r\n0 0 0 \r\n");
    struct Case {
        const char* name;
        std::string target;
        std::string args;
        std::string err;
        std::string shell = "";  // run before the command
    };
    const Case cases[] = {
        {"missing distribution file", "z.dat",
         "-o z.dat --type user --angular-y nope.ang --angular-x a.ang",
         "cannot open file 'nope.ang': No such file or directory"},
        {"output onto an input", "a.ang",
         "-o a.ang --type user --angular-y b.ang --angular-x a.ang",
         "the ray set 'a.ang' is the same file as 'a.ang', which the run reads"},
        {"output through a link onto an input", "a.ang",
         "-o link.dat --type user --angular-y b.ang --angular-x a.ang",
         "the ray set 'link.dat' is the same file as 'a.ang', which the run reads"},
        {"output onto the configuration", "lumiva.cfg", "--config lumiva.cfg -o lumiva.cfg",
         "the ray set 'lumiva.cfg' is the same file as 'lumiva.cfg', which the run reads"},
        {"a FIFO as distribution file", "z.dat", "-o z.dat --type lambertian --spatial-y fifo.spa",
         "cannot open file 'fifo.spa': not a regular file"},
        {"an endless device as configuration", "z.dat", "--config /dev/zero -o z.dat",
         "cannot open file '/dev/zero': not a regular file"},
        {"a file-size limit", "z.dat", "-o z.dat -n 100000 --type lambertian",
         "cannot write to file 'z.dat': File too large; 'z.dat' was left unchanged",
         "ulimit -f 1024 && "},
        {"a megabyte-long value", "z.dat",
         "-o z.dat --type user --angular-y huge.ang --angular-x a.ang",
         "'huge.ang', line 3: '" + std::string(64, '7') +
             "...' is not a valid floating point value"},
        {"a terminal control sequence", "z.dat",
         "-o z.dat --type user --angular-y escape.ang --angular-x a.ang",
         "'escape.ang', line 3: '\\x1b[31m' is not a valid floating point value"},
        {"equal flux from profiles of zeros", "z.dat",
         "-o z.dat --type user --angular-y zeros.ang --angular-x a.ang --nax 0.5 --nay 0.5 "
         "--equal-flux",
         "equal-flux rays cannot be drawn: the relative intensity is 0 in every direction of the "
         "domain; 'z.dat' was left unchanged"},
        {"equal flux without an extent", "z.dat", "-o z.dat --type lambertian --extent 0 --equal-flux",
         "equal-flux rays cannot be drawn: the domain of directions has no solid angle (numerical "
         "apertures 1 towards X and 1 towards Y, extent 0 degrees); 'z.dat' was left unchanged"},
    };
    for (const Case& c : cases) {
        const std::string before = fs::exists(path(c.target)) ? slurp(path(c.target)) : "";
        if (before.empty()) write(c.target, "precious");
        const std::string previous = slurp(path(c.target));
        // A generous bound only guards against a hang: `timeout` ends a stuck run.
        const Result r = gen(c.args, c.shell + "timeout 60 env LC_ALL=C");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "lumiva-gen: " + c.err + "\n") << c.name;
        EXPECT_EQ(slurp(path(c.target)), previous) << c.name;
        EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{}) << c.name;
    }
}

// SIGINT, SIGTERM and SIGHUP during a run: the previous file stays, no file is left under
// the target's name or a temporary one, and the run ends by that signal.
TEST_F(CliTest, AnInterruptedRunLeavesThePreviousRaySetAndEndsByItsSignal) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        write("z.dat", "precious");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir_.c_str()) != 0 || !std::freopen("stderr.txt", "w", stderr)) ::_exit(99);
            ::execl(LUMIVA_GEN_PATH, "lumiva-gen", "-o", "z.dat", "-n", "100000000", "--type",
                    "lambertian", "--quiet", static_cast<char*>(nullptr));
            ::_exit(98);
        }
        // Only once the temporary file exists, so that the signal meets a run.
        const fs::path temporary = dir_ / (".z.dat.lumiva-partial." + std::to_string(child));
        for (int wait = 0; wait < 2000 && !fs::exists(temporary); ++wait) ::usleep(10000);
        EXPECT_TRUE(fs::exists(temporary)) << signalNumber;
        ::kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
            << signalNumber << ": status " << status;
        EXPECT_EQ(slurp(path("z.dat")), "precious") << signalNumber;
        if (signalNumber == SIGKILL) {
            // Nothing can clean up after SIGKILL: at most the hidden temporary file stays,
            // and the next run to the target removes it.
            EXPECT_LE(test::temporaryRaySets(dir_).size(), 1u);
            ASSERT_EQ(gen("-o z.dat -n 10 --type lambertian -q").status, 0);
        } else {
            EXPECT_EQ(slurp(path("stderr.txt")),
                      "lumiva-gen: interrupted; 'z.dat' was left unchanged\n")
                << signalNumber;
        }
        EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{}) << signalNumber;
    }
}

// Two runs on one path at once: the file is one of the two ray sets, whole.
TEST_F(CliTest, TwoRunsOnOnePathLeaveOneWholeRaySet) {
    const std::string gen = quoted(LUMIVA_GEN_PATH);
    const std::string command = "cd " + quoted(dir_.string()) + " && { " + gen +
                                " -o same.dat -n 300000 --type uniform --seed 1 -q & " + gen +
                                " -o same.dat -n 200000 --type uniform --seed 2 -q & wait; }";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = slurp(path("same.dat"));
    const std::size_t lines =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    const std::string header = bytes.substr(0, bytes.find("\r\n"));
    EXPECT_TRUE(header == "300000 4" || header == "200000 4") << header;
    EXPECT_EQ(lines, std::stoul(header) + 1);
    EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{});
}

// FNV-1a, 64 bits: a digest of a ray set too large to keep among the test data.
std::uint64_t digestOf(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

// Runs long enough to take the paths a short run never reaches: the direction tables of a
// run of over 100000 rays (with the elliptical blend), many regenerations of the Twister,
// profiles searched by counting and by halving (over 64 abscissae), values carried over
// rays that find none, a slice that skips 123457 rays, a spectrum, and a source of two
// parts. The sizes and digests are those of the files lumiva-gen wrote before its speed
// work: faster must not mean different.
TEST_F(CliTest, LongRunsWriteTheBytesTheyAlwaysWrote) {
    write("short.ang", "0 10 20 \r\n\r\n100 50 10 \r\n");
    std::string abscissae, ordinates;
    for (int i = 0; i <= 90; ++i) {
        abscissae += std::to_string(i) + " ";
        ordinates += std::to_string(100 - i) + " ";
    }
    write("long.ang", abscissae + "\r\n\r\n" + ordinates + "\r\n");
    write("two.toml",
          "[[component]]\nname = \"profiled\"\nshare = 0.6\n"
          "[component.emitter]\nshape = \"elliptical\"\nx-size = 1\ny-size = 1\n"
          "[component.angular]\ntype = \"user\"\nsymmetry = \"elliptical\"\n"
          "angular-y = \"long.ang\"\nangular-x = \"short.ang\"\nnax = 0.7\nnay = 0.99\n"
          "[[component]]\nname = \"plain\"\nshare = 0.4\n"
          "[component.emitter]\nshape = \"rectangular\"\nx-size = 1\ny-size = 1\nx-offset = 0.5\n"
          "[component.angular]\ntype = \"lambertian\"\nna-limits = \"rectangle\"\n"
          "nax = 0.9\nnay = 0.3\n");
    const std::string elliptical =
        "--type user --symmetry elliptical --angular-y long.ang --angular-x short.ang "
        "--nax 0.7 --nay 0.99 --x-size 1 --y-size 1";
    const struct {
        std::string args;
        std::size_t bytes;
        std::uint64_t digest;
    } runs[] = {
        {"-n 300000 --seed 11 " + elliptical, 28199935, 0xb9672eb496a1c498ull},
        {"-n 300000 --seed 12 --format zemax-binary --type user --angular-y long.ang "
         "--angular-x long.ang --na-limits rectangle --nax 0.9 --nay 0.3 --x-size 1 --y-size 1",
         8400208, 0x219da4f65955aab0ull},
        {"-n 100000 --first-ray 123457 --run-rays 300000 --seed 11 " + elliptical, 9399852,
         0xe8d7b71028f28543ull},
        {"-n 300000 --seed 13 --format zemax-binary --type lambertian --spectrum LED-B1 "
         "--shape elliptical --x-size 1 --y-size 2 --nax 0.5 --nay 0.8",
         9600208, 0x40b78936f59ad1c1ull},
        {"-n 300000 --seed 14 --source two.toml", 28140051, 0x62bb013a3389a7bdull},
    };
    for (const auto& run : runs) {
        // The profiles' numbers have no decimal separator, but the locale is fixed anyway.
        const Result r = gen("-o out.dat -q " + run.args, "LC_ALL=C");
        ASSERT_EQ(r.status, 0) << run.args << "\n" << r.err;
        const std::string bytes = slurp(path("out.dat"));
        EXPECT_EQ(bytes.size(), run.bytes) << run.args;
        EXPECT_EQ(digestOf(bytes), run.digest) << run.args;
    }
}

TEST_F(CliTest, StandardOutputTakesTheRaysAndTheWordsGoToStandardError) {
    const std::string args = "-n 1000 --type lambertian --seed 3 --sync -o ";
    const Result toFile = gen(args + "file.dat");
    const Result toOutput = gen(args + "-");
    ASSERT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_TRUE(toOutput.out == slurp(path("file.dat")));
    EXPECT_NE(toOutput.err.find("lumiva-gen: Zemax text, 1000 rays, "), std::string::npos)
        << toOutput.err;
    EXPECT_NE(toFile.out.find(", seed 3\n"), std::string::npos) << toFile.out;
}

// A ray set that no optical program can use is written, but with a warning. A profile
// with a negative value weighs some rays negative: as many as the file holds are named.
TEST_F(CliTest, WarnsOfFluxesThatAreNotFiniteNegativeOrAllZero) {
    write("vast.ang", "0 90 \r\n\r\n1e308 1e308 \r\n");
    write("dark.ang", "0 90 \r\n\r\n0 0 \r\n");
    write("negative.ang", "0 90 \r\n\r\n100 -50 \r\n");
    struct Case {
        const char* file;
        std::string warning;  // "N" stands for the rays of negative flux in the file
    };
    const Case cases[] = {
        {"vast.ang",
         "lumiva-gen: warning: 500 of the 500 rays have a flux that is not a finite "
         "number\n"},
        {"dark.ang", "lumiva-gen: warning: every ray has a flux of 0\n"},
        {"negative.ang", "lumiva-gen: warning: N of the 500 rays have a negative flux\n"},
        {"a.ang", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = gen(std::string("-o w.dat -n 500 --seed 1 -q --type user --angular-y ") +
                             c.file + " --angular-x " + c.file + " --nax 0.9 --nay 0.9");
        EXPECT_EQ(r.status, 0);
        // The fluxes as written: the seventh number of every line after the count's.
        std::istringstream lines(slurp(path("w.dat")));
        std::string line;
        std::getline(lines, line);
        int negative = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 7; ++i) fields >> field;
            const double flux = std::strtod(field.c_str(), nullptr);
            negative += std::isfinite(flux) && flux < 0;
        }
        std::string warning = c.warning;
        if (const std::size_t n = warning.find(" N "); n != std::string::npos) {
            EXPECT_GT(negative, 0);
            warning.replace(n + 1, 1, std::to_string(negative));
        } else {
            EXPECT_EQ(negative, 0);
        }
        EXPECT_EQ(r.err, warning);
    }
}

// A weighted run cuts each Y profile value to a whole number. With a flat X profile of 100
// and a flat Y profile of v, every ray's flux is trunc(v) × 100 instead of v × 100, so the
// cut takes (v − trunc v) / v of the flux whatever the directions: 1/3 for 1.5, all of it
// for 0.5, 0.5 % for 100.5 (below the 1 % that warns).
TEST_F(CliTest, WarnsOfTheFluxTheWholeNumberCutTakes) {
    write("flat.ang", "0 90 \r\n\r\n100 100 \r\n");
    const struct {
        const char* y;
        std::string warning;
    } cases[] = {
        {"1.5", "lumiva-gen: warning: the Y profile's values cut to whole numbers took 33.3 % of "
                "the flux (profile values in percent keep it, and so do equal-flux rays, "
                "lumiva-gen --equal-flux)\n"},
        {"0.5", "lumiva-gen: warning: every ray has a flux of 0; the Y profile's values cut to "
                "whole numbers took 100 % of the flux (profile values in percent keep it, and "
                "so do equal-flux rays, lumiva-gen --equal-flux)\n"},
        {"100.5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        write("y.ang", std::string("0 90 \r\n\r\n") + c.y + " " + c.y + " \r\n");
        const Result r = gen(
            "-o w.dat -n 2000 --seed 1 -q --type user --angular-y y.ang --angular-x flat.ang "
            "--nax 0.9 --nay 0.9",
            "LC_ALL=C");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.warning);
    }
    // Equal-flux rays interpolate the profiles exactly: nothing to warn of.
    const Result exact = gen(
        "-o w.dat -n 2000 --seed 1 -q --type user --angular-y y.ang --angular-x flat.ang --nax "
        "0.9 --nay 0.9 --equal-flux",
        "LC_ALL=C");
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.err, "");
}

}  // namespace
}  // namespace lumiva

namespace lumiva {
namespace {

// A TM-25 set's data reference is a lumiva-gen command line: read back, it names the same
// source, seed and count, for every choice of every option it writes.
TEST(RunDescription, ReadsBackAsTheSameSource) {
    const std::vector<std::vector<std::string>> runs = {
        {"--type", "lambertian", "--shape", "elliptical", "--na-limits", "rectangle"},
        {"--type", "uniform", "--x-size", "0.25", "--y-size", "1.5", "--extent", "90"},
        {"--type", "gaussian", "--gx", "12.5", "--gy", "30", "--sgx", "2", "--sgy", "0.5",
         "--nax", "0.5", "--nay", "0.25", "--equal-flux"},
        {"--type", "lambertian", "--smooth", "spatial", "--seed", "77", "-n", "1234"},
    };
    for (const std::vector<std::string>& run : runs) {
        std::vector<std::string> args = {"-o", "x.tm25", "--format", "tm25"};
        args.insert(args.end(), run.begin(), run.end());
        const CliRequest first = parseCommandLine(args, '.', 5);
        ASSERT_TRUE(first.tm25);
        const std::string& reference = first.tm25->texts[kTm25DataReference];
        std::istringstream words(reference);
        std::string word;
        words >> word;
        EXPECT_EQ(word, "lumiva-gen") << reference;
        std::vector<std::string> again = {"-o", "x.tm25", "--format", "tm25"};
        while (words >> word) again.push_back(word);
        const CliRequest second = parseCommandLine(again, '.', 9);
        const RunEntries &a = first.entries, &b = second.entries;
        EXPECT_EQ(b.angularType, a.angularType) << reference;
        EXPECT_EQ(b.shape, a.shape) << reference;
        EXPECT_EQ(b.naLimits, a.naLimits) << reference;
        EXPECT_EQ(b.symmetry, a.symmetry) << reference;
        EXPECT_EQ(b.xSize, a.xSize) << reference;
        EXPECT_EQ(b.ySize, a.ySize) << reference;
        EXPECT_EQ(b.naX, a.naX) << reference;
        EXPECT_EQ(b.naY, a.naY) << reference;
        EXPECT_EQ(b.extentDegrees, a.extentDegrees) << reference;
        EXPECT_EQ(b.gxDegrees, a.gxDegrees) << reference;
        EXPECT_EQ(b.sgy, a.sgy) << reference;
        EXPECT_EQ(b.angularSmoothing, a.angularSmoothing) << reference;
        EXPECT_EQ(b.spatialSmoothing, a.spatialSmoothing) << reference;
        EXPECT_EQ(b.rayCount, a.rayCount) << reference;
        EXPECT_EQ(b.seed, a.seed) << reference;
        EXPECT_EQ(second.equalFlux, first.equalFlux) << reference;
        EXPECT_EQ(second.tm25->texts[kTm25DataReference], reference);
    }
}

}  // namespace
}  // namespace lumiva
