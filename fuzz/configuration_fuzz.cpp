// "lumiva.cfg" as lumiva-gen and the window read it, and the run built from it. The first
// byte chooses the decimal separator ("," or anything else for "."), the rest is the file.
// Every file either loads or throws a Failure at one of its 17 lines; what loads keeps
// every entry within its range and builds a run.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "fuzz_check.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"
#include "settings/run_entries.h"

namespace lumiva::fuzz {
namespace {

bool within(std::int64_t value, IntegerRange range) {
    return value >= range.least && value <= range.greatest;
}

// An aperture is kept within 0 ... 1 in single precision.
bool isAperture(double value) {
    const auto single = static_cast<float>(value);
    return single >= 0 && single <= kGreatestAperture;
}

bool isAngle(double radians) { return std::isfinite(radians) && std::fabs(radians) <= kPi / 2; }

// Line `number` names a file, or none when empty.
bool namesFile(const std::vector<std::string>& lines, std::size_t number,
               const std::optional<std::string>& file) {
    const std::string& line = lines[number - 1];
    return line.empty() ? !file.has_value() : file == line;
}

void checkEntries(const std::vector<std::string>& lines, const RunEntries& e) {
    check(lines.size() >= kConfigurationLineCount, "a loaded file has all its lines");
    check(within(e.rayCount, kRayCountRange), "the ray count within its range");
    check(within(e.extentDegrees, kExtentRange), "the extent within its range");
    check(e.rayCount ==
              std::clamp(textToInteger(lines[4]), kRayCountRange.least, kRayCountRange.greatest),
          "line 5 is the ray count");
    check(isAperture(e.naX) && isAperture(e.naY), "apertures within 0 ... 1");
    check(std::isfinite(e.xSize) && std::isfinite(e.ySize), "sizes are finite");
    check(e.traceProPath == lines[0] && e.zemaxPath == lines[1], "lines 1 and 2 are the paths");
    check(namesFile(lines, 3, e.distributionFiles[kAngularY]) &&
              namesFile(lines, 4, e.distributionFiles[kAngularX]) &&
              namesFile(lines, 16, e.distributionFiles[kSpatialY]) &&
              namesFile(lines, 17, e.distributionFiles[kSpatialX]),
          "lines 3, 4, 16 and 17 name the distribution files");

    const RunParameters p = toRunParameters(e);
    check(p.rayCount == e.rayCount, "the run draws the rays entered");
    check(isAngle(p.ax) && isAngle(p.ay), "aperture angles within a right angle");
    check(std::isfinite(p.thetaMax) && p.thetaMax <= kPi / 2 * std::sqrt(2.0),
          "the largest polar angle is finite");
    check(std::isfinite(p.extent) && p.extent >= 0 && p.extent <= 2 * kPi + 1e-12,
          "the azimuth within a turn");
    check(p.outputPath == outputPathOf(e), "the run writes where the format says");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    const Input input = splitInput(data, size);
    const std::vector<std::string> lines = splitLines(input.text);
    RunEntries entries;
    try {
        applyConfigurationLines(lines, entries, input.separator);
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(failure.line() >= 1 && failure.line() <= kConfigurationLineCount,
              "a load fails at one of the lines read");
        return 0;
    }
    checkEntries(lines, entries);
    return 0;
}
