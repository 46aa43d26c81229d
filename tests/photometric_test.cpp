// Photometric files (IES LM-63 and EULUMDAT) to angular distribution files: the profiles of
// small hand-written files whose intensities follow known laws, the messages of malformed
// files, lumiva-ies on the command line, and lumiva-gen --angular-ies up to the ray set.

#include "distributions/photometric.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text_file.h"
#include "distributions/distribution_file.h"
#include "profile_integrals.h"
#include "settings/angular_files.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

constexpr double kDegree = 3.141592653589793 / 180;

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string joined(const std::vector<double>& values, const char* separator = " ") {
    std::string text;
    for (const double value : values) text += (text.empty() ? "" : separator) + numberText(value);
    return text;
}

std::vector<double> cosines(const std::vector<double>& angles, double scale) {
    std::vector<double> values;
    for (const double angle : angles) values.push_back(scale * std::cos(angle * kDegree));
    return values;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// An IES file in the layout of the standard: header, keyword lines, TILT, the lamp line
// (line 5 with TILT=NONE), the ballast line, the vertical angles, the horizontal angles, and
// one line of candela values per horizontal angle.
struct IesFile {
    std::string header = "IESNA:LM-63-2002";
    std::string tilt = "TILT=NONE";
    double multiplier = 1;
    std::string type = "1";
    double ballast = 1;
    double second = 1;  // ballast-lamp factor, future use or file generation type
    std::vector<double> vertical = {0, 30, 60, 90};
    std::vector<double> horizontal = {0};
    std::vector<std::vector<double>> candela = {cosines({0, 30, 60, 90}, 1000)};

    std::string text() const {
        std::string t = header + "\r\n[TEST] T-1\r\n[MANUFAC] Lumiva test\r\n" + tilt + "\r\n";
        t += "1 -1 " + numberText(multiplier) + " " + std::to_string(vertical.size()) + " " +
             std::to_string(horizontal.size()) + " " + type + " 2 0.001 0.001 0\r\n";
        t += numberText(ballast) + " " + numberText(second) + " 1.2\r\n";
        t += joined(vertical) + "\r\n" + joined(horizontal) + "\r\n";
        for (const std::vector<double>& row : candela) t += joined(row) + "\r\n";
        return t;
    }
};

// The .ang profile the test expects: scale × 100 × cos of the angle from the axis.
void expectCosineProfile(const Distribution& profile, const std::vector<double>& angles,
                         double scale, const char* which) {
    ASSERT_EQ(profile.abscissae, angles) << which;
    ASSERT_EQ(profile.ordinates.size(), angles.size()) << which;
    for (std::size_t i = 0; i < angles.size(); ++i)
        EXPECT_NEAR(profile.ordinates[i], scale * 100 * std::cos(angles[i] * kDegree), 1e-9)
            << which << " at " << angles[i] << " degrees";
}

struct ProfileCase {
    const char* name;
    std::string path;  // its extension chooses the format
    std::string text;
    std::vector<double> angles;  // of the .ang files
    double yScale, xScale;       // the profiles are scale × 100 × cos(angle)
    double peak;                 // what became 100 %
    const char* unit;
    const char* format;
};

void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

class KnownProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(KnownProfiles, AreTheKnownLawsOfTheHalfPlanes) {
    const ProfileCase& c = GetParam();
    const PhotometricProfiles p = parsePhotometricText(c.text, c.path);
    expectCosineProfile(p.y, c.angles, c.yScale, "Y");
    expectCosineProfile(p.x, c.angles, c.xScale, "X");
    EXPECT_NEAR(p.peak, c.peak, 1e-9 * c.peak);
    EXPECT_EQ(p.unit, c.unit);
    EXPECT_EQ(p.format, c.format);
}

const std::vector<double> kQuarter = {0, 30, 60, 90};

// Written out as a maker's file would be: keyword lines (one of them mentioning TILT, one a
// continuation), values spread over lines.
const char* const kRotational2002 =
    "IESNA:LM-63-2002\r\n"
    "[TEST] 2024-017\r\n"
    "[MANUFAC] Lumiva\r\n"
    "[OTHER] measured with TILT=NONE\r\n"
    "[MORE] and nothing else\r\n"
    "TILT=NONE\r\n"
    "1 -1 1 4 1 1 2 0.001 0.001 0\r\n"
    "1 1 1.2\r\n"
    "0 30\r\n"
    "60 90\r\n"
    "0\r\n"
    "1000 866.0254037844386 500.0000000000001\r\n"
    "6.123233995736766e-14\r\n";

// 2019, TILT=INCLUDE with its four parts, quadrant symmetry (0 ... 90): C0 follows
// 1000 cos, C45 is far brighter but takes no part, C90 follows 500 cos.
const char* const kQuadrant2019 =
    "IES:LM-63-2019\r\n"
    "[TEST] 2024-018\r\n"
    "[TESTLAB] Lumiva\r\n"
    "[ISSUEDATE] 2024-05-01\r\n"
    "[MANUFAC] Lumiva\r\n"
    "TILT=INCLUDE\r\n"
    "1\r\n"
    "7\r\n"
    "0 15 30 45\r\n"
    "60 75 90\r\n"
    "1 .95 .9 .85 .8 .75 .7\r\n"
    "1 -1 1 4 3 1 2 0.001 0.001 0\r\n"
    "1 1.00001 1.2\r\n"
    "0 30 60 90\r\n"
    "0 45 90\r\n"
    "1000 866.0254037844386 500.0000000000001 6.123233995736766e-14\r\n"
    "9000 9000 9000 9000\r\n"
    "500 433.0127018922193 250 3.061616997868383e-14\r\n";

IesFile bilateral1995() {
    // C0 800 cos, C90 400 cos, C180 400 cos: X = 600 cos, Y = 400 cos (C270 mirrors C90).
    // The multipliers of 1995 (candela, ballast, ballast-lamp) scale the peak alone.
    IesFile f;
    f.header = "IESNA:LM-63-1995";
    f.multiplier = 2;
    f.ballast = 0.5;
    f.second = 3;
    f.horizontal = {0, 90, 180};
    f.candela = {cosines(kQuarter, 800), cosines(kQuarter, 400), cosines(kQuarter, 400)};
    return f;
}

IesFile missingPlanes() {
    // C0 1000, C120 600, C240 200 (× cos): C90 = 700 and C270 = 400 between their
    // neighbours (C360 being C0 again), C180 = 400: Y = 550, X = 700.
    IesFile f;
    f.header = "IESNA:LM-63-1995";
    f.horizontal = {0, 120, 240};
    f.candela = {cosines(kQuarter, 1000), cosines(kQuarter, 600), cosines(kQuarter, 200)};
    return f;
}

std::string fullTurnWithCommas() {
    // C0 1000, C90 300, C180 600, C270 500, C360 1000: X = 800, Y = 400.
    IesFile f;
    f.second = 7;  // future use: not a multiplier in 2002
    f.horizontal = {0, 90, 180, 270, 360};
    f.candela = {cosines(kQuarter, 1000), cosines(kQuarter, 300), cosines(kQuarter, 600),
                 cosines(kQuarter, 500), cosines(kQuarter, 1000)};
    std::string text = f.text();
    for (const std::vector<double>& row : f.candela)
        text = replaced(text, joined(row) + "\r\n", joined(row, ",") + "\r\n");
    return text;
}

IesFile upward() {
    // Angles 90 ... 180: a beam towards the zenith, whose profile counts from there.
    IesFile f;
    f.vertical = {90, 120, 150, 180};
    f.candela = {cosines({90, 60, 30, 0}, 400)};
    return f;
}

// An EULUMDAT file with one value a line: `stored` are the C-planes the symmetry indicator
// keeps, in file order; the intensities follow `law` (cd/klm).
struct LdtFile {
    int symmetry = 1;
    int planeCount = 8;
    std::vector<double> stored = {0};
    std::vector<double> gamma = {0, 15, 30, 45, 60, 75, 90};
    std::string factor = "2";
    std::function<double(double c, double g)> law = [](double, double g) {
        return 500 * std::cos(g * kDegree);
    };

    std::string text() const {
        std::vector<std::string> lines = {"Lumiva test data",
                                          "1",
                                          std::to_string(symmetry),
                                          std::to_string(planeCount),
                                          numberText(360.0 / planeCount),
                                          std::to_string(gamma.size()),
                                          "15",
                                          "R-1",
                                          "Test luminaire",
                                          "T-1",
                                          "test.ldt",
                                          "2024-05-01"};
        for (int line = 13; line <= 21; ++line) lines.push_back("10");
        for (const char* line : {"100", "100"}) lines.push_back(line);
        lines.push_back(factor);
        lines.push_back("0");
        for (const char* line : {"1", "1", "LED", "1000", "4000K", "80", "1.5"})
            lines.push_back(line);
        for (int i = 0; i < 10; ++i) lines.push_back("0.5");
        for (int i = 0; i < planeCount; ++i) lines.push_back(numberText(i * 360.0 / planeCount));
        for (const double g : gamma) lines.push_back(numberText(g));
        for (const double c : stored)
            for (const double g : gamma) lines.push_back(numberText(law(c, g)));
        std::string t;
        for (const std::string& line : lines) t += line + "\r\n";
        return t;
    }
};

// Line numbers of an LdtFile with one lamp set: the C angles start on line 43.
constexpr int kFirstAngleCLine = 43;

// A law with the symmetry of each indicator: cos γ (500 + a cos C + b sin C + 50 cos 2C),
// with a = 0 when mirrored about C90-C270 and b = 0 when mirrored about C0-C180. The
// averages of the half-plane pairs are X = 550 cos γ and Y = 450 cos γ whatever a and b;
// the terms in a and b only show whether each plane was taken from its right place.
LdtFile withSymmetry(int symmetry, std::vector<double> stored, double a, double b) {
    LdtFile f;
    f.symmetry = symmetry;
    f.stored = std::move(stored);
    f.law = [a, b](double c, double g) {
        const double r = c * kDegree;
        return std::cos(g * kDegree) *
               (500 + a * std::cos(r) + b * std::sin(r) + 50 * std::cos(2 * r));
    };
    return f;
}

const std::vector<double> kGamma = {0, 15, 30, 45, 60, 75, 90};

INSTANTIATE_TEST_SUITE_P(
    Ies, KnownProfiles,
    ::testing::Values(ProfileCase{"rotational_2002", "lamp.ies", kRotational2002, kQuarter, 1, 1,
                                  1000, "cd", "IES LM-63-2002"},
                      ProfileCase{"quadrant_2019_tilt_include", "lamp.ies", kQuadrant2019, kQuarter,
                                  0.5, 1, 1000, "cd", "IES LM-63-2019"},
                      ProfileCase{"bilateral_1995_multipliers", "lamp.ies", bilateral1995().text(),
                                  kQuarter, 400.0 / 600, 1, 600 * 2 * 0.5 * 3, "cd",
                                  "IES LM-63-1995"},
                      ProfileCase{"planes_missing_interpolated", "lamp.ies", missingPlanes().text(),
                                  kQuarter, 550.0 / 700, 1, 700, "cd", "IES LM-63-1995"},
                      ProfileCase{"full_turn_commas", "LAMP.IES", fullTurnWithCommas(), kQuarter,
                                  0.5, 1, 800, "cd", "IES LM-63-2002"},
                      ProfileCase{"upward_beam", "lamp.ies", upward().text(), kQuarter, 1, 1, 400,
                                  "cd", "IES LM-63-2002"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Eulumdat, KnownProfiles,
    ::testing::Values(
        ProfileCase{"symmetry_0_none", "lamp.ldt",
                    withSymmetry(0, {0, 45, 90, 135, 180, 225, 270, 315}, 200, 100).text(), kGamma,
                    450.0 / 550, 1, 1100, "cd/klm", "EULUMDAT"},
        ProfileCase{"symmetry_1_rotational", "lamp.ldt", LdtFile{}.text(), kGamma, 1, 1, 1000,
                    "cd/klm", "EULUMDAT"},
        ProfileCase{"symmetry_2_c0_c180", "lamp.ldt",
                    withSymmetry(2, {0, 45, 90, 135, 180}, 200, 0).text(), kGamma, 450.0 / 550, 1,
                    1100, "cd/klm", "EULUMDAT"},
        // From C270 on through C0 to C90.
        ProfileCase{"symmetry_3_c90_c270", "lamp.ldt",
                    withSymmetry(3, {270, 315, 0, 45, 90}, 0, 100).text(), kGamma, 450.0 / 550, 1,
                    1100, "cd/klm", "EULUMDAT"},
        ProfileCase{"symmetry_4_both", "Lamp.LDT", withSymmetry(4, {0, 45, 90}, 0, 0).text(),
                    kGamma, 450.0 / 550, 1, 1100, "cd/klm", "EULUMDAT"},
        ProfileCase{"decimal_commas", "lamp.ldt",
                    replaced(replaced(LdtFile{}.text(), "\r\n2\r\n0\r\n1\r\n1\r\nLED",
                                      "\r\n2,0\r\n0\r\n1\r\n1\r\nLED"),
                             "\r\n500\r\n", "\r\n 500,0\t\r\n"),
                    kGamma, 1, 1, 1000, "cd/klm", "EULUMDAT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Header lines as writers put them: blanks around the colon and the line, any letter case,
// and the first edition's year (1986), whose ballast-lamp factor multiplies as in 1991 and
// 1995. Each reads as its edition, the multipliers of that edition applied.
TEST(IesHeader, IsReadLenientlyInEveryAcceptedForm) {
    const struct {
        const char* header;
        const char* format;
        double peak;  // 1000 cd × ballast 0.5 × the second value 3 when it multiplies
    } cases[] = {
        {"IESNA:LM-63-2002", "IES LM-63-2002", 500},
        {"IESNA : LM-63-2002", "IES LM-63-2002", 500},
        {"IESNA:\tLM-63-2002  ", "IES LM-63-2002", 500},
        {"  iesna :lm-63-1995", "IES LM-63-1995", 1500},
        {"IESNA:LM-63-1986", "IES LM-63-1986", 1500},
        {"IESNA: LM-63-1986", "IES LM-63-1986", 1500},
        {"IESNA91", "IES LM-63-1991", 1500},
        {"IES :  LM-63-2019", "IES LM-63-2019", 500},
        {"\xEF\xBB\xBFIESNA : LM-63-2002", "IES LM-63-2002", 500},
    };
    for (const auto& c : cases) {
        IesFile f;
        f.header = c.header;
        f.ballast = 0.5;
        f.second = 3;
        try {
            const PhotometricProfiles p = parsePhotometricText(f.text(), "lamp.ies");
            EXPECT_EQ(p.format, c.format) << c.header;
            EXPECT_NEAR(p.peak, c.peak, 1e-9) << c.header;
            expectCosineProfile(p.y, kQuarter, 1, c.header);
        } catch (const Failure& failure) {
            ADD_FAILURE() << c.header << ": " << failure.located();
        }
    }
}

// --- Malformed files: each a clear message naming the file and the line. -----------------

struct MalformedCase {
    const char* name;
    std::string path;
    std::string text;
    std::string message;  // Failure::located()
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedPhotometricFile : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPhotometricFile, FailsNamingFileAndLine) {
    const MalformedCase& c = GetParam();
    try {
        parsePhotometricText(c.text, c.path);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.located(), c.message);
    }
}

std::string ies(const std::function<void(IesFile&)>& change) {
    IesFile f;
    change(f);
    return f.text();
}

const std::string kCosIes = IesFile{}.text();

INSTANTIATE_TEST_SUITE_P(
    Ies, MalformedPhotometricFile,
    ::testing::Values(
        MalformedCase{"empty", "bad.ies", "", "'bad.ies': the file is empty"},
        // Saved as UTF-16 by an editor: with a byte-order mark, and without one.
        MalformedCase{"utf16_le_mark", "bad.ies", std::string("\xFF\xFEI\0E\0S\0", 8),
                      "'bad.ies': the file is UTF-16 text, which is not read: save it as ASCII or "
                      "UTF-8"},
        MalformedCase{"utf16_be", "bad.ies", std::string("\0I\0E\0S\0N\0A", 10),
                      "'bad.ies': the file is UTF-16 text, which is not read: save it as ASCII or "
                      "UTF-8"},
        MalformedCase{"not_ies", "bad.ies", "Lumiva test data\r\n1\r\n",
                      "'bad.ies', line 1: 'Lumiva test data' is not an IES LM-63 header: the "
                      "first line must be IESNA91, IESNA:LM-63-1986, IESNA:LM-63-1995, "
                      "IESNA:LM-63-2002 or IES:LM-63-2019 (in any letter case, blanks around the "
                      "colon allowed)"},
        // Near misses: an edition that does not exist, a colon missing.
        MalformedCase{"unknown_edition", "bad.ies",
                      ies([](IesFile& f) { f.header = "IESNA:LM-63-1991"; }),
                      "'bad.ies', line 1: 'IESNA:LM-63-1991' is not an IES LM-63 header: the "
                      "first line must be IESNA91, IESNA:LM-63-1986, IESNA:LM-63-1995, "
                      "IESNA:LM-63-2002 or IES:LM-63-2019 (in any letter case, blanks around the "
                      "colon allowed)"},
        MalformedCase{"no_colon", "bad.ies", ies([](IesFile& f) { f.header = "IESNA LM-63-2002"; }),
                      "'bad.ies', line 1: 'IESNA LM-63-2002' is not an IES LM-63 header: the "
                      "first line must be IESNA91, IESNA:LM-63-1986, IESNA:LM-63-1995, "
                      "IESNA:LM-63-2002 or IES:LM-63-2019 (in any letter case, blanks around the "
                      "colon allowed)"},
        MalformedCase{"no_tilt", "bad.ies", "IESNA:LM-63-2002\r\n[TEST] 1\r\n[MANUFAC] x\r\n",
                      "'bad.ies', line 3: the file ends before its TILT= line"},
        MalformedCase{"tilt_names_nothing", "bad.ies", replaced(kCosIes, "TILT=NONE", "TILT= "),
                      "'bad.ies', line 4: TILT= names no tilt data"},
        MalformedCase{"tilt_geometry", "bad.ies",
                      replaced(kCosIes, "TILT=NONE", "TILT=INCLUDE\r\n7\r\n1\r\n0\r\n1"),
                      "'bad.ies', line 5: the lamp-to-luminaire geometry must be a whole number "
                      "from 1 to 3, not '7'"},
        MalformedCase{"type_b", "bad.ies", ies([](IesFile& f) { f.type = "2"; }),
                      "'bad.ies', line 5: photometric type B (2) is not supported: only type C "
                      "files can be read"},
        MalformedCase{"type_a", "bad.ies", ies([](IesFile& f) { f.type = "3"; }),
                      "'bad.ies', line 5: photometric type A (3) is not supported: only type C "
                      "files can be read"},
        MalformedCase{"type_unknown", "bad.ies", ies([](IesFile& f) { f.type = "4"; }),
                      "'bad.ies', line 5: photometric type '4' is not one of 1 (C), 2 (B) and 3 "
                      "(A)"},
        MalformedCase{"too_many_angles", "bad.ies", replaced(kCosIes, "1 -1 1 4 ", "1 -1 1 1000 "),
                      "'bad.ies', line 5: 1000 vertical angles: a distribution file holds at most "
                      "999"},
        MalformedCase{"one_angle", "bad.ies", replaced(kCosIes, "1 -1 1 4 ", "1 -1 1 1 "),
                      "'bad.ies', line 5: the number of vertical angles must be a whole number "
                      "from 2 to 999, not '1'"},
        MalformedCase{"too_many_planes", "bad.ies", replaced(kCosIes, " 4 1 1 2 ", " 4 3602 1 2 "),
                      "'bad.ies', line 5: the number of horizontal angles must be a whole number "
                      "from 1 to 3601, not '3602'"},
        MalformedCase{"multiplier_zero", "bad.ies", ies([](IesFile& f) { f.multiplier = 0; }),
                      "'bad.ies', line 5: the candela multiplier must be above 0, not 0"},
        MalformedCase{"ballast_negative", "bad.ies", ies([](IesFile& f) { f.ballast = -1; }),
                      "'bad.ies', line 6: the ballast factor must be above 0, not -1"},
        MalformedCase{"not_a_number", "bad.ies", replaced(kCosIes, "\r\n1000 ", "\r\n1o00 "),
                      "'bad.ies', line 9: candela value '1o00' is not a number"},
        MalformedCase{"vertical_descending", "bad.ies", ies([](IesFile& f) {
                          f.vertical = {0, 60, 30, 90};
                      }),
                      "'bad.ies', line 7: vertical angle 30 does not follow 60 in ascending order"},
        MalformedCase{"vertical_beyond", "bad.ies", ies([](IesFile& f) {
                          f.vertical = {0, 30, 60, 190};
                      }),
                      "'bad.ies', line 7: vertical angle 190 is outside 0 ... 180"},
        MalformedCase{"horizontal_first", "bad.ies", ies([](IesFile& f) {
                          f.horizontal = {90, 180};
                          f.candela.push_back(f.candela[0]);
                      }),
                      "'bad.ies', line 8: the first horizontal angle of a type C file must be 0, "
                      "not '90'"},
        MalformedCase{"horizontal_last", "bad.ies", ies([](IesFile& f) {
                          f.horizontal = {0, 45};
                          f.candela.push_back(f.candela[0]);
                      }),
                      "'bad.ies', line 8: the last horizontal angle of a type C file must be 0, "
                      "90, 180 or above 180, not '45'"},
        MalformedCase{"candela_negative", "bad.ies", replaced(kCosIes, "\r\n1000 ", "\r\n-1 "),
                      "'bad.ies', line 9: candela value '-1' is negative"},
        MalformedCase{"no_light", "bad.ies", ies([](IesFile& f) {
                          f.candela = {{0, 0, 0, 0}};
                      }),
                      "'bad.ies', line 9: every intensity of the C0, C90, C180 and C270 "
                      "half-planes is 0: there is no profile"},
        MalformedCase{"truncated", "bad.ies", ies([](IesFile& f) {
                          f.horizontal = {0, 90};
                          f.candela.push_back({1, 2});
                      }),
                      "'bad.ies', line 10: the file ends before the candela values of horizontal "
                      "angle 90 are complete"}),
    [](const auto& info) { return std::string(info.param.name); });

LdtFile rotational() { return LdtFile{}; }

std::string ldt(const std::function<void(LdtFile&)>& change) {
    LdtFile f;
    change(f);
    return f.text();
}

INSTANTIATE_TEST_SUITE_P(
    Eulumdat, MalformedPhotometricFile,
    ::testing::Values(
        MalformedCase{"symmetry_5", "bad.ldt", ldt([](LdtFile& f) { f.symmetry = 5; }),
                      "'bad.ldt', line 3: the symmetry indicator must be a whole number from 0 to "
                      "4, not '5'"},
        MalformedCase{"too_many_angles", "bad.ldt",
                      replaced(rotational().text(), "\r\n7\r\n15\r\n", "\r\n1000\r\n15\r\n"),
                      "'bad.ldt', line 6: 1000 luminous intensities in each C-plane: a "
                      "distribution file holds at most 999"},
        MalformedCase{"planes_not_quarters", "bad.ldt", ldt([](LdtFile& f) {
                          f.symmetry = 4;
                          f.planeCount = 6;
                      }),
                      "'bad.ldt', line 4: symmetry indicator 4 needs a number of C-planes "
                      "divisible by 4, not 6"},
        MalformedCase{"plane_out_of_place", "bad.ldt",
                      replaced(withSymmetry(2, {0, 45, 90, 135, 180}, 0, 0).text(),
                               "\r\n180\r\n225\r\n", "\r\n170\r\n225\r\n"),
                      "'bad.ldt', line " + std::to_string(kFirstAngleCLine + 4) +
                          ": symmetry indicator 2 needs C180 as C-plane 5, not C170"},
        MalformedCase{"factor_zero", "bad.ldt", ldt([](LdtFile& f) { f.factor = "0"; }),
                      "'bad.ldt', line 24: the conversion factor must be above 0, not 0"},
        MalformedCase{"not_a_number", "bad.ldt",
                      replaced(rotational().text(), "\r\n500\r\n", "\r\n5OO\r\n"),
                      "'bad.ldt', line " + std::to_string(kFirstAngleCLine + 8 + 7) +
                          ": luminous intensity '5OO' is not a number"},
        MalformedCase{"truncated", "bad.ldt", ldt([](LdtFile& f) {
                          f.symmetry = 2;
                          f.stored = {0, 45, 90, 135};  // one plane short
                      }),
                      "'bad.ldt', line " + std::to_string(kFirstAngleCLine + 8 + 7 + 4 * 7 - 1) +
                          ": the file ends before luminous intensity"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Values beyond the counts: a count that says less than the file holds. --------------

// Eight lines, LF ends: 3 vertical angles, 1 horizontal angle, 3 candela values on line 8.
const std::string kSmallIes =
    "IESNA:LM-63-2002\n"
    "[TEST] T-1\n"
    "TILT=NONE\n"
    "1 -1 1 3 1 1 2 0 0 0\n"
    "1 1 1\n"
    "0 45 90\n"
    "0\n"
    "1000 707 0\n";

std::string withLineEnds(const std::string& text, const char* end) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string(end) : std::string(1, c);
    return out;
}

// Rotational, 19 angles G from 0 to 90 and intensities 1000 - 10 G: Ng is line 6, the
// intensities fill lines 70 to 88 (43 + 8 angles C + 19 angles G).
LdtFile fineGamma() {
    LdtFile f;
    f.gamma.clear();
    for (int g = 0; g <= 90; g += 5) f.gamma.push_back(g);
    f.law = [](double, double g) { return 1000 - 10 * g; };
    return f;
}

struct SurplusCase {
    const char* name;
    std::string path;
    std::string text;
    std::string message;  // Failure::located(); empty when the file reads
    // When it reads: what became 100 %, and the percentage at the last angle.
    double peak = 0, lastPercent = 0;
};

void PrintTo(const SurplusCase& c, std::ostream* out) { *out << c.name; }

class ValuesAfterTheData : public ::testing::TestWithParam<SurplusCase> {};

TEST_P(ValuesAfterTheData, FailNamingTheFirstOrPassWhenOnlyPadding) {
    const SurplusCase& c = GetParam();
    const test::WorkingFolder folder;
    test::writeFile(c.path, c.text);
    // The file and the same text in memory read alike.
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        try {
            const PhotometricProfiles p =
                fromFile ? readPhotometricFile(c.path) : parsePhotometricText(c.text, c.path);
            EXPECT_EQ(c.message, "") << "no failure";
            EXPECT_EQ(p.peak, c.peak);
            EXPECT_EQ(p.y.ordinates.back(), c.lastPercent);
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.located(), c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CountLies, ValuesAfterTheData,
    ::testing::Values(
        SurplusCase{"four_horizontal_angles_stated_as_one", "lie.ies",
                    "IESNA:LM-63-2002\n[TEST] T-1\nTILT=NONE\n1 -1 1 3 1 1 2 0 0 0\n1 1 1\n"
                    "0 45 90\n0 90 180 270\n1000 707 0\n800 566 0\n600 424 0\n800 566 0\n",
                    "'lie.ies', line 8: 12 values more than the counts need (from '1000' on): the "
                    "file states 3 vertical angles and 1 horizontal angle, so 3 candela values"},
        // 1181,8 is read as two values; the last one of the line after is then left over.
        SurplusCase{"decimal_comma", "comma.ies",
                    "IESNA:LM-63-2002\n[TEST] T-1\nTILT=NONE\n1 -1 1 4 1 1 2 0 0 0\n1 1 1\n"
                    "0 30 60 90\n0\n1200 1181,8\n600 0\n",
                    "'comma.ies', line 9: 1 value more than the counts need ('0'): the file states "
                    "4 vertical angles and 1 horizontal angle, so 4 candela values; a comma "
                    "separates values, so '1181,8' on line 8 is two"},
        // Tilt angles are a count too, and the message says so.
        SurplusCase{"one_more_value_at_the_end", "more.ies",
                    replaced(kSmallIes + "0\n", "TILT=NONE\n", "TILT=INCLUDE\n1\n2\n0 90\n1 1\n"),
                    "'more.ies', line 13: 1 value more than the counts need ('0'): the file states "
                    "2 tilt angles, 3 vertical angles and 1 horizontal angle, so 3 candela "
                    "values"},
        // A NUL ends the text, but only padding may follow it.
        SurplusCase{"value_after_nul_bytes", "nul.ies",
                    kSmallIes.substr(0, kSmallIes.size() - 1) + std::string("\0\0 5\n", 5),
                    "'nul.ies', line 8: 1 value more than the counts need ('5'): the file states 3 "
                    "vertical angles and 1 horizontal angle, so 3 candela values"},
        SurplusCase{"end_mark_not_last", "mark.ies", kSmallIes + "\x1A\n",
                    "'mark.ies', line 9: 1 value more than the counts need ('\\x1a'): the file "
                    "states 3 vertical angles and 1 horizontal angle, so 3 candela values"},
        SurplusCase{"ng_18_of_19", "ng.ldt",
                    replaced(fineGamma().text(), "\r\n19\r\n15\r\n", "\r\n18\r\n15\r\n"),
                    "'ng.ldt', line 87: 2 values more than the counts need (from '150' on): the "
                    "file states Mc 8, Ng 18 and 1 lamp set: 8 angles C, 18 angles G and 1 stored "
                    "plane (symmetry indicator 1) of 18 luminous intensities"},
        // One value a line: the blanks within a line do not part it. Its first 24
        // characters are shown.
        SurplusCase{"line_after_the_intensities", "text.ldt",
                    fineGamma().text() + "\r\n  end of data: measured in May 2024 \r\n",
                    "'text.ldt', line 90: 1 value more than the counts need ('end of data: "
                    "measured in...'): the "
                    "file states Mc 8, Ng 19 and 1 lamp set: 8 angles C, 19 angles G and 1 stored "
                    "plane (symmetry indicator 1) of 19 luminous intensities"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Padding, ValuesAfterTheData,
    ::testing::Values(SurplusCase{"blanks_and_blank_lines", "lamp.ies",
                                  kSmallIes + " \t\n\n   \n\t", "", 1000, 0},
                      SurplusCase{"nul_bytes", "lamp.ies",
                                  kSmallIes + std::string("\0\0\n\0 \0", 6), "", 1000, 0},
                      SurplusCase{"end_mark_right_after_the_last_value", "lamp.ies",
                                  kSmallIes.substr(0, kSmallIes.size() - 1) + "\x1A", "", 1000, 0},
                      SurplusCase{"cr_lf_and_end_mark", "lamp.ies",
                                  withLineEnds(kSmallIes + "\n \n", "\r\n") + "\x1A", "", 1000, 0},
                      SurplusCase{"cr_line_ends", "lamp.ies", withLineEnds(kSmallIes + "\n", "\r"),
                                  "", 1000, 0},
                      SurplusCase{"eulumdat_blank_lines_and_end_mark", "lamp.ldt",
                                  fineGamma().text() + "\r\n \r\n\x1A", "", 2000, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The .ang text. ----------------------------------------------------------------------

TEST(AngularFileText, HasTheLayoutOfTheDistributionFilesAndReadsBack) {
    // Every value followed by one space, CR LF after every line, as examples/*.ang; the
    // regional separator; percentages to four decimals.
    Distribution d;
    d.abscissae = {0, 2.5, 90};
    d.ordinates = {100, 86.602540378, 0};
    EXPECT_EQ(angularFileText(d, "note", '.'), "0 2.5 90 \r\nnote\r\n100 86.6025 0 \r\n");
    EXPECT_EQ(angularFileText(d, "two\nlines", ','),
              "0 2,5 90 \r\ntwo lines\r\n100 86,6025 0 \r\n");
    const std::vector<std::string> lines = splitLines(angularFileText(d, "n", ','));
    const Distribution back = parseDistribution(lines, ',', "x.ang", kRunTableCapacity);
    EXPECT_EQ(back.abscissae, d.abscissae);
    EXPECT_NEAR(back.ordinates[1], 86.6025, 1e-12);
}

// --- The apertures of a run from the profiles. ------------------------------------------

// The apertures a run takes from a photometric file: the hemisphere for a profile still
// lit at 90° or beyond (where the sine would fall back towards 0 and make a downlight with
// a little uplight a pencil beam), else the sine of the last angle before the profile
// falls below 0.1 %.
TEST(PhotometricApertures, AreTheHemisphereForLightBeyond90DegreesElseTheSine) {
    IesFile uplight;  // a downlight that sends some light up, lit (≥ 1.4 %) all round
    uplight.vertical = {0, 30, 60, 90, 120, 150, 180};
    uplight.candela = {{1000, 800, 400, 100, 30, 20, 14}};

    IesFile narrow;  // 0.05 % at 15°: the emission ends after 10°
    narrow.vertical = {0, 5, 10, 15, 20, 90};
    narrow.candela = {{1000, 700, 200, 0.5, 0, 0}};

    IesFile bilateral;  // C0 (X) lit up to 180°, C90 (Y) dark from 60° on
    bilateral.vertical = {0, 30, 60, 90, 120, 180};
    bilateral.horizontal = {0, 90};
    bilateral.candela = {{1000, 900, 500, 200, 50, 10}, {1000, 600, 0, 0, 0, 0}};

    const struct {
        const char* name;
        const IesFile& file;
        double y, x;
    } cases[] = {
        {"uplight", uplight, 1, 1},
        {"narrow", narrow, 0.173648, 0.173648},  // sin 10°, six decimals
        {"bilateral", bilateral, 0.5, 1},        // sin 30°
    };
    for (const auto& c : cases) {
        const ProfileApertures apertures =
            aperturesOf(parsePhotometricText(c.file.text(), "lamp.ies"));
        EXPECT_EQ(apertures.y, c.y) << c.name;
        EXPECT_EQ(apertures.x, c.x) << c.name;
    }
}

// --- Reading from files. -----------------------------------------------------------------

std::string locatedFailureOf(const std::string& path) {
    try {
        readPhotometricFile(path);
    } catch (const Failure& failure) {
        return failure.located();
    }
    return "<no failure>";
}

TEST(PhotometricFile, IsReadAsItsTextIsParsed) {
    const test::WorkingFolder folder;
    test::writeFile("lamp.ies", kQuadrant2019);
    const PhotometricProfiles read = readPhotometricFile("lamp.ies");
    const PhotometricProfiles parsed = parsePhotometricText(kQuadrant2019, "lamp.ies");
    EXPECT_EQ(read.y.ordinates, parsed.y.ordinates);
    EXPECT_EQ(read.x.ordinates, parsed.x.ordinates);
    EXPECT_EQ(read.y.abscissae, parsed.y.abscissae);
}

TEST(PhotometricFile, IsReadOnlyWhenRegularAndNeverPastItsBounds) {
    const test::WorkingFolder folder;
    // A FIFO is refused at once, never waited on.
    ASSERT_EQ(::mkfifo("pipe.ies", 0600), 0);
    EXPECT_EQ(locatedFailureOf("pipe.ies"), "Cannot open file 'pipe.ies': not a regular file");
    EXPECT_EQ(locatedFailureOf("none.ldt"),
              "Cannot open file 'none.ldt': No such file or directory");
    fs::create_directory("folder.ies");
    EXPECT_EQ(locatedFailureOf("folder.ies"), "Cannot open file 'folder.ies': not a regular file");

    test::writeFile("long.ies", "IESNA:LM-63-2002\r\n[TEST] " + std::string(kMostLineChars, 'x'));
    EXPECT_EQ(locatedFailureOf("long.ies"),
              "'long.ies', line 2: the line is longer than 1048576 characters");

    // Keyword lines without end: reading stops at the bound.
    {
        std::ofstream out("endless.ies", std::ios::binary);
        out << "IESNA:LM-63-2002\r\n";
        const std::string line = "[MORE] " + std::string(1017, '-') + "\r\n";
        for (std::size_t written = 0; written <= kMostPhotometricBytes; written += line.size())
            out << line;
    }
    EXPECT_EQ(locatedFailureOf("endless.ies"),
              "'endless.ies': the file is larger than 64 MiB, far more than any photometric file");
}

// Where a read of the file ends, the reader cannot see whether a 0x1A is the last byte
// without reading on: marks on both sides of the first read's end (65536 bytes), the last
// byte or followed by a line end, right after the last value or on a line of their own.
TEST(PhotometricFile, EndMarkIsJudgedAcrossTheEndOfARead) {
    const test::WorkingFolder folder;
    const std::string body = kSmallIes.substr(kSmallIes.find("TILT="));
    for (const std::size_t at : {65535u, 65536u}) {
        for (const bool ownLine : {false, true}) {
            const std::string data = ownLine ? body : body.substr(0, body.size() - 1);
            const std::string head = "IESNA:LM-63-2002\n[TEST] ";
            const std::string text =
                head + std::string(at - head.size() - 1 - data.size(), '-') + "\n" + data;
            ASSERT_EQ(text.size(), at);
            const std::string trace = std::to_string(at) + (ownLine ? " own line" : " after 0");
            test::writeFile("last.ies", text + "\x1A");
            EXPECT_EQ(locatedFailureOf("last.ies"), "<no failure>") << trace;
            test::writeFile("inner.ies", text + "\x1A\n");
            EXPECT_EQ(locatedFailureOf("inner.ies"),
                      ownLine ? "'inner.ies', line 9: 1 value more than the counts need ('\\x1a'): "
                                "the file states 3 vertical angles and 1 horizontal angle, so 3 "
                                "candela values"
                              : "'inner.ies', line 8: candela value '0\\x1a' is not a number")
                << trace;
        }
    }
}

TEST(PhotometricFile, FormatFollowsTheExtension) {
    for (const char* path : {"lamp.ldt", "LAMP.LDT", "dir.ies/lamp.Ldt"})
        EXPECT_TRUE(isEulumdatPath(path)) << path;
    for (const char* path : {"lamp.ies", "lamp", ".ldt", "dir.ldt/lamp.ies", "lamp.ldt.ies"})
        EXPECT_FALSE(isEulumdatPath(path)) << path;
}

// --- lumiva-ies and lumiva-gen --angular-ies. --------------------------------------------

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class PhotometricCommand : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out, err;
    };
    // Runs a tool in the test's folder.
    Result run(const char* tool, const std::string& args, const std::string& env = "LC_ALL=C") {
        const std::string command =
            env + " " + quoted(tool) + " " + args + " > stdout.txt 2> stderr.txt";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::slurp("stdout.txt"),
                test::slurp("stderr.txt")};
    }
    Result ies(const std::string& args, const std::string& env = "LC_ALL=C") {
        return run(LUMIVA_IES_PATH, args, env);
    }
    Result gen(const std::string& args, const std::string& env = "LC_ALL=C") {
        return run(LUMIVA_GEN_PATH, args, env);
    }
    // A private TMPDIR, to see that lumiva-gen leaves nothing in it.
    std::string tmp() {
        fs::create_directories("tmp");
        return "TMPDIR=" + quoted((folder_.path() / "tmp").string());
    }
    static bool isEmpty(const fs::path& folder) { return fs::is_empty(folder); }

    test::WorkingFolder folder_;
};

TEST_F(PhotometricCommand, WritesBothProfilesNamedAfterTheFileInTheWorkingFolder) {
    fs::create_directory("photometry");
    test::writeFile("photometry/lamp.ies", kRotational2002);
    const Result r = ies("photometry/lamp.ies");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // cos γ ends at 90°: the apertures are the sine of 60°, the last angle before.
    EXPECT_EQ(r.out,
              "lumiva-ies: 'lamp-y.ang' and 'lamp-x.ang' written from 'photometry/lamp.ies' "
              "(IES LM-63-2002, 4 angles from 0 to 90 degrees, 100 % = 1000 cd)\n"
              "lumiva-ies: apertures for a run from them: --nay 0.866025 --nax 0.866025\n");
    EXPECT_EQ(test::slurp("lamp-y.ang"),
              "0 30 60 90 \r\nY profile (C90/C270) of photometry/lamp.ies, percent, 100 = 1000 "
              "cd\r\n100 86.6025 50 0 \r\n");
    EXPECT_EQ(test::slurp("lamp-x.ang"),
              "0 30 60 90 \r\nX profile (C0/C180) of photometry/lamp.ies, percent, 100 = 1000 "
              "cd\r\n100 86.6025 50 0 \r\n");
}

TEST_F(PhotometricCommand, WritesTheRegionalSeparatorUnderThePrefixGiven) {
    fs::create_directory("out");
    test::writeFile("lamp.ies", kQuadrant2019);
    const Result r = ies("-q lamp.ies -o out/beam", "LC_ALL=de_DE.UTF-8");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(splitLines(test::slurp("out/beam-y.ang"))[2], "50 43,3013 25 0 ");
    EXPECT_EQ(splitLines(test::slurp("out/beam-x.ang"))[2], "100 86,6025 50 0 ");
}

TEST_F(PhotometricCommand, MalformedFileWritesNothing) {
    test::writeFile("lamp.ies", IesFile{.type = "2"}.text());
    test::writeFile("lamp-y.ang", "old y");
    test::writeFile("lamp-x.ang", "old x");
    const Result r = ies("lamp.ies");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "lumiva-ies: 'lamp.ies', line 5: photometric type B (2) is not supported: only type "
              "C files can be read\n");
    EXPECT_EQ(test::slurp("lamp-y.ang"), "old y");
    EXPECT_EQ(test::slurp("lamp-x.ang"), "old x");
    EXPECT_TRUE(test::temporaryRaySets(".").empty());
}

TEST_F(PhotometricCommand, ValuesBeyondTheCountsFailBothToolsAlike) {
    test::writeFile("lamp.ies", kSmallIes + "0\n");
    const std::string message =
        "'lamp.ies', line 9: 1 value more than the counts need ('0'): the file states 3 vertical "
        "angles and 1 horizontal angle, so 3 candela values\n";
    const Result alone = ies("lamp.ies");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "lumiva-ies: " + message);
    EXPECT_FALSE(fs::exists("lamp-y.ang"));
    const Result run = gen("-o rays.dat --angular-ies lamp.ies", tmp());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "lumiva-gen: " + message);
    EXPECT_FALSE(fs::exists("rays.dat"));
    EXPECT_TRUE(isEmpty("tmp"));
}

TEST_F(PhotometricCommand, NeitherFileIsReplacedUnlessBothAreWritten) {
    test::writeFile("lamp.ies", kRotational2002);
    test::writeFile("lamp-y.ang", "old y");
    fs::create_directory("lamp-x.ang");  // cannot be written
    const Result r = ies("lamp.ies");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("lumiva-ies: cannot create file 'lamp-x.ang': ", 0), 0u) << r.err;
    EXPECT_EQ(test::slurp("lamp-y.ang"), "old y");
    EXPECT_TRUE(test::temporaryRaySets(".").empty());
}

TEST_F(PhotometricCommand, SpeaksInItsOwnWords) {
    test::writeFile("a.ies", kRotational2002);
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"", 2, "", "lumiva-ies: the photometric file (FILE) is missing; see lumiva-ies --help\n"},
        {"a.ies b.ies", 2, "", "lumiva-ies: unexpected argument 'b.ies'; see lumiva-ies --help\n"},
        {"--bogus a.ies", 2, "", "lumiva-ies: unknown option '--bogus'; see lumiva-ies --help\n"},
        {"a.ies -o ''", 2, "", "lumiva-ies: the output prefix is empty\n"},
        {"none.ies", 1, "", "lumiva-ies: cannot open file 'none.ies': No such file or directory\n"},
        {"/dev/zero", 1, "", "lumiva-ies: cannot open file '/dev/zero': not a regular file\n"},
        {"--version", 0, "lumiva-ies " LUMIVA_TEST_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        const Result r = ies(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    const Result help = ies("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("-o,--output PREFIX"), std::string::npos) << help.out;
}

TEST_F(PhotometricCommand, GenNamesTheFileAndLineAndWritesNothing) {
    test::writeFile("lamp.ies", IesFile{.type = "3"}.text());
    const Result r = gen("-o rays.dat --angular-ies lamp.ies", tmp());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lumiva-gen: 'lamp.ies', line 5: photometric type A (3) is not supported: only type "
              "C files can be read\n");
    EXPECT_FALSE(fs::exists("rays.dat"));
    EXPECT_TRUE(isEmpty("tmp"));

    test::writeFile("lamp.ies", kRotational2002);
    const Result both = gen("-o rays.dat --angular-ies lamp.ies --angular-y lamp-y.ang", tmp());
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err,
              "lumiva-gen: --angular-ies gives both angular profiles; leave out --angular-y and "
              "--angular-x\n");

    // 600 angles: more than the aperture estimate reads, which names the user's file.
    IesFile many;
    many.vertical.clear();
    for (int i = 0; i < 600; ++i) many.vertical.push_back(i * 90.0 / 599);
    many.candela = {cosines(many.vertical, 1000)};
    test::writeFile("many.ies", many.text());
    const Result fine = gen("-o rays.dat --type user --angular-ies many.ies", tmp());
    EXPECT_EQ(fine.status, 1);
    EXPECT_EQ(fine.err,
              "lumiva-gen: 'many.ies': its profiles have more angles than the aperture estimate "
              "reads (499 a profile); give --nax and --nay\n");
    EXPECT_TRUE(isEmpty("tmp"));
    // One aperture typed: the other is still estimated.
    EXPECT_EQ(gen("-o rays.dat --type user --angular-ies many.ies --nax 1", tmp()).err, fine.err);
    EXPECT_EQ(gen("-o rays.dat --type user --angular-ies many.ies --nax 1 --nay 1", tmp()).status,
              0);

    const Result over = gen("-o lamp.ies --angular-ies lamp.ies", tmp());
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err,
              "lumiva-gen: the ray set 'lamp.ies' is the same file as 'lamp.ies', which the run "
              "reads\n");
    EXPECT_EQ(test::slurp("lamp.ies"), kRotational2002);
}

// A downlight that sends a tenth of its light up: the apertures are the hemisphere, and
// lumiva-gen says where they come from and how much of the light no ray carries, the
// integral of the file's straight lines beyond 90° written out.
TEST_F(PhotometricCommand, GenWarnsOfLightBeyond90DegreesWithItsShare) {
    const double angles[] = {0, 60, 90, 120, 180}, candela[] = {1000, 500, 100, 50, 20};
    IesFile f;
    f.vertical.assign(std::begin(angles), std::end(angles));
    f.candela = {{std::begin(candela), std::end(candela)}};
    test::writeFile("lamp.ies", f.text());
    char share[16];
    std::snprintf(share, sizeof share, "%.1f", 100 * test::shareBeyond90(angles, candela));
    ASSERT_EQ(std::string(share), "10.6");  // far from a rounding edge
    const Result r =
        gen("-o rays.dat -q -n 2000 --seed 1 --type user --symmetry elliptical "
            "--angular-ies lamp.ies",
            tmp());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto beyond = [](const char* axis) {
        return std::string("lumiva-gen: warning: the aperture towards ") + axis +
               " estimated from 'lamp.ies' is 1, the hemisphere: its " + axis +
               " profile stays above 0.1 % up to 180 degrees, and no ray goes beyond 90 "
               "degrees\n";
    };
    EXPECT_EQ(r.err, beyond("Y") + beyond("X") + "lumiva-gen: warning: " + share +
                         " % of the source's flux goes outside the directions the aperture "
                         "limits allow (ellipse, NAx 1, NAy 1): no ray carries it\n");
    EXPECT_TRUE(isEmpty("tmp"));

    // Apertures typed in are no estimate; the light they leave out is still told.
    const Result typed =
        gen("-o rays.dat -q -n 2000 --seed 1 --type user --symmetry elliptical "
            "--angular-ies lamp.ies --nax 1 --nay 1",
            tmp());
    ASSERT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err, "lumiva-gen: warning: " + std::string(share) +
                             " % of the source's flux goes outside the directions the aperture "
                             "limits allow (ellipse, NAx 1, NAy 1): no ray carries it\n");
}

// The profiles of a photometric file reach a run as the file states them: every ray's flux
// is the straight line between the file's angles at the ray's angle, where the .ang files'
// reading would cut values below 1 % to 0, and 0 beyond the last angle, where it would
// carry over the ray before's. Hand-written: 100, 50.5, 0.75, 0.2 % at 0, 4, 8, 12°,
// apertures of 20°.
TEST_F(PhotometricCommand, GenReadsTheFilesProfilesLinearlyAndDarkBeyondThem) {
    const std::vector<double> angles = {0, 4, 8, 12}, percent = {100, 50.5, 0.75, 0.2};
    IesFile f;
    f.vertical = angles;
    f.candela = {{1000, 505, 7.5, 2}};
    test::writeFile("lamp.ies", f.text());
    const int rays = 20000;
    const double sin20 = std::sin(20 * kDegree);
    const Result r = gen("-o rays.txt -q -n " + std::to_string(rays) + " --nax " +
                             numberText(sin20) + " --nay " + numberText(sin20) +
                             " --seed 8 --format tracepro --type user --symmetry elliptical "
                             "--angular-ies lamp.ies",
                         tmp());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto linear = [&](double degrees) {
        for (std::size_t k = 0; k + 1 < angles.size(); ++k)
            if (degrees <= angles[k + 1])
                return percent[k] + (percent[k + 1] - percent[k]) * (degrees - angles[k]) /
                                        (angles[k + 1] - angles[k]);
        return 0.0;
    };
    std::istringstream text(test::slurp("rays.txt"));
    std::string line;
    for (int i = 0; i < 6; ++i) std::getline(text, line);  // the TracePro header
    double x, y, z, l, m, n, flux;
    int count = 0, faint = 0, dark = 0;
    while (text >> x >> y >> z >> l >> m >> n >> flux) {
        ++count;
        // The angle from the three cosines, well conditioned near the axis too.
        const double degrees = std::atan2(std::hypot(l, m), n) / kDegree;
        if (std::fabs(degrees - 12) < 1e-3) continue;  // too near the end to tell
        if (degrees > 12) {
            ++dark;
            ASSERT_EQ(flux, 0) << "ray " << count << " at " << degrees << " degrees";
        } else {
            faint += degrees > 8;
            ASSERT_NEAR(flux, linear(degrees), 1e-3 + 1e-6 * flux)
                << "ray " << count << " at " << degrees << " degrees";
        }
    }
    EXPECT_EQ(count, rays);
    // The uniform spread over the cap of 20° puts about 64 % of the rays beyond 12° and 20 %
    // between 8° and 12°, where every value lies below 1 %.
    EXPECT_GT(dark, rays / 2);
    EXPECT_GT(faint, rays / 10);
}

// Interrupted in the middle of its run, lumiva-gen --angular-ies leaves neither its ray set
// nor anything under TMPDIR behind, and ends by the signal.
TEST_F(PhotometricCommand, GenInterruptedLeavesNothingInTmpdir) {
    test::writeFile("lamp.ies", kRotational2002);
    fs::create_directories("tmp");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setenv("TMPDIR", (folder_.path() / "tmp").c_str(), 1) != 0 ||
            !std::freopen("stderr.txt", "w", stderr))
            ::_exit(99);
        ::execl(LUMIVA_GEN_PATH, "lumiva-gen", "-o", "rays.dat", "-n", "100000000", "--quiet",
                "--type", "user", "--angular-ies", "lamp.ies", static_cast<char*>(nullptr));
        ::_exit(98);
    }
    // Only once the ray set's temporary exists: the profiles are read by then.
    const fs::path temporary = ".rays.dat.lumiva-partial." + std::to_string(child);
    for (int wait = 0; wait < 2000 && !fs::exists(temporary); ++wait) ::usleep(10000);
    EXPECT_TRUE(fs::exists(temporary));
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(test::slurp("stderr.txt"),
              "lumiva-gen: interrupted; 'rays.dat' was left unchanged\n");
    EXPECT_TRUE(isEmpty("tmp"));
    EXPECT_FALSE(fs::exists("rays.dat"));
    EXPECT_TRUE(test::temporaryRaySets(".").empty());
}

// The round trip of a Lambertian source: a file of 1000 cos γ candela, through its
// profiles (by --angular-ies), to a User Defined ray set with elliptical symmetry whose every
// flux must follow 100 cos θ. The straight lines between one-degree abscissae add less than
// 0.01.
TEST_F(PhotometricCommand, CosineFileGivesRaysOfLambertianFlux) {
    std::vector<double> angles;
    for (int a = 0; a <= 90; ++a) angles.push_back(a);
    IesFile f;
    f.vertical = angles;
    f.candela = {cosines(angles, 1000)};
    test::writeFile("lamp.ies", f.text());
    const int rays = 20000;
    const Result r = gen("-o rays.dat -q -n " + std::to_string(rays) +
                         " --seed 3 --type user --symmetry elliptical --angular-ies lamp.ies");
    ASSERT_EQ(r.status, 0) << r.err;

    std::istringstream text(test::slurp("rays.dat"));
    std::string header;
    std::getline(text, header);
    EXPECT_EQ(header, std::to_string(rays) + " 4\r");
    double x, y, z, l, m, n, flux, total = 0, lowestN = 1;
    int count = 0;
    while (text >> x >> y >> z >> l >> m >> n >> flux) {
        ASSERT_NEAR(flux, 100 * n, 1.01) << "ray " << count << " at N = " << n;
        total += flux;
        lowestN = std::min(lowestN, n);
        ++count;
    }
    ASSERT_EQ(count, rays);
    // The profile ends before 90 degrees, so the aperture is the sine of 89 degrees, the
    // last angle before the profile falls below 0.1.
    const double cosMax = std::cos(89 * kDegree);
    EXPECT_GE(lowestN, cosMax - 1e-6);
    EXPECT_LT(lowestN, cosMax + 0.01);
    // Directions uniform over the cap: the mean of 100 cos θ is 50 (1 + cos θmax), and 20000
    // rays leave a standard error near 0.2.
    EXPECT_NEAR(total / rays, 50 * (1 + cosMax), 1.8);
}

}  // namespace
}  // namespace lumiva
