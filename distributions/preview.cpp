#include "distributions/preview.h"

#include <cmath>

#include "base/number_text.h"

namespace lumiva {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

Distribution readPreviewFile(const std::string& pickerText, char decimalSeparator) {
    return readDistributionFile(pickerText, decimalSeparator, kPreviewTableCapacity);
}

std::vector<std::pair<double, double>> previewPoints(const Distribution& d) {
    std::vector<std::pair<double, double>> points;
    for (std::size_t k = 0; k + 1 < d.count(); ++k)
        points.emplace_back(d.abscissae[k], d.ordinates[k]);
    return points;
}

float apertureEstimate(const Distribution& d) {
    float estimate = kNoApertureEstimate;
    for (std::size_t k = 0; k + 1 < d.count(); ++k) {
        estimate = static_cast<float>(std::sin(d.abscissae[k] * kPi / 180));
        if (!(d.ordinates[k + 1] >= kEmissionEndIntensity)) break;
    }
    return estimate;
}

std::string apertureEstimateText(float estimate, char decimalSeparator) {
    return fixedText(estimate, kApertureEstimateDecimals, decimalSeparator);
}

}  // namespace lumiva
