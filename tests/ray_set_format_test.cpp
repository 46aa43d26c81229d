/*
 * Checks the ray set formats in four tests: the header text of the two text formats, the encoding
 * of records into one buffer, the table of formats against the tests' own table in format_cases.h,
 * and a round trip of every writer through writeRaySet and RayReader. The round trip builds the
 * facts from the rays, writes the header, the body and the finish in that order, and then reads
 * the file back. Each value read must match to the precision of its format.
 */
#include "raysets/ray_set_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "format_cases.h"
#include "raysets/ray_format.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_writing.h"
#include "test_files.h"

namespace lumiva {
namespace {

// The fixed opening lines of every TracePro header. The cases below append the three count lines
// after them.
constexpr const char* kTraceProTop =
    "!! Source file: C:tolvinesk.oml \r\n"
    "\r\n"
    "TracePro Release: 4 0 0 \r\n";

TEST(RaySetFormat, TextHeadersAreTheKnownLines) {
    // Zemax writes the ray count and then 4. TracePro writes each of the three counts with six
    // decimals, followed by " ignored ", so {3, 21, 999} gives "3.000000 ignored \r\n21.000000
    // ignored \r\n999.000000 ignored \r\n".
    const struct {
        OutputFormat format;
        RaySetFacts facts;
        std::string expected;
    } cases[] = {
        {OutputFormat::Zemax, {30000, {}}, "30000 4\r\n"},
        {OutputFormat::Zemax, {1, {19, 19, 91}}, "1 4\r\n"},  // the counts are TracePro's
        {OutputFormat::Zemax, {2000000000, {}}, "2000000000 4\r\n"},
        {OutputFormat::TracePro,
         {30000, {3, 21, 999}},
         std::string(kTraceProTop) +
             "3.000000 ignored \r\n21.000000 ignored \r\n999.000000 ignored \r\n"},
        {OutputFormat::TracePro,
         {1, {0, 0, 0}},
         std::string(kTraceProTop) +
             "0.000000 ignored \r\n0.000000 ignored \r\n0.000000 ignored \r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raySetFormat(c.format).header(c.facts), c.expected)
            << static_cast<int>(c.format) << " " << c.facts.rayCount;
}

// Records of every kind of field, the widest included, encoded in one call: each one's
// bytes are its formatRayLine, back to back, and nothing is written beyond them.
TEST(RaySetFormat, TextRecordsAreRayLinesBackToBack) {
    // Signed zeros, NaN of both signs, infinity and values near the double limits all push
    // formatRayLine toward its widest line.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<RayRecord> rays = {
        {{-2.3935e-4, 1.585e-05, 0.0, -0.5012285, 0.2271394, 0.8349466, 98}},
        {{-1e-300, -1.5e+300, -1e-300, -1e-300, -1e-300, -1e-300, -1e-300}},
        {{0.0, -0.0, nan, -nan, std::numeric_limits<double>::infinity(), 1, 0}},
        {{0.5, 0.25, 0, 0, 0, 1, 9.9999995}},
    };
    for (const OutputFormat which : {OutputFormat::TracePro, OutputFormat::Zemax}) {
        const RaySetFormat& format = raySetFormat(which);
        ASSERT_EQ(format.maxRecordBytes(), kMaxRayLineChars);
        std::string expected;
        for (const RayRecord& ray : rays) {
            // The buffer holds the longest possible line, and formatRayLine returns how many of
            // its chars it filled.
            char line[kMaxRayLineChars];
            expected.append(line, formatRayLine(ray.fields, line));
        }
        // The buffer fits the worst case plus 8 guard bytes of '#', so for 4 rays that is 4 *
        // maxRecordBytes + 8. A '#' still at out[n] shows that encode wrote nothing past the count
        // it returned.
        std::vector<char> out(rays.size() * format.maxRecordBytes() + 8, '#');
        const std::size_t n = format.encode(rays, out.data());
        EXPECT_EQ(std::string(out.data(), n), expected);
        EXPECT_EQ(out[n], '#');
        // An empty span of rays must encode to zero bytes.
        EXPECT_EQ(format.encode({rays.data(), 0}, out.data()), 0u);
    }
}

// Every line of the table of formats is its line of the tests' table, written out by hand,
// and no two lines share a name.
TEST(FormatTable, EveryLineHasItsCase) {
    std::set<std::string> options, titles, pythonNames;
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        SCOPED_TRACE(entry.option);
        const test::FormatCase* c = test::formatCaseOf(entry.format);
        ASSERT_NE(c, nullptr) << "no line in the tests' table of formats (tests/format_cases.h)";
        EXPECT_STREQ(entry.option, c->option);
        EXPECT_STREQ(entry.title, c->title);
        EXPECT_STREQ(entry.checkName, c->checkName);
        EXPECT_STREQ(entry.pythonName, c->pythonName);
        EXPECT_EQ(entry.wavelengthPerRay, c->wavelengthPerRay);
        EXPECT_EQ(entry.singlePrecision, c->singlePrecision);
        EXPECT_EQ(entry.statesCount, c->statesCount);
        // Comparing addresses requires formatEntry to hand back this very table entry, not an
        // equal copy.
        EXPECT_EQ(&formatEntry(entry.format), &entry);
        // A format that holds no wavelength has no writer for one.
        EXPECT_EQ(&entry.writer({.wavelengthPerRay = true}) != &entry.writer({}),
                  entry.wavelengthPerRay);
        EXPECT_TRUE(options.insert(entry.option).second);
        EXPECT_TRUE(titles.insert(entry.title).second);
        EXPECT_TRUE(pythonNames.insert(entry.pythonName).second);
        // Every format is named where the help lines list the formats read.
        const std::string title = entry.title;
        // For a text format, the title is cut before its " text" suffix, so a title "X text" is
        // searched for as "X".
        EXPECT_NE(
            readFormatsText().find(entry.text() ? title.substr(0, title.rfind(" text")) : title),
            std::string::npos)
            << readFormatsText();
    }
    // The loop only goes from table entries to cases, so this equal count is what rules out a case
    // line with no format behind it.
    EXPECT_EQ(raySetFormats().size(), std::size(test::kFormatCases));
    EXPECT_EQ(wavelengthFormatsText(false), "Zemax binary or TM-25");
    EXPECT_EQ(wavelengthFormatsText(true), "--format zemax-binary or --format tm25");
}

// Each writer of the table, with and without a wavelength a ray, through the one write
// routine: the reader tells the format by its bytes and hands back the rays written, to
// the format's precision, in records of the size the tests' table states.
TEST(FormatTable, EveryWriterWritesWhatTheReaderReadsBack) {
    const std::vector<RayRecord> rays = {
        {{-2.3935e-4, 1.585e-05, 0.0, -0.5012285, 0.2271394, 0.8349466, 98}, 0.455},
        {{12.5, -3.25, 0.125, 0, 0, 1, 0.001}, 0.7},
        {{0.5, 0.25, 0, 0.6, 0, 0.8, 9.9999995}, 0.38},
    };
    test::WorkingFolder folder;
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        for (const bool wavelength : {false, true}) {
            // A format without a wavelength per ray has only one writer, so its wavelength variant
            // is skipped.
            if (wavelength && !entry.wavelengthPerRay) continue;
            SCOPED_TRACE(std::string(entry.option) + (wavelength ? " with wavelengths" : ""));
            const test::FormatCase* c = test::formatCaseOf(entry.format);
            ASSERT_NE(c, nullptr);
            const RaySetFormat& format = entry.writer({.wavelengthPerRay = wavelength});
            std::vector<RayRecord> written = rays;
            RaySetFacts facts;
            facts.rayCount = static_cast<std::int64_t>(written.size());
            facts.wavelengthRange[0] = 0.38;
            facts.wavelengthRange[1] = 0.7;
            for (RayRecord& ray : written) {
                // Lumens are 683 times the flux field, and only for formats that take lumens, so
                // the first ray gives 683 * 98 = 66934. The sums collect in float, as the facts
                // hold them.
                ray.lumens = format.takesLumens() ? 683 * ray.fields[6] : 0;
                facts.fluxSum += static_cast<float>(ray.fields[6]);
                facts.luminousSum += static_cast<float>(ray.lumens);
            }
            RaySetFile file("rays");
            // Inside writeRaySet the order is header, then the encoded records, then finish, which
            // can write what the format states at its end.
            writeRaySet(file, [&](RaySetWriting& writing) {
                writing.header(format.header(facts));
                // The body is sized for the worst case, but only the bytes that encode reports are
                // written.
                std::vector<char> body(written.size() * format.maxRecordBytes());
                writing.file().write(body.data(), format.encode(written, body.data()));
                writing.finish(format, facts);
            });

            RayReader reader("rays");
            EXPECT_EQ(reader.info().format, entry.format);
            EXPECT_EQ(reader.info().statedCount.has_value(), c->statesCount);
            EXPECT_EQ(reader.info().wavelengthPerRay, wavelength);
            EXPECT_EQ(reader.info().recordBytes,
                      wavelength ? c->spectralRecordBytes : c->recordBytes);
            // Eight slots are more than the three rays written. The vector is cut to the count
            // that read returns.
            std::vector<RayRecord> read(8);
            read.resize(reader.read(read));
            ASSERT_EQ(read.size(), written.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                for (int k = 0; k < 7; ++k) {
                    const double value = written[i].fields[k];
                    // Single precision formats must return exactly the float of the value. The
                    // others must be within a relative 1e-6, which makes the tolerance for a zero
                    // exactly zero.
                    if (entry.singlePrecision)
                        EXPECT_EQ(read[i].fields[k], static_cast<float>(value)) << i << " " << k;
                    else
                        EXPECT_NEAR(read[i].fields[k], value, 1e-6 * std::fabs(value))
                            << i << " " << k;
                }
                if (wavelength) {
                    EXPECT_NEAR(read[i].wavelength, written[i].wavelength, 1e-6);
                }
            }
            // A second read must return nothing, so no record follows the three that were written.
            EXPECT_EQ(reader.read(read), 0u);
        }
    }
}

}  // namespace
}  // namespace lumiva
