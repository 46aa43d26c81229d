// lumiva-check on TM-25 sets: what the header states beside what the rays hold, the
// wavelength rule, and the text fields cut in the summary but whole in summary.json; and
// the text fields lumiva-gen writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "raysets/tm25.h"
#include "report/check_report.h"
#include "test_files.h"
#include "verification/check_summary.h"
#include "verification/ray_check.h"

namespace lumiva {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rays along z from the origin with the given fluxes, and a wavelength (nm) each when the
// header has the column.
void writeSet(const std::string& path, Tm25Header header, const std::vector<float>& fluxes,
              const std::vector<float>& wavelengths = {}) {
    header.rayCount = fluxes.size();
    std::string bytes = encodeTm25Header(header);
    for (std::size_t i = 0; i < fluxes.size(); ++i) {
        std::vector<float> row = {0, 0, 0, 0, 0, 1, fluxes[i]};
        if (header.flags[kTm25Wavelength]) row.push_back(wavelengths[i]);
        bytes.append(reinterpret_cast<const char*>(row.data()), 4 * row.size());
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(Tm25Check, TotalsAgainstTheSumsAreSaidNotRefused) {
    test::WorkingFolder folder;
    struct Case {
        const char* name;
        float luminous, radiant;
        bool luminousColumn;
        const char* line;     // in the summary
        const char* warning;  // empty: none
    } cases[] = {
        {"agrees", kNaN, 6, false, "radiant 6 / 6 W", ""},
        {"nominal", 1, kNaN, true, "luminous 1 / 6 lm",
         "the header states a luminous total of 1, but the rays' luminous fluxes sum to 6"},
        {"unstated", kNaN, 0, false, "radiant not stated / 6 W", ""},
    };
    for (const Case& c : cases) {
        Tm25Header h;
        h.luminousFlux = c.luminous;
        h.radiantFlux = c.radiant;
        h.flags = {true, true, !c.luminousColumn, false, c.luminousColumn, false, false, false};
        writeSet("set.tm25", h, {1, 2, 3});
        const CheckResult r = checkRaySet("set.tm25", nullptr);
        const std::vector<std::string> lines = summaryLines(r, 0.5);
        EXPECT_TRUE(anyLineHas(lines, c.line)) << c.name;
        EXPECT_EQ(r.warnings.size(), *c.warning ? 1u : 0u) << c.name;
        if (*c.warning && !r.warnings.empty()) {
            EXPECT_EQ(r.warnings[0], c.warning) << c.name;
        }
        EXPECT_TRUE(passed(r.verdict)) << c.name;
    }
}

TEST(Tm25Check, WavelengthsOutsideTheHeadersRangeFailTheStructure) {
    test::WorkingFolder folder;
    struct Case {
        const char* name;
        float low, high;
        std::vector<float> wavelengths;
        std::uint64_t offending;
    } cases[] = {
        {"inside", 440, 460, {440, 450, 460}, 0},
        {"within the slack", 440, 460, {439.6f, 450, 460.4f}, 0},
        {"beyond", 440, 460, {430, 450, 470}, 2},
        {"no range stated", kNaN, kNaN, {300, 500, 800}, 0},
        {"a range of 0 is none", 0, 0, {300, 500, 800}, 0},
        {"not positive", kNaN, kNaN, {0, 500, -1}, 2},
    };
    for (const Case& c : cases) {
        Tm25Header h;
        h.spectralIdentifier = 2;
        h.flags[kTm25Wavelength] = true;
        h.minWavelength = c.low;
        h.maxWavelength = c.high;
        writeSet("spectral.tm25", h, {1, 1, 1}, c.wavelengths);
        const CheckResult r = checkRaySet("spectral.tm25", nullptr);
        const StructuralFinding* rule = nullptr;
        for (const StructuralFinding& f : r.structure)
            if (f.rule.find("wavelength") != std::string::npos) rule = &f;
        ASSERT_NE(rule, nullptr) << c.name;
        EXPECT_EQ(rule->offending, c.offending) << c.name;
        EXPECT_EQ(passed(r.verdict), c.offending == 0) << c.name;
        ASSERT_TRUE(r.tm25 && r.tm25->minWavelength) << c.name;
        EXPECT_NEAR(*r.tm25->minWavelength,
                    *std::min_element(c.wavelengths.begin(), c.wavelengths.end()), 1e-3)
            << c.name;
        EXPECT_NEAR(*r.tm25->maxWavelength,
                    *std::max_element(c.wavelengths.begin(), c.wavelengths.end()), 1e-3)
            << c.name;
    }
}

// "What is in this file": each text field in the summary, cut to 64 characters there and
// whole in summary.json.
TEST(Tm25Check, TextFieldsAreShownCutAndKeptWhole) {
    test::WorkingFolder folder;
    Tm25Header h;
    h.date = "2016-10-13 13:24:12";
    h.creationMethod = 1;
    h.texts[kTm25Name] = "Warm white 3000 K";
    h.texts[kTm25Manufacturer] = std::string(100, 'm');
    writeSet("maker.tm25", h, {1, 1});
    const CheckResult r = checkRaySet("maker.tm25", nullptr);
    const std::vector<std::string> lines = summaryLines(r, 0.5);
    EXPECT_TRUE(anyLineHas(lines, "TM-25 name: Warm white 3000 K"));
    EXPECT_TRUE(anyLineHas(lines, "TM-25 manufacturer: " + std::string(61, 'm') + "..."));
    EXPECT_FALSE(anyLineHas(lines, std::string(62, 'm')));
    EXPECT_TRUE(anyLineHas(lines, "creation method 1 (measurement), date '2016-10-13 13:24:12'"));
    const std::string json = summaryJson(r);
    EXPECT_NE(json.find("\"manufacturer\": \"" + std::string(100, 'm') + "\""), std::string::npos);
    EXPECT_NE(json.find("\"name\": \"Warm white 3000 K\""), std::string::npos);
}

}  // namespace
}  // namespace lumiva

namespace lumiva {
namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// The data reference of a TM-25 set from lumiva-gen is a command line that repeats the
// run: parsed again, it gives the same entries.
TEST(Tm25Texts, TheDataReferenceRepeatsTheRun) {
    const std::vector<std::vector<std::string>> runs = {
        {"--type", "lambertian", "--seed", "5", "-n", "1k"},
        {"--type", "gaussian", "--gx", "12.5", "--gy", "7", "--sgx", "2", "--nax", "0.7",
         "--na-limits", "rectangle", "--shape", "elliptical", "--x-size", "0.25", "--extent",
         "270", "--smooth", "angular", "--seed", "4294967295", "--equal-flux"},
    };
    for (const std::vector<std::string>& run : runs) {
        std::vector<std::string> args = {"-o", "x.tm25", "--format", "tm25", "--name", "LED 1",
                                         "--comment", "bench sample"};
        args.insert(args.end(), run.begin(), run.end());
        const CliRequest first = parseCommandLine(args, '.', 0);
        ASSERT_TRUE(first.tm25);
        const auto& texts = first.tm25->texts;
        EXPECT_EQ(texts[kTm25Name], "LED 1");
        EXPECT_EQ(texts[kTm25RayFileCreator].rfind("Lumiva LED ", 0), 0u);
        EXPECT_EQ(texts[kTm25AdditionalInformation],
                  "bench sample The fluxes are relative: they carry no unit.");
        std::vector<std::string> again = words(texts[kTm25DataReference]);
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again.front(), "lumiva-gen");
        again.erase(again.begin());
        again.insert(again.end(), {"-o", "x.tm25", "--format", "tm25"});
        const CliRequest second = parseCommandLine(again, '.', 0);
        EXPECT_EQ(second.entries, first.entries) << texts[kTm25DataReference];
        EXPECT_EQ(second.equalFlux, first.equalFlux);
    }
    // Text options with another format are said to do nothing.
    const CliRequest zemax =
        parseCommandLine({"-o", "x.txt", "--type", "lambertian", "--name", "LED"}, '.', 0);
    EXPECT_FALSE(zemax.tm25);
    ASSERT_FALSE(zemax.warnings.empty());
    EXPECT_EQ(zemax.warnings.back(), "--name is written only into TM-25 ray sets (--format tm25)");
}

TEST(Tm25Texts, TheDateFollowsSourceDateEpochAndLongTextsAreCut) {
    ::setenv("SOURCE_DATE_EPOCH", "1476365052", 1);
    EXPECT_EQ(tm25DateNow(), "2016-10-13T13:24:12Z");
    ::setenv("SOURCE_DATE_EPOCH", "0", 1);
    EXPECT_EQ(tm25DateNow(), "1970-01-01T00:00:00Z");
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(tm25DateNow().size(), 20u);

    const std::string path(2000, 'p');
    const CliRequest r = parseCommandLine(
        {"-o", "x.tm25", "--format", "tm25", "--type", "user", "--angular-y", path, "--angular-x",
         "x.ang", "--nax", "0.5", "--nay", "0.5"},
        '.', 0);
    ASSERT_TRUE(r.tm25);
    const std::string& reference = r.tm25->texts[kTm25DataReference];
    EXPECT_EQ(reference.size(), 999u);
    EXPECT_EQ(reference.substr(996), "...");
    // The field keeps a zero after its 999 characters.
    const std::string bytes = encodeTm25Header(*r.tm25);
    const std::size_t field = 288 + kTm25DataReference * 4000;
    EXPECT_EQ(bytes.substr(field + 999 * 4, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.substr(field + 996 * 4, 4), std::string("." "\0\0\0", 4));
}

}  // namespace
}  // namespace lumiva
