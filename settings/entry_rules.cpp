#include "settings/entry_rules.h"

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/analytic_parameters.h"
#include "distributions/preview.h"

namespace lumiva {

std::optional<std::string> keptApertureText(std::string_view text, char decimalSeparator) {
    return boundedText(text, 0, kGreatestAperture, kGreatestApertureText, decimalSeparator);
}

std::optional<std::string> keptExponentText(std::string_view text, char decimalSeparator) {
    return boundedText(text, 0, kGreatestExponent, kGreatestExponentText, decimalSeparator);
}

double apertureOfText(std::string_view text, char decimalSeparator) {
    const std::optional<std::string> kept = keptApertureText(text, decimalSeparator);
    if (!kept) throw Failure("the aperture is empty");
    return textToFloat(*kept, decimalSeparator);
}

std::optional<ApertureEstimate> pickAngularFile(RunEntries& entries, DistributionSlot slot,
                                                const std::string& path, char decimalSeparator) {
    entries.distributionFiles[slot] = path;
    if (entries.angularType != AngularType::UserDefined) return std::nullopt;
    const Distribution profile = readPreviewFile(path, decimalSeparator);
    const ApertureEstimate estimate = entries.profileReading == ProfileReading::Linear
                                          ? photometricEstimate(profile)
                                          : angularFileEstimate(profile);
    const double aperture = apertureOfText(
        apertureEstimateText(estimate.aperture, decimalSeparator), decimalSeparator);
    (slot == kAngularY ? entries.naY : entries.naX) = aperture;
    return estimate;
}

}  // namespace lumiva
