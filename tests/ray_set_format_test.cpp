#include "raysets/ray_set_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "raysets/ray_format.h"

namespace lumiva {
namespace {

constexpr const char* kTraceProTop =
    "!! Source file: C:tolvinesk.oml \r\n"
    "\r\n"
    "TracePro Release: 4 0 0 \r\n";

TEST(RaySetFormat, TextHeadersAreTheKnownLines) {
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
            char line[kMaxRayLineChars];
            expected.append(line, formatRayLine(ray.fields, line));
        }
        std::vector<char> out(rays.size() * format.maxRecordBytes() + 8, '#');
        const std::size_t n = format.encode(rays, out.data());
        EXPECT_EQ(std::string(out.data(), n), expected);
        EXPECT_EQ(out[n], '#');
        EXPECT_EQ(format.encode({rays.data(), 0}, out.data()), 0u);
    }
}

}  // namespace
}  // namespace lumiva
