// Distribution files (".ang", ".spa") as the preview and a run read them, and the aperture
// the preview estimates from one. The first byte chooses the decimal separator ("," or
// anything else for "."), the rest is the file. Every file either reads or throws a
// Failure; what reads holds a pair for every abscissa, within the table's capacity.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text_file.h"
#include "distributions/distribution_file.h"
#include "distributions/preview.h"
#include "fuzz_check.h"

namespace lumiva::fuzz {
namespace {

const std::string kPath = "fuzz.ang";

void checkLines(std::string_view text, const std::vector<std::string>& lines) {
    std::size_t chars = 0;
    std::string joined;
    for (const std::string& line : lines) {
        check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
              "a line holds no line end and no NUL");
        chars += line.size();
        joined += line + '\n';
    }
    check(chars <= text.size(), "lines hold no more than the text");
    check(splitLines(joined) == lines, "lines ended with LF split into the same lines");
}

std::optional<Distribution> distributionOf(const std::vector<std::string>& lines, char separator,
                                           std::size_t capacity) {
    try {
        return parseDistribution(lines, separator, kPath, capacity);
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(failure.line() == 0 || failure.line() == 1 || failure.line() == 3,
              "a distribution fails at line 1 or 3 when at a line");
        return std::nullopt;
    }
}

void checkDistribution(const Distribution& d, std::size_t capacity) {
    check(d.count() == d.abscissae.size(), "the count is that of the abscissae");
    check(d.abscissae.size() <= capacity, "abscissae within the capacity");
    check(d.ordinates.size() <= capacity, "ordinates within the capacity");
    check(d.ordinates.size() >= d.abscissae.size(), "an ordinate for every abscissa");
    for (const double x : d.abscissae) check(std::isfinite(x), "abscissae are finite");
    for (const double y : d.ordinates) check(std::isfinite(y), "ordinates are finite");

    const std::size_t points = d.count() < 2 ? 0 : d.count() - 1;
    check(previewPoints(d).size() == points, "the preview shows every pair but the last");

    const float estimate = apertureEstimate(d);
    if (d.count() < 2)
        check(estimate == kNoApertureEstimate, "no estimate from fewer than two angles");
    else
        check(std::isnan(estimate) || (estimate >= -1 && estimate <= 1), "an estimate is a sine");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    const Input input = splitInput(data, size);
    const std::vector<std::string> lines = splitLines(input.text);
    checkLines(input.text, lines);

    const std::optional<Distribution> run =
        distributionOf(lines, input.separator, kRunTableCapacity);
    const std::optional<Distribution> preview =
        distributionOf(lines, input.separator, kPreviewTableCapacity);
    if (run) checkDistribution(*run, kRunTableCapacity);
    if (preview) {
        checkDistribution(*preview, kPreviewTableCapacity);
        // The preview's table is the smaller: what it reads, a run reads alike.
        check(run && run->abscissae == preview->abscissae && run->ordinates == preview->ordinates,
              "a run reads what the preview reads");
    }
    return 0;
}
