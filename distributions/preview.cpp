/*
 * Reads angular files for previews and estimates a profile's aperture from where its intensity
 * first falls below kEmissionEndIntensity. emissionEnd finds that angle. angularFileEstimate turns
 * it into the sine of the angle, while photometricEstimate gives a full aperture of 1 when the
 * light reaches 90 degrees or beyond, and otherwise falls back to the sine.
 */
#include "distributions/preview.h"

#include <cmath>

#include "base/angles.h"
#include "base/number_text.h"

namespace lumiva {

Distribution readPreviewFile(const std::string& pickerText, char decimalSeparator) {
    return readDistributionFile(pickerText, decimalSeparator, kPreviewTableCapacity);
}

std::vector<std::pair<double, double>> previewPoints(const Distribution& d) {
    std::vector<std::pair<double, double>> points;
    // Every point but the last becomes an (angle, ordinate) pair.
    for (std::size_t k = 0; k + 1 < d.count(); ++k)
        points.emplace_back(d.abscissae[k], d.ordinates[k]);
    return points;
}

namespace {

// The index of the last angle before the first ordinate, counted from the second, that
// falls below kEmissionEndIntensity; the next-to-last when none does (`fell` false).
// Needs two angles.
std::size_t emissionEnd(const Distribution& d, bool& fell) {
    // Tests the ordinates from the second to the next-to-last; because the test is negated, a NaN
    // also counts as below.
    for (std::size_t k = 0; k + 2 < d.count(); ++k)
        if (!(d.ordinates[k + 1] >= kEmissionEndIntensity)) {
            fell = true;
            return k;
        }
    fell = !(d.ordinates[d.count() - 1] >= kEmissionEndIntensity);
    return d.count() - 2;
}

}  // namespace

float apertureEstimate(const Distribution& d) { return angularFileEstimate(d).aperture; }

ApertureEstimate angularFileEstimate(const Distribution& d) {
    ApertureEstimate estimate;
    // Fewer than two points leave the estimate at its defaults.
    if (d.count() < 2) return estimate;
    bool fell = false;
    estimate.degrees = d.abscissae[emissionEnd(d, fell)];
    // The sine of the end angle: an emission ending at 30 degrees gives 0.5.
    estimate.aperture = static_cast<float>(std::sin(estimate.degrees * kPi / 180));
    return estimate;
}

ApertureEstimate photometricEstimate(const Distribution& d) {
    if (d.count() < 2) return angularFileEstimate(d);
    bool fell = false;
    const std::size_t end = emissionEnd(d, fell);
    // When nothing fell below the threshold, the light reaches the last angle rather than the
    // next-to-last.
    const double reach = fell ? d.abscissae[end] : d.abscissae[d.count() - 1];
    // A reach below 90 degrees, or a NaN, keeps the sine estimate.
    if (!(reach >= 90)) return angularFileEstimate(d);
    return {1.0f, reach};
}

std::string apertureEstimateText(float estimate, char decimalSeparator) {
    return fixedText(estimate, kApertureEstimateDecimals, decimalSeparator);
}

}  // namespace lumiva
