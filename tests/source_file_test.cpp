// Source files of several components: the TOML layout read back, each component's source
// as lumiva-gen's flags would make it, and every bad file refused at its place.

#include "settings/source_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "cli/command_line.h"
#include "cli/source_file_options.h"
#include "cli/source_options.h"
#include "cli/spatial_options.h"
#include "distributions/photometric.h"
#include "generation/ray_run.h"
#include "spectra/light_source_power.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr double kDegree = 3.141592653589793 / 180;

// A profile written by hand, in the window's .ang layout: angles, a title, percentages.
const char kProfile[] = "0 30 60 90\r\nhand-written profile\r\n100 80 40 0\r\n";

class SourceFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder of its own, so files a test writes (bad.toml, emitter.toml,
    // w.toml) never outlive it or leak into another test.
    void SetUp() override { dir_ = test::freshTestFolder(); }
    // remove_all deletes the whole tree, including nested folders such as led/profiles that write
    // creates.
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path as a string, which the tests pass to the reader and also splice into
    // the messages they expect, since failures quote the file by that path.
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path file = dir_ / name;
        // Needed for nested names such as "led/profiles/y.ang"; an existing folder is left as it
        // is, so repeated writes to one name simply overwrite the file.
        fs::create_directories(file.parent_path());
        test::writeFile(file, text);
        return file.string();
    }
    // Gives the text of the Failure the reader throws, or "no failure" when it reads the file, so
    // a case that is wrongly accepted shows up as a mismatch against that text. Only Failure is
    // caught; any other exception escapes and fails the test. `guarded` is passed through as the
    // reader's third argument; the test below it uses the file's own path there.
    static std::string located(const std::string& path, const std::string& guarded = {}) {
        try {
            readSourceComponents(path, '.', guarded);
        } catch (const Failure& failure) {
            return failure.located();
        }
        return "no failure";
    }

    // Set in SetUp; every path the fixture writes lies under it.
    fs::path dir_;
};

// Two components read from another working folder: their relative paths are found beside
// the file, and each key means what its flag means.
const char kTwoComponents[] = R"([[component]]
name = "die"
share = 1
[component.emitter]
shape = "elliptical"
x-size = 0.5
y-size = 0.25
x-offset = -1.5
[component.angular]
type = "user"
angular-y = "profiles/y.ang"
angular-x = "profiles/x.ang"
nax = 0.5
nay = 0.5
[component.spectrum]
file = "spectra/blue.csv"

[[component]]
name = "phosphor"
share = 3
[component.emitter]
shape = "rectangular"
x-size = 1
y-size = 2.0
y-offset = 0.75
[component.angular]
type = "gaussian"
gx = 50
gy = 30.5
[component.spectrum]
name = "led-b3"
)";

// The working folder is moved to a sibling folder before reading and restored afterwards, so the
// relative paths in the file can only resolve if the reader takes them from the file's folder,
// led/.
TEST_F(SourceFileTest, TwoComponentsReadBackWithTheirOwnSourcesBesideTheFile) {
    const std::string path = write("led/white.toml", kTwoComponents);
    write("led/profiles/y.ang", kProfile);
    write("led/profiles/x.ang", kProfile);
    write("led/spectra/blue.csv", "# wavelength nm, relative power\n440, 0\n450, 1\n460, 0\n");
    const fs::path previous = fs::current_path();
    fs::create_directories(dir_ / "elsewhere");
    fs::current_path(dir_ / "elsewhere");
    const SourceFileComponents read = readSourceComponents(path, '.');
    fs::current_path(previous);
    ASSERT_EQ(read.components.size(), 2u);
    const SourceComponent& die = read.components[0];
    const SourceComponent& phosphor = read.components[1];
    EXPECT_EQ(die.name, "die");
    EXPECT_EQ(phosphor.name, "phosphor");
    // Shares are normalised by their sum: 1 and 3 add to 4, giving 1/4 = 0.25 and 3/4 = 0.75.
    EXPECT_DOUBLE_EQ(die.share, 0.25);
    EXPECT_DOUBLE_EQ(phosphor.share, 0.75);
    EXPECT_EQ(die.xOffset, -1.5);
    // An offset the file leaves out reads as 0, as the die's y and the phosphor's x show.
    EXPECT_EQ(die.yOffset, 0);
    EXPECT_EQ(phosphor.xOffset, 0);
    EXPECT_EQ(phosphor.yOffset, 0.75);

    const SourceModel& a = *die.source;
    EXPECT_EQ(a.shape, Shape::Elliptical);
    EXPECT_EQ(a.xSize, 0.5);
    EXPECT_EQ(a.ySize, 0.25);
    EXPECT_EQ(a.angularType, AngularType::UserDefined);
    // nax is a numerical aperture, stored as its angle: asin(0.5) is 30° in radians.
    EXPECT_NEAR(a.ax, std::asin(0.5), 1e-12);
    // Resolved paths are the file's folder joined with a '/' and the text written in the file.
    const std::string folder = (dir_ / "led").string() + "/";
    EXPECT_EQ(a.distributionFiles[kAngularY], folder + "profiles/y.ang");
    EXPECT_EQ(a.distributionFiles[kAngularX], folder + "profiles/x.ang");
    ASSERT_TRUE(a.spectrum);
    // The CSV's leading '#' line is skipped, and its three data lines give the wavelengths in
    // order.
    EXPECT_EQ(a.spectrum->nanometres, (std::vector<double>{440, 450, 460}));

    const SourceModel& b = *phosphor.source;
    EXPECT_EQ(b.shape, Shape::Rectangular);
    EXPECT_EQ(b.xSize, 1);
    // "2.0" in the file reads as the number 2.
    EXPECT_EQ(b.ySize, 2);
    EXPECT_EQ(b.angularType, AngularType::Gaussian);
    // Gaussian widths are written in degrees and held in radians: 50 becomes 50 · π/180.
    EXPECT_NEAR(b.gx, 50 * kDegree, 1e-12);
    EXPECT_NEAR(b.gy, 30.5 * kDegree, 1e-12);
    // A Gaussian component has no profile files, so that slot stays empty.
    EXPECT_FALSE(b.distributionFiles[kAngularY]);
    ASSERT_TRUE(b.spectrum);
    // The lower-case "led-b3" in the file finds the same spectrum as "LED-B3", so the name lookup
    // ignores case.
    EXPECT_EQ(b.spectrum->power, namedSpectrum("LED-B3").power);
    EXPECT_TRUE(read.warnings.empty());
}

// The plain description: each key as its flag's text, at the line and column of its value.
TEST_F(SourceFileTest, TheDescriptionKeepsEachValueAsItsFlagsTextAndPlace) {
    // The path argument only prefixes file values with its folder, giving "led/profiles/y.ang";
    // nothing is read from disk here.
    const SourceFileDescription d = parseSourceText(kTwoComponents, "led/white.toml");
    ASSERT_EQ(d.components.size(), 2u);
    const SourceFileComponent& die = d.components[0];
    EXPECT_EQ(die.line, 1u);
    EXPECT_EQ(d.components[1].line, 18u);
    const struct {
        const char* option;
        const char* value;
        std::size_t line, column;
    } expected[] = {
        {"shape", "elliptical", 5, 9},
        {"x-size", "0.5", 6, 10},
        {"y-size", "0.25", 7, 10},
        {"type", "user", 10, 8},
        {"angular-y", "led/profiles/y.ang", 11, 13},
        {"angular-x", "led/profiles/x.ang", 12, 13},
        {"nax", "0.5", 13, 7},
        {"nay", "0.5", 14, 7},
    };
    ASSERT_EQ(die.settings.size(), std::size(expected));
    for (std::size_t i = 0; i < die.settings.size(); ++i) {
        const SourceSetting& s = die.settings[i];
        EXPECT_EQ(s.option, expected[i].option) << i;
        EXPECT_EQ(s.value, expected[i].value) << i;
        EXPECT_EQ(s.line, expected[i].line) << s.option;
        EXPECT_EQ(s.column, expected[i].column) << s.option;
    }
    ASSERT_TRUE(die.spectrum);
    EXPECT_EQ(die.spectrum->kind, SpectrumKind::File);
    EXPECT_EQ(die.spectrum->text, "led/spectra/blue.csv");
    EXPECT_EQ(die.spectrum->line, 16u);
    ASSERT_TRUE(d.components[1].spectrum);
    // The phosphor's `name = "led-b3"` makes a Name spectrum, where the die's `file` key made a
    // File one.
    EXPECT_EQ(d.components[1].spectrum->kind, SpectrumKind::Name);
    // "2.0" as a flag would be written: the number, not TOML's spelling of it.
    EXPECT_EQ(d.components[1].settings[2].value, "2");
}

// Every key the file takes is one of lumiva-gen's source options or spatial options: the
// file cannot offer a key its parser would not know.
TEST(SourceFileKeys, EachIsASourceOptionOfLumivaGen) {
    // Every key the file accepts is passed to a lumiva-gen parser as `--key=1`; the parser must
    // neither throw nor fail to record the flag as given. The value 1 only has to parse, not make
    // sense for the key.
    for (const std::string& name : sourceSettingNames()) {
        CommandLine line("lumiva-gen", "");
        addSourceOptions(line);
        addSpatialOptions(line, true);
        EXPECT_NO_THROW(line.parse({"--" + name + "=1"})) << name;
        EXPECT_TRUE(line.given(name)) << name;
    }
}

// A component's first seven lines, to its emitter's end, which the cases end as they need.
std::string componentHead(const std::string& name) {
    return "[[component]]\nname = \"" + name +
           "\"\nshare = 1\n[component.emitter]\n"
           "shape = \"rectangular\"\nx-size = 1\ny-size = 1\n";
}
const std::string kHead = componentHead("die");
const char kGaussian[] = "[component.angular]\ntype = \"gaussian\"\n";  // lines 8 and 9

// `count` Lambertian components of nine lines each.
std::string components(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += componentHead("chip " + std::to_string(i + 1)) +
                "[component.angular]\ntype = \"lambertian\"\n";
    return text;
}

TEST_F(SourceFileTest, EveryBadFileIsRefusedAtItsPlace) {
    write("bad.csv", "# wavelength nm, relative power\n440, 0\n450, x\n");
    const std::string& head = kHead;
    const std::string gaussian = head + kGaussian;
    // From line 11 when it follows `gaussian`, line 13 after a spectrum.
    const auto second = [](const std::string& name) {
        // The leading "\n" is a blank line, which pushes the second header one line past the end
        // of the text before it.
        return "\n" + componentHead(name) + "[component.angular]\ntype = \"lambertian\"\n";
    };
    // The cases read one another's files in turn: each overwrites bad.toml, and bad.csv stays in
    // place for the spectrum case.
    const struct {
        const char* name;
        std::string text;
        std::string message;  // after "'<file>'"
    } cases[] = {
        {"unknown angular key", gaussian + "wide = 5\n",
         ", line 10, column 1: unknown key 'wide' in [component.angular]"},
        // A typo of a known key is named, as a typo of an option is.
        {"typo of an angular key", gaussian + "gxx = 5\n",
         ", line 10, column 1: unknown key 'gxx' in [component.angular]; did you mean 'gx'?"},
        {"typo of an emitter key",
         "[[component]]\nname = \"a\"\nshare = 1\n[component.emitter]\nx-siz = 1\n",
         ", line 5, column 1: unknown key 'x-siz' in [component.emitter]; did you mean 'x-size'?"},
        {"typo of the component table", "[[componet]]\nname = \"a\"\n",
         ", line 1, column 3: unknown key 'componet'; did you mean 'component'?"},
        {"decimal comma",
         "[[component]]\nname = \"a\"\nshare = 1\n[component.emitter]\n"
         "x-size = 0,5\n",
         ", line 5, column 11: '0,5': write numbers with a decimal point on the command line and "
         "in source files (the window and lumiva.cfg use your region's separator)"},
        {"unknown table", gaussian + "[lamp]\nwatts = 1\n",
         ", line 10, column 2: unknown key 'lamp': a source file holds [[component]] tables"},
        {"unknown component key", "[[component]]\nname = \"a\"\nshare = 1\ncolour = 2\n",
         ", line 4, column 1: unknown key 'colour' in [[component]]"},
        {"no name", "[[component]]\nshare = 1\n",
         ", line 1, column 1: missing key 'name' in [[component]]"},
        {"no share", "[[component]]\nname = \"a\"\n",
         ", line 1, column 1: missing key 'share' in [[component]]"},
        {"share 0", "[[component]]\nname = \"a\"\nshare = 0\n",
         ", line 3, column 9: 'share' must be a finite number above 0, not '0'"},
        {"share negative", "[[component]]\nname = \"a\"\nshare = -0.5\n",
         ", line 3, column 9: 'share' must be a finite number above 0, not '-0.5'"},
        {"share not a number", "[[component]]\nname = \"a\"\nshare = nan\n",
         ", line 3, column 9: 'share' must be a finite number above 0, not 'nan'"},
        {"share a string", "[[component]]\nname = \"a\"\nshare = \"half\"\n",
         ", line 3, column 9: 'share' must be a number, not a string"},
        {"width a string", gaussian + "gx = \"wide\"\n",
         ", line 10, column 6: 'gx' in [component.angular] must be a number, not a string"},
        {"shape a number",
         "[[component]]\nname = \"a\"\nshare = 1\n[component.emitter]\nshape = 1\n",
         ", line 5, column 9: 'shape' in [component.emitter] must be a string, not an integer"},
        {"emitter not a table", "[[component]]\nname = \"a\"\nshare = 1\nemitter = 1\n",
         ", line 4, column 11: 'emitter' must be a table ([component.emitter]), not an integer"},
        {"no emitter", "[[component]]\nname = \"a\"\nshare = 1\n",
         ", line 1, column 1: missing table [component.emitter]"},
        {"an emitter of dotted keys without its sizes",
         "[[component]]\nname = \"a\"\nshare = 1\nemitter.shape = \"rectangular\"\n",
         ", line 4, column 1: missing key 'x-size' in [component.emitter]"},
        {"no type", head + "[component.angular]\ngx = 5\n",
         ", line 8, column 1: missing key 'type' in [component.angular]"},
        {"two spectrum kinds",
         gaussian + "[component.spectrum]\nname = \"LED-B3\"\nwavelength = 450\n",
         ", line 12, column 1: both 'name' and 'wavelength' in [component.spectrum]: give one"},
        {"empty spectrum", gaussian + "[component.spectrum]\n",
         ", line 10, column 1: [component.spectrum] needs one of 'file', 'name', 'wavelength'"},
        {"a spectrum for one component only",
         gaussian + "[component.spectrum]\nwavelength = 450\n" + second("other"),
         ", line 13: component 'other' has no [component.spectrum], the one at line 1 has "
         "one: give every component a spectrum, or none"},
        {"duplicate name", gaussian + second("die"),
         ", line 11: the name 'die' is given to two components (the first at line 1)"},
        {"empty file", "", ": no [[component]]: a source file lists one or more"},
        {"only a comment", "# nothing here\n",
         ": no [[component]]: a source file lists one or more"},
        {"component not an array", "[component]\nname = \"a\"\n",
         ", line 1, column 1: 'component' must be an array of tables ([[component]]), not a table"},
        {"syntax error", "[[component]]\nname = \"die\nshare = 1\n",
         ", line 2, column 12: Error while parsing string"},
        {"width out of range", gaussian + "gx = 0\n",
         ", line 10, column 6: --gx: '0' is not a number from 1 to 1000"},
        {"a negative aperture", gaussian + "nax = -0.5\n",
         ", line 10, column 7: --nax: '-0.5' is not a number from 0 to 1"},
        {"an empty file name", head + "[component.angular]\ntype = \"user\"\nangular-y = \"\"\n",
         ", line 10, column 13: --angular-y needs a file, not an empty name"},
        {"a choice not known", head + "[component.angular]\ntype = \"conic\"\n",
         ", line 9, column 8: --type: 'conic' is not one of lambertian, uniform, user, gaussian"},
        {"user without its files", head + "[component.angular]\ntype = \"user\"\n",
         ", line 9, column 8: --type user needs both --angular-y and --angular-x"},
        {"an angular file that cannot be read",
         head + "[component.angular]\ntype = \"user\"\nangular-y = \"missing.ang\"\n"
                "angular-x = \"missing.ang\"\n",
         ", line 10, column 13: Cannot open file '" + (dir_ / "missing.ang").string() + "'"},
        {"a spectrum file that cannot be read",
         gaussian + "[component.spectrum]\nfile = \"missing.csv\"\n",
         ", line 11, column 8: Cannot open file '" + (dir_ / "missing.csv").string() + "'"},
        {"a spectrum file with a bad line", gaussian + "[component.spectrum]\nfile = \"bad.csv\"\n",
         ", line 11, column 8: '" + (dir_ / "bad.csv").string() +
             "', line 3: the power 'x' is not a number"},
        {"an unknown spectrum name", gaussian + "[component.spectrum]\nname = \"LED-Z9\"\n",
         ", line 11, column 8: 'LED-Z9' is no spectrum name"},
        {"a wavelength out of range", gaussian + "[component.spectrum]\nwavelength = 100\n",
         ", line 11, column 14: wavelength 100 nm is outside 200 ... 3000 nm"},
        {"a spatial width of 0", head + "spatial = \"gaussian\"\nspatial-gx = 0\n" + kGaussian,
         ", line 9, column 14: --spatial-gx: the width must be above 0 mm, not '0'"},
        {"a spatial law not known", head + "spatial = \"ring\"\n" + kGaussian,
         ", line 8, column 11: --spatial: 'ring' is not one of uniform, gaussian, user"},
        {"a user emitter without its files", head + "spatial = \"user\"\n" + kGaussian,
         ", line 8, column 11: --spatial user needs both --spatial-y and --spatial-x"},
        {"more components than a run takes", components(65),
         ", line 577, column 1: more than 64 components: a source file lists at most 64"},
    };
    // The check looks for a substring, but it is anchored on the quoted path, so the location and
    // wording after the path must match exactly.
    for (const auto& c : cases) {
        const std::string path = write("bad.toml", c.text);
        EXPECT_THAT(located(path), HasSubstr("'" + path + "'" + c.message)) << c.name;
    }
    // The limit is inclusive: 64 components are read through readSourceFile, while 65 are refused
    // above.
    EXPECT_EQ(readSourceFile(write("most.toml", components(64))).components.size(), 64u);
}

// A component's coordinates are half its size plus its offset, which the run's format
// must hold: sizes up to 1e38 mm and offsets as far either way where it holds
// single-precision numbers, 1e300 mm in the text formats; the key is named at its place.
TEST_F(SourceFileTest, SizesAndOffsetsAreHeldToTheFormatsNumbers) {
    const auto emitter = [](const std::string& keys) {
        return "[[component]]\nname = \"die\"\nshare = 1\n[component.emitter]\n"
               "shape = \"elliptical\"\n" +
               keys + kGaussian;
    };
    // This suffix is appended to the TM-25 cases; the Zemax binary case spells out its own format
    // name in full.
    const std::string single = ": TM-25 holds single-precision numbers (3.4e+38)";
    // Single-precision formats (TM-25, Zemax binary) take sizes up to 1e38 and offsets from −1e38
    // to 1e38, while the text formats (TracePro, Zemax) allow ±1e300. Values are echoed in their
    // reformatted spelling, so 1e39 appears as '1e+39'. A size is refused under its flag's name
    // (--y-size), while an offset is refused under its key and table name.
    const struct {
        const char* name;
        std::string keys;  // lines 6 on
        OutputFormat format;
        std::string message;  // after "'<file>'"; empty: read
    } cases[] = {
        {"an x offset beyond single precision", "x-size = 1\ny-size = 1\nx-offset = 1e39\n",
         OutputFormat::Tm25,
         ", line 8, column 12: 'x-offset' in [component.emitter]: '1e+39' is not a number from "
         "-1e+38 to 1e+38" +
             single},
        {"a negative y offset beyond single precision",
         "x-size = 1\ny-size = 1\ny-offset = -2e38\n", OutputFormat::ZemaxBinary,
         ", line 8, column 12: 'y-offset' in [component.emitter]: '-2e+38' is not a number "
         "from -1e+38 to 1e+38: Zemax binary holds single-precision numbers (3.4e+38)"},
        {"a size beyond single precision", "x-size = 1\ny-size = 1.5e38\n", OutputFormat::Tm25,
         ", line 7, column 10: --y-size: '1.5e+38' is not a number from 0 to 1e+38" + single},
        {"an offset beyond the text formats' range", "x-size = 1\ny-size = 1\nx-offset = 1e301\n",
         OutputFormat::TracePro,
         ", line 8, column 12: 'x-offset' in [component.emitter]: '1e+301' is not a number from "
         "-1e+300 to 1e+300"},
        {"the largest of single precision",
         "x-size = 1e38\ny-size = 1e38\nx-offset = -1e38\n"
         "y-offset = 1e38\n",
         OutputFormat::Tm25, ""},
        {"an offset that a text format writes", "x-size = 1e300\ny-size = 1\nx-offset = 1e300\n",
         OutputFormat::Zemax, ""},
    };
    // Each case rewrites emitter.toml and reads it for its own format. The guard argument is left
    // empty, and an accepted file leaves `message` as "read".
    for (const auto& c : cases) {
        const std::string path = write("emitter.toml", emitter(c.keys));
        std::string message = "read";
        try {
            readSourceComponents(path, '.', {}, c.format);
        } catch (const Failure& failure) {
            message = failure.located();
        }
        EXPECT_EQ(message, c.message.empty() ? "read" : "'" + path + "'" + c.message) << c.name;
    }
}

// A warning of the flags' parser names the file, the component's line and its name.
TEST_F(SourceFileTest, WarningsNameTheFileTheLineAndTheComponent) {
    const std::string path = write("w.toml", kHead +
                                                 "[component.angular]\ntype = \"lambertian\"\n"
                                                 "gx = 20\n");
    const SourceFileComponents read = readSourceComponents(path, '.');
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0],
              "'" + path + "', line 1: component 'die': --gx is ignored by --type lambertian");
}

// A photometric file's profiles are read once, into the tables the run takes: they are the
// file's own, and the run needs the file no more.
TEST_F(SourceFileTest, APhotometricFilesProfilesAreReadOnce) {
    // The example IES file is copied into the test folder so that it can be deleted later without
    // touching the examples. Its profiles are also read directly here, as the reference for the
    // tables the source file yields.
    fs::copy_file(std::string(LUMIVA_TEST_DATA) + "/../../examples/led.ies", dir_ / "led.ies");
    const PhotometricProfiles profiles = readPhotometricFile((dir_ / "led.ies").string());
    const std::string path = write("w.toml", kHead +
                                                 "[component.angular]\ntype = \"user\"\n"
                                                 "angular-ies = \"led.ies\"\n");
    const SourceFileComponents read = readSourceComponents(path, '.');
    const SourceModel& p = *read.components[0].source;
    // Profiles taken from a photometric file are read as Linear.
    EXPECT_EQ(p.profileReading, ProfileReading::Linear);
    ASSERT_TRUE(p.distributions[kAngularY] && p.distributions[kAngularX]);
    EXPECT_EQ(p.distributions[kAngularY]->abscissae, profiles.y.abscissae);
    EXPECT_EQ(p.distributions[kAngularY]->ordinates, profiles.y.ordinates);
    EXPECT_EQ(p.distributions[kAngularX]->ordinates, profiles.x.ordinates);
    // The resolved path is still recorded, even though the tables already hold the data.
    EXPECT_EQ(p.distributionFiles[kAngularY], (dir_ / "led.ies").string());
    // With the file gone, the 100-ray TracePro run below can only succeed on the tables read in
    // earlier, which shows the run does not open the file again.
    fs::remove(dir_ / "led.ies");
    RunParameters run;
    run.rayCount = 100;
    run.outputPath = (dir_ / "ray.txt").string();
    run.format = OutputFormat::TracePro;
    run.components = read.components;
    EXPECT_NO_THROW(generateRaySet(run));
}

// When the guarded path is the source file itself, the reader refuses it. This message has no line
// or column, and is compared in full rather than as a substring.
TEST_F(SourceFileTest, TheRaySetMayNotBeTheSourceFile) {
    const std::string path = write("w.toml", kHead + kGaussian);
    EXPECT_EQ(located(path, path),
              "The ray set '" + path + "' is the same file as '" + path + "', which the run reads");
}

// The example of the sample folder: a blue die and its phosphor, their spectra peaking
// where they were made to, and at half their peak half their width away.
TEST(SourceFileExample, TheWhiteLedParses) {
    // The sample folder is found two levels above the test data folder.
    const std::string examples = std::string(LUMIVA_TEST_DATA) + "/../../examples";
    const SourceFileComponents read = readSourceComponents(examples + "/white-led.toml", '.');
    ASSERT_EQ(read.components.size(), 2u);
    EXPECT_TRUE(read.warnings.empty());
    const struct {
        const char* name;
        double share;
        AngularType type;
        double peakNm, halfWidthNm;
    } expected[] = {{"blue die", 0.3, AngularType::Gaussian, 450, 10},
                    {"yellow phosphor", 0.7, AngularType::Lambertian, 570, 55}};
    for (std::size_t i = 0; i < 2; ++i) {
        const SourceComponent& c = read.components[i];
        const SourceModel& p = *c.source;
        EXPECT_EQ(c.name, expected[i].name);
        // The example's shares must already be normalised, matching 0.3 and 0.7 to within 1e-15.
        EXPECT_NEAR(c.share, expected[i].share, 1e-15);
        EXPECT_EQ(p.angularType, expected[i].type);
        EXPECT_EQ(p.shape, Shape::Rectangular);
        EXPECT_EQ(p.xSize, 1);
        EXPECT_EQ(p.ySize, 1);
        ASSERT_TRUE(p.spectrum);
        // max_element gives the first highest sample; its index in the power list picks the
        // matching wavelength.
        const auto peak = std::max_element(p.spectrum->power.begin(), p.spectrum->power.end());
        const std::vector<double>& nm = p.spectrum->nanometres;
        EXPECT_EQ(nm[peak - p.spectrum->power.begin()], expected[i].peakNm);
        // std::find matches exactly, so the spectrum must have samples at peak ± half-width, for
        // example 440 and 460 nm for the die, and the power there must be 0.5 of the peak.
        for (const double side : {-1, 1}) {
            const double at = expected[i].peakNm + side * expected[i].halfWidthNm;
            const auto point = std::find(nm.begin(), nm.end(), at);
            ASSERT_NE(point, nm.end()) << at;
            EXPECT_NEAR(p.spectrum->power[point - nm.begin()], 0.5, 1e-3) << at;
        }
    }
    // Narrower than Lambertian: a Gaussian of 50 degrees on both axes.
    EXPECT_NEAR(read.components[0].source->gx, 50 * kDegree, 1e-12);
    // Both widths are 50° in radians, so the die's Gaussian is the same width on each axis.
    EXPECT_NEAR(read.components[0].source->gy, 50 * kDegree, 1e-12);
}

}  // namespace
}  // namespace lumiva
