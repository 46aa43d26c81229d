#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/failure.h"
#include "distributions/analytic_parameters.h"
#include "distributions/photometric.h"
#include "distributions/preview.h"
#include "settings/angular_files.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"
#include "settings/run_entries.h"
#include "settings/run_estimates.h"
#include "settings/sample_folder.h"
#include "distributions/distribution_file.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

class ConfigurationFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::freshTestFolder(); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string writeConfig(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        write("lumiva.cfg", text);
        return path("lumiva.cfg");
    }
    static std::vector<std::string> goodConfig() {
        return {"tp.txt", "zx.dat", "a.ang", "b.ang", "2000000000", "1",   "x",     "x", "400",
                "x",      "5",      "x",     "-",     "0,25",       "0,5", "s.spa", ""};
    }

    fs::path dir_;
};

TEST_F(ConfigurationFile, LinesApplyToTheEntriesAsAtStartUpWithClamping) {
    RunEntries e;
    applyConfigurationFile(writeConfig(goodConfig()), e, ',');
    RunEntries expected;
    expected.traceProPath = "tp.txt";
    expected.zemaxPath = "zx.dat";
    expected.distributionFiles = {"a.ang", "b.ang", "s.spa", std::nullopt};  // empty: no file
    expected.rayCount = 1000000000;
    expected.extentDegrees = 360;
    expected.naX = 1;  // 5 is kept at 1
    expected.naY = 0;  // a lone "-" becomes 0
    expected.xSize = 0.25;
    expected.ySize = 0.5;
    expected.configurationFile = path("lumiva.cfg");
    EXPECT_EQ(e, expected);

    // Extent below its range; an aperture just above 1 passes its single-precision check
    // as the window's edit lets it pass, and the run takes it as 1.
    std::vector<std::string> lines = goodConfig();
    lines[8] = "-5";
    lines[10] = "1,00000001";
    applyConfigurationFile(writeConfig(lines), e, ',');
    EXPECT_EQ(e.extentDegrees, 0);
    EXPECT_EQ(e.naX, 1.00000001);
    EXPECT_EQ(toRunParameters(e).ax, std::asin(1.0));
}

TEST_F(ConfigurationFile, AMalformedFileIsAnErrorNamingItsLine) {
    const std::string cfg = "'" + path("lumiva.cfg") + "'";  // as the batch form names it
    struct Case {
        std::size_t line;  // 0: cut the file to 10 lines
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {0, "", cfg + ", line 11: the file ends before this line (a configuration has 17)"},
        {5, "250 ", cfg + ", line 5: '250 ' is not a valid integer value"},
        {6, "2147483648", cfg + ", line 6: '2147483648' is not a valid integer value"},
        {9, "", cfg + ", line 9: '' is not a valid integer value"},
        {11, "", cfg + ", line 11: the aperture is empty"},
        {13, "0.5", cfg + ", line 13: '0.5' is not a valid floating point value"},
        {14, "wide", cfg + ", line 14: 'wide' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = goodConfig();
        if (c.line == 0)
            lines.resize(10);
        else
            lines[c.line - 1] = c.text;
        RunEntries e;
        try {
            applyConfigurationFile(writeConfig(lines), e, ',');
            ADD_FAILURE() << "no failure for line " << c.line;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.located(), c.message);
        }
    }
    RunEntries e;
    try {
        applyConfigurationFile(path("none.cfg"), e, '.');
        ADD_FAILURE() << "no failure for a missing file";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.located(),
                  "Cannot open file '" + path("none.cfg") + "': No such file or directory");
    }
}

// What the run receives from the entries, against the plain formulas.
TEST(RunEntriesConversion, GivesRadiansLimitsAndThePathOfTheFormat) {
    RunEntries e;
    e.naX = 0.5;
    e.naY = std::sqrt(3.0) / 2;
    e.gxDegrees = 90;
    e.gyDegrees = 30;
    e.extentDegrees = 180;
    e.format = OutputFormat::TracePro;
    e.traceProPath = "t.txt";
    RunParameters p = toRunParameters(e);
    EXPECT_NEAR(p.ax, kPi / 6, 1e-15);
    EXPECT_NEAR(p.ay, kPi / 3, 1e-15);
    EXPECT_EQ(p.thetaMax, p.ay);  // the larger of the two under ellipse limits
    EXPECT_NEAR(p.gx, kPi / 2, 1e-15);
    EXPECT_NEAR(p.gy, kPi / 6, 1e-15);
    EXPECT_NEAR(p.extent, kPi, 1e-15);
    EXPECT_EQ(p.outputPath, "t.txt");
    e.naLimits = NaLimits::Rectangle;
    e.format = OutputFormat::Zemax;
    p = toRunParameters(e);
    EXPECT_NEAR(p.thetaMax, std::hypot(kPi / 6, kPi / 3), 1e-15);
    EXPECT_EQ(p.outputPath, kStartZemaxPath);
    e.naX = e.naY = 0;
    p = toRunParameters(e);
    EXPECT_EQ(p.thetaMax, 0);
}

TEST(RunEstimates, FollowTheNumberOfRays) {
    struct Case {
        std::int32_t rays;
        long long megabytes, minutes, seconds;
    };
    // 94 bytes and 0.1 microseconds a ray; 100000 rays: 94e-6 is not exact in binary, and
    // 9.4 MB falls just below 9.4, which is cut to 9 all the same.
    const Case cases[] = {{30000, 2, 0, 0},           {1000000, 94, 0, 0},
                          {20000000, 1880, 0, 2},     {1, 0, 0, 0},
                          {100000, 9, 0, 0},          {600000000, 56400, 1, 0},
                          {1000000000, 94000, 1, 40}, {10638298, 1000, 0, 1}};
    for (const Case& c : cases) {
        const RunEstimate e = estimateRun(c.rays);
        EXPECT_EQ(e.megabytes, c.megabytes) << c.rays;
        EXPECT_EQ(e.minutes, c.minutes) << c.rays;
        EXPECT_EQ(e.seconds, c.seconds) << c.rays;
    }
}

TEST(ApertureEstimate, IsTheSineOfTheLastAngleBeforeTheEmissionEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> angles, values;
        float expected;
    };
    const Case cases[] = {
        {"falls to 0 at 90",
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
         {100, 98, 94, 87, 77, 64, 50, 34, 17, 0},
         static_cast<float>(0.984807753012208)},
        {"never falls: the next-to-last angle",
         {0, 30, 60, 90},
         {100, 50, 20, 10},
         static_cast<float>(std::sqrt(3.0) / 2)},
        {"falls at once", {0, 30, 60}, {100, 0.05, 50}, 0.0f},
        {"the first value is never tested", {0, 30, 60}, {0, 50, 0}, 0.5f},
        {"a value that is not a number ends it", {0, 30, 60}, {100, 50, nan}, 0.5f},
        {"fewer than two angles", {10}, {100}, kNoApertureEstimate},
        {"a negative angle", {-30, 0}, {100, 0}, -0.5f},
    };
    for (const Case& c : cases) {
        Distribution d;
        d.abscissae = c.angles;
        d.ordinates = c.values;
        EXPECT_NEAR(apertureEstimate(d), c.expected, 1e-7) << c.name;
    }
    EXPECT_EQ(apertureEstimateText(0.5f, ','), "0,500000");
    EXPECT_EQ(apertureEstimateText(kNoApertureEstimate, '.'), "5.000000");
}

// A photometric file's profile often stays lit up to 180° (light going up), where the
// window's rule takes the sine of an angle near 180° and turns a wide source into a pencil
// beam: such a profile gets the hemisphere. One whose emission ends before 90° keeps its
// sine. Both say which angle the estimate comes from; the window's rule is unchanged.
TEST(ApertureEstimate, OfAPhotometricProfileIsTheHemisphereWhenLitAt90DegreesOrBeyond) {
    const double degree = 3.141592653589793 / 180;
    struct Case {
        const char* name;
        std::vector<double> angles, values;
        float photometric;
        double photometricDegrees;
        double windowDegrees;  // the window's estimate is the sine of this angle
    };
    const Case cases[] = {
        // Never below 0.1: the window takes the next-to-last angle, near 180° a narrow beam.
        {"lit up to 180", {0, 45, 90, 135, 180}, {100, 60, 20, 5, 1}, 1, 180, 135},
        {"falls after 175", {0, 60, 90, 175, 180}, {100, 50, 1, 0.2, 0}, 1, 175, 175},
        {"lit exactly up to 90", {0, 45, 90, 135}, {100, 50, 0.1, 0}, 1, 90, 90},
        {"ends at 30", {0, 30, 60, 90}, {100, 40, 0.05, 0}, static_cast<float>(0.5), 30, 30},
        // Lit again at 90 after an end at 0: the emission ended first.
        {"ends at once", {0, 30, 60, 90}, {100, 0.05, 0, 50}, 0.0f, 0, 0},
        {"ends at 89", {0, 89, 90}, {100, 50, 0}, static_cast<float>(std::sin(89 * degree)), 89,
         89},
    };
    for (const Case& c : cases) {
        Distribution d;
        d.abscissae = c.angles;
        d.ordinates = c.values;
        const ApertureEstimate photometric = photometricEstimate(d);
        EXPECT_NEAR(photometric.aperture, c.photometric, 1e-7) << c.name;
        EXPECT_EQ(photometric.degrees, c.photometricDegrees) << c.name;
        const ApertureEstimate window = angularFileEstimate(d);
        EXPECT_EQ(window.degrees, c.windowDegrees) << c.name;
        EXPECT_EQ(window.aperture, static_cast<float>(std::sin(c.windowDegrees * degree)))
            << c.name;
        EXPECT_EQ(window.aperture, apertureEstimate(d)) << c.name;
    }
    Distribution one;
    one.abscissae = {10};
    one.ordinates = {100};
    EXPECT_EQ(photometricEstimate(one).aperture, kNoApertureEstimate);
    EXPECT_TRUE(std::isnan(photometricEstimate(one).degrees));
}

TEST(WidthAperture, IsTheSineOf245WidthsCappedFrom366Degrees) {
    EXPECT_EQ(apertureTextOfWidth(1, '.'), "0.0427");      // sin 2.45° = 0.042748
    EXPECT_EQ(apertureTextOfWidth(10, ','), "0,4147");     // sin 24.5° = 0.414693
    EXPECT_EQ(apertureTextOfWidth(36.5f, '.'), "0.9999");  // sin 89.425° = 0.999950
    // The width is held in single precision and compared in double: a typed 36.6 lies
    // just below 36.6, and sin 89.67° = 0.999983 rounds up.
    EXPECT_EQ(apertureTextOfWidth(36.6f, '.'), "1.0000");
    EXPECT_EQ(apertureTextOfWidth(36.7f, '.'), kFullApertureText);
    EXPECT_EQ(apertureTextOfWidth(1000, '.'), kFullApertureText);
    EXPECT_EQ(apertureTextOfWidth(1000, ','), "0,9999");  // the cap reads back in a comma region
}

TEST_F(ConfigurationFile, PickingAnAngularFileEstimatesItsApertureOnlyForUserDefined) {
    write("a.ang", "0 30 60 90 \r\n\r\n100 80 40 0 \r\n");
    RunEntries e;
    pickAngularFile(e, kAngularX, path("a.ang"), '.');
    EXPECT_EQ(e.distributionFiles[kAngularX], path("a.ang"));
    EXPECT_EQ(e.naX, 0.866025);  // sin 60°, six decimals
    EXPECT_EQ(e.naY, 0);
    e.angularType = AngularType::Gaussian;
    e.naY = 0.3;
    pickAngularFile(e, kAngularY, path("a.ang"), '.');
    EXPECT_EQ(e.naY, 0.3);
    EXPECT_EQ(e.distributionFiles[kAngularY], path("a.ang"));
    e.angularType = AngularType::UserDefined;
    EXPECT_THROW(pickAngularFile(e, kAngularY, path("none.ang"), '.'), Failure);
}

// The file of a photometric file's profile is estimated by the photometric rule, any other
// by the window's: the same file lit up to 180° gives the hemisphere or the sine of 135°.
TEST_F(ConfigurationFile, PickingAPhotometricProfileEstimatesByItsOwnRule) {
    write("wide.ang", "0 45 90 135 180 \r\n\r\n100 60 20 5 1 \r\n");
    RunEntries e;
    const std::optional<ApertureEstimate> window =
        pickAngularFile(e, kAngularY, path("wide.ang"), '.');
    ASSERT_TRUE(window);
    EXPECT_EQ(window->degrees, 135);
    EXPECT_EQ(e.naY, 0.707107);  // sin 135°, six decimals
    e.profileReading = ProfileReading::Linear;
    const std::optional<ApertureEstimate> photometric =
        pickAngularFile(e, kAngularY, path("wide.ang"), '.');
    ASSERT_TRUE(photometric);
    EXPECT_EQ(photometric->degrees, 180);
    EXPECT_EQ(e.naY, 1);
    e.angularType = AngularType::Lambertian;
    EXPECT_FALSE(pickAngularFile(e, kAngularY, path("wide.ang"), '.'));
}

}  // namespace
}  // namespace lumiva

namespace lumiva {
namespace {

// The two profile files of a photometric file are one run's outputs: two names that lead to
// one file (q-x.ang -> q-y.ang -> y.ang) once gave both temporaries one name, and y.ang the
// X profile under a failure.
TEST(AngularFiles, TwoNamesThatLeadToOneFileAreRefusedAndNothingChanges) {
    test::WorkingFolder folder;
    const PhotometricProfiles profiles = parsePhotometricText(
        "IESNA:LM-63-2002\r\n[TEST] x\r\nTILT=NONE\r\n1 1000 1 4 1 1 2 0 0 0\r\n1 1 0\r\n"
        "0 30 60 90\r\n0\r\n1000 866 500 0\r\n",
        "led.ies");
    test::writeFile("y.ang", "previous");
    std::filesystem::create_symlink("y.ang", "q-y.ang");
    std::filesystem::create_symlink("q-y.ang", "q-x.ang");
    try {
        writeAngularFiles(profiles, "q", "led.ies", '.');
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(),
                     "'q-y.ang' and 'q-x.ang' lead to one file, which cannot hold both profiles");
    }
    EXPECT_EQ(test::slurp("y.ang"), "previous");
    EXPECT_TRUE(test::temporaryRaySets(".").empty());

    std::filesystem::remove("q-x.ang");
    writeAngularFiles(profiles, "q", "led.ies", '.');
    EXPECT_EQ(test::slurp("q-x.ang").substr(0, 12), "0 30 60 90 \r");
    EXPECT_EQ(test::slurp("y.ang").substr(0, 12), "0 30 60 90 \r");
    EXPECT_TRUE(std::filesystem::is_symlink("q-y.ang"));
}

}  // namespace
}  // namespace lumiva

namespace lumiva {
namespace {

// The sample folder for a comma region reads, with a comma, as the original reads with a
// point: the same entries, the same profiles; only the number lines changed.
TEST(SampleFolder, ForACommaRegionReadsAsTheOriginalWithAPoint) {
    test::WorkingFolder folder;
    const std::string examples = std::string(LUMIVA_TEST_DATA) + "/../../examples";
    copySampleFolder(examples, "comma", ',');
    copySampleFolder(examples, "point", '.');
    RunEntries withComma, withPoint;
    applyConfigurationFile("comma/lumiva.cfg", withComma, ',');
    applyConfigurationFile(examples + "/lumiva.cfg", withPoint, '.');
    withComma.configurationFile = withPoint.configurationFile;  // the paths differ, not what they gave
    EXPECT_EQ(withComma, withPoint);
    EXPECT_EQ(withComma.naX, 0.99);
    for (const char* name : {"lambertian.ang", "narrow.ang", "uniform.spa", "centred.spa"}) {
        SCOPED_TRACE(name);
        const Distribution comma = readDistributionFile("comma/" + std::string(name), ',', 999);
        const Distribution point = readDistributionFile(examples + "/" + name, '.', 999);
        EXPECT_EQ(comma.abscissae, point.abscissae);
        EXPECT_EQ(comma.ordinates, point.ordinates);
        EXPECT_EQ(test::slurp("point/" + std::string(name)), test::slurp(examples + "/" + name));
    }
    // Photometric files keep their format's point; comments keep theirs.
    EXPECT_EQ(test::slurp("comma/led.ies"), test::slurp(examples + "/led.ies"));
    EXPECT_EQ(sampleText("a.ang", "0 2.5 \r\nfrom v2.1 \r\n100 99.5 \r\n", ','),
              "0 2,5 \r\nfrom v2.1 \r\n100 99,5 \r\n");
}

}  // namespace
}  // namespace lumiva
