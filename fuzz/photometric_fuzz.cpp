// Photometric files (IES LM-63 and EULUMDAT) as lumiva-ies, lumiva-gen --angular-ies and
// lumiva-check read them. The first byte chooses the format ("E" for EULUMDAT, anything
// else for IES), the rest is the file. Every file either reads or throws a Failure at one
// of its lines; what reads gives two profiles over the same ascending angles, in percent of
// a peak one of them reaches. Blanks after the data change nothing, a value there is
// refused.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "distributions/distribution_file.h"
#include "distributions/photometric.h"
#include "fuzz_check.h"

namespace lumiva::fuzz {
namespace {

// Lines of the text as the messages count them: CR LF, LF or CR end one.
std::size_t lineCount(std::string_view text) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++lines;
    }
    return lines;
}

std::optional<PhotometricProfiles> profilesOf(std::string_view text, const std::string& path) {
    try {
        return parsePhotometricText(text, path);
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(failure.line() <= lineCount(text), "a failure's line lies within the text");
        return std::nullopt;
    }
}

void checkProfiles(const PhotometricProfiles& p) {
    check(std::isfinite(p.peak) && p.peak > 0, "the peak is finite and above 0");
    check(!p.unit.empty() && !p.format.empty(), "the unit and the format are named");
    check(p.y.abscissae == p.x.abscissae, "both profiles over the same angles");
    const std::vector<double>& angles = p.y.abscissae;
    check(angles.size() >= 2 && angles.size() <= kRunTableCapacity,
          "2 to a run table's capacity of angles");
    for (std::size_t i = 0; i < angles.size(); ++i) {
        check(angles[i] >= 0 && angles[i] <= 180, "angles within 0 ... 180");
        check(i == 0 || angles[i] > angles[i - 1], "angles ascending");
    }
    double largest = 0;
    for (const Distribution* profile : {&p.y, &p.x}) {
        check(profile->ordinates.size() == angles.size(), "a percentage for every angle");
        for (const double percent : profile->ordinates) {
            check(percent >= 0 && percent <= 100, "percentages within 0 ... 100");
            largest = std::max(largest, percent);
        }
    }
    check(largest == 100, "the peak is 100 %");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    const bool eulumdat = size > 0 && data[0] == 'E';
    const std::string path = eulumdat ? "fuzz.ldt" : "fuzz.ies";
    const std::string_view text =
        size == 0 ? std::string_view()
                  : std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<PhotometricProfiles> read = profilesOf(text, path);
    if (!read) return 0;
    checkProfiles(*read);

    // After a last 0x1A, which is no part of the text, anything added would be.
    if (!text.empty() && text.back() == '\x1A') return 0;
    const std::string padded = std::string(text) + std::string("\r\n \t\0\n", 6);
    const std::optional<PhotometricProfiles> same = profilesOf(padded, path);
    check(same && same->peak == read->peak && same->y.ordinates == read->y.ordinates &&
              same->x.ordinates == read->x.ordinates,
          "blanks, line ends and NULs after the data change nothing");
    check(!profilesOf(std::string(text) + "\n1", path), "a value after the data is refused");
    return 0;
}
