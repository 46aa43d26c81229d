#pragma once
// What the preview chart shows of a distribution file, and the numerical aperture it
// estimates from an angular file.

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

// The estimate as the picker writes it into an aperture edit: six decimals.
std::string apertureEstimateText(float estimate, char decimalSeparator);

}  // namespace lumiva
