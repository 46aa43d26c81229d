// lumiva-check on TM-25 sets: what the header states beside what the rays hold, the
// wavelength rule, and the text fields cut in the summary but whole in summary.json.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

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
        const std::vector<std::string> lines = summaryLines(r);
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
    const std::vector<std::string> lines = summaryLines(r);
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
