#pragma once
// Photometric files, the intensity tables lamp makers publish: IES LM-63 (the 1995, 2002
// and 2019 editions, photometric type C) and EULUMDAT (.ldt). Each is reduced to the two
// angular profiles our .ang files hold: Y from the C90 and C270 half-planes, X from the C0
// and C180 half-planes, in percent of the largest intensity of the two. Each format is
// read, and written (intensity_table.h), in a file of its own: ies.cpp, eulumdat.cpp.

#include <cstddef>
#include <string>
#include <string_view>

#include "distributions/distribution_file.h"

namespace lumiva {

struct PhotometricProfiles {
    // Abscissae: degrees from the emission axis, ascending; ordinates: percent, 100 at the
    // largest value of the two profiles together.
    Distribution y;      // C90 / C270
    Distribution x;      // C0 / C180
    double peak = 0;     // the intensity that became 100 %, multipliers applied, in `unit`
    std::string unit;    // "cd" (IES) or "cd/klm" (EULUMDAT)
    std::string format;  // "IES LM-63-2002", "EULUMDAT", ...
};

// More planes than one every tenth of a degree is no measurement: such a file is refused.
inline constexpr std::size_t kMostPhotometricPlanes = 3601;
// Far above any real photometric file (a few hundred kilobytes at most); reading stops
// with a failure here, so that no input, however large or endless, is read whole.
inline constexpr std::size_t kMostPhotometricBytes = std::size_t{64} << 20;

// Whether `path` names an EULUMDAT file (extension ".ldt" in any letter case); any other
// file is read as IES LM-63.
bool isEulumdatPath(std::string_view path);

// The profiles of the photometric file at `path`, which must be a regular file. Every
// failure is a Failure marked with the file and, where one is to blame, the line: a file
// that cannot be opened, a malformed or truncated file, values beyond those its counts
// need (only blanks, line ends, NULs and a last 0x1A may follow them), photometric types A
// and B, more than kRunTableCapacity vertical angles, more than kMostPhotometricPlanes
// planes, and a file whose four half-planes hold no light.
PhotometricProfiles readPhotometricFile(const std::string& path);

// The same from a text already in memory; `path` chooses the format and names the file in
// messages.
PhotometricProfiles parsePhotometricText(std::string_view text, const std::string& path);

// How an angular file states the percentages: to four decimals, for people and the window;
// or exactly (the shortest text that reads back as the same double), for a run that reads
// the profile as the photometric file gives it.
enum class PercentDigits { Four, Exact };

// The text of an angular distribution file: line 1 the abscissae, line 2 `comment`, line 3
// the ordinates, every value followed by one space and every line by CR LF, numbers
// written with `decimalSeparator` (angles as exactly as they were read, percentages as
// `digits` says).
std::string angularFileText(const Distribution& profile, std::string_view comment,
                            char decimalSeparator, PercentDigits digits = PercentDigits::Four);

}  // namespace lumiva
