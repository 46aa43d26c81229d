#pragma once
// The rules an entry obeys wherever it is entered: the window's edits apply them as the
// user types, a configuration file's lines and lumiva-gen's files go through the same ones.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "distributions/preview.h"
#include "settings/run_entries.h"

namespace lumiva {

struct IntegerRange {
    std::int32_t least, greatest;
};
inline constexpr IntegerRange kRayCountRange{1, 1000000000};
inline constexpr IntegerRange kSourceFluxRange{5, 50000};  // watts; takes no part in a run
inline constexpr IntegerRange kExtentRange{0, 360};        // degrees

// Lengths in mm: an emitter's sizes, from 0, and a component's offsets, either way, within
// greatestLength(format). A ray's coordinate is at most half a size plus an offset, which
// its ray set must hold: 1e38 where its fields are single-precision numbers (binary formats
// and TM-25, up to 3.4e+38), 1e300 in the text formats, which write any double.
inline constexpr double kGreatestLength = 1e300;
inline constexpr double kGreatestSinglePrecisionLength = 1e38;
double greatestLength(OutputFormat format);
// The range of a size (or, `eitherWay`, of an offset) as a message gives it, with what
// narrows it: "from 0 to 1e+38: Zemax binary holds single-precision numbers (3.4e+38)".
std::string lengthRangeText(OutputFormat format, bool eitherWay);

// Numerical apertures are kept within 0 ... 1, shape exponents within 0 ... 1000; a text
// above the bound becomes the bound's text.
inline constexpr float kGreatestAperture = 1;
inline constexpr const char* kGreatestApertureText = "1";
inline constexpr float kGreatestExponent = 1000;
inline constexpr const char* kGreatestExponentText = "1000";

// The text an aperture edit keeps (boundedText within 0 ... 1); nullopt for an empty text.
std::optional<std::string> keptApertureText(std::string_view text, char decimalSeparator);
// The text a shape-exponent edit keeps (within 0 ... 1000); nullopt for an empty text.
std::optional<std::string> keptExponentText(std::string_view text, char decimalSeparator);

// An aperture entered as text, as its edit keeps it and the run then reads it. Throws
// Failure("the aperture is empty") for an empty text and notValidFloat for a text that is
// not a number.
double apertureOfText(std::string_view text, char decimalSeparator);

// Choosing an angular distribution file (slot kAngularY or kAngularX), as the window's
// picker does: with the type User Defined, the aperture of that file's direction (NAy for
// Y, NAx for X) becomes the preview's estimate of the file, which it returns (none for the
// other types). A file of a photometric file's profile (entries.profileReading Linear) is
// estimated by photometricEstimate, any other by the window's rule. Throws the reading
// failures.
std::optional<ApertureEstimate> pickAngularFile(RunEntries& entries, DistributionSlot slot,
                                                const std::string& path, char decimalSeparator);

// The same for a profile already read (a photometric file's, named `name`), which the run
// then takes as it is. The estimate reads what the preview holds: a User Defined caller
// refuses a longer profile first, in its own words (at most kPreviewTableCapacity angles).
std::optional<ApertureEstimate> pickAngularTable(RunEntries& entries, DistributionSlot slot,
                                                 const std::string& name,
                                                 std::shared_ptr<const Distribution> table);

}  // namespace lumiva
