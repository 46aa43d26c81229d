#pragma once
// What the preview chart shows of a distribution file, and the numerical aperture it
// estimates from an angular file.

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "distributions/distribution_file.h"

namespace lumiva {

// A distribution file as the preview reads it (at most kPreviewTableCapacity values a line).
Distribution readPreviewFile(const std::string& pickerText, char decimalSeparator);

// The points a curve shows: every pair but the last, in file order.
std::vector<std::pair<double, double>> previewPoints(const Distribution& d);

// The estimate starts here and stays here for a file of fewer than two angles.
inline constexpr float kNoApertureEstimate = 5.0f;
// The relative intensity below which the emission is taken to have ended.
inline constexpr double kEmissionEndIntensity = 0.1;
// The aperture text has this many decimals.
inline constexpr int kApertureEstimateDecimals = 6;

// The sine of the last angle before the first ordinate, counted from the second, that
// falls below 0.1 (or is not a number); the sine of the next-to-last angle when none does.
// Kept in single precision.
float apertureEstimate(const Distribution& angular);

// An estimate with the angle it comes from, in degrees (none, NaN, for fewer than two
// angles).
struct ApertureEstimate {
    float aperture = kNoApertureEstimate;
    double degrees = std::numeric_limits<double>::quiet_NaN();
};

// apertureEstimate with the angle whose sine it is: the rule of the window's picker, which
// .ang files keep.
ApertureEstimate angularFileEstimate(const Distribution& angular);

// The estimate of a profile read from a photometric file. Such profiles often reach 180°
// (light going up), where the sine falls back towards 0 and would make a wide source a
// pencil beam: when the profile is still at or above 0.1 at 90° or beyond before it first
// falls below, the estimate is 1 (the hemisphere) and comes from the last angle it is
// above (the last angle when it never falls); otherwise it is angularFileEstimate's.
ApertureEstimate photometricEstimate(const Distribution& profile);

// The estimate as the picker writes it into an aperture edit: six decimals.
std::string apertureEstimateText(float estimate, char decimalSeparator);

}  // namespace lumiva
