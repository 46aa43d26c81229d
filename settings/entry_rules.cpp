#include "settings/entry_rules.h"

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/analytic_parameters.h"
#include "distributions/preview.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

static_assert(kGreatestSinglePrecisionLength * 1.5 < 3.4e38 && kGreatestLength * 1.5 < 1.7e308,
              "half a size and an offset fit in the formats' numbers");

double greatestLength(OutputFormat format) {
    return formatEntry(format).singlePrecision ? kGreatestSinglePrecisionLength : kGreatestLength;
}

std::string lengthRangeText(OutputFormat format, bool eitherWay) {
    const double greatest = greatestLength(format);
    std::string text = "from " + (eitherWay ? shortText(-greatest) : std::string("0")) + " to " +
                       shortText(greatest);
    if (formatEntry(format).singlePrecision)
        text += std::string(": ") + formatEntry(format).title +
                " holds single-precision numbers (3.4e+38)";
    return text;
}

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

namespace {

// The aperture of `slot`'s direction from `profile`, as the window's picker sets it.
ApertureEstimate estimateAperture(RunEntries& entries, DistributionSlot slot,
                                  const Distribution& profile, char decimalSeparator) {
    const ApertureEstimate estimate = entries.profileReading == ProfileReading::Linear
                                          ? photometricEstimate(profile)
                                          : angularFileEstimate(profile);
    const double aperture =
        apertureOfText(apertureEstimateText(estimate.aperture, decimalSeparator), decimalSeparator);
    (slot == kAngularY ? entries.naY : entries.naX) = aperture;
    return estimate;
}

}  // namespace

std::optional<ApertureEstimate> pickAngularFile(RunEntries& entries, DistributionSlot slot,
                                                const std::string& path, char decimalSeparator) {
    entries.distributionFiles[slot] = path;
    entries.distributionTables[slot].reset();
    if (entries.angularType != AngularType::UserDefined) return std::nullopt;
    return estimateAperture(entries, slot, readPreviewFile(path, decimalSeparator),
                            decimalSeparator);
}

std::optional<ApertureEstimate> pickAngularTable(RunEntries& entries, DistributionSlot slot,
                                                 const std::string& name,
                                                 std::shared_ptr<const Distribution> table) {
    entries.distributionFiles[slot] = name;
    entries.distributionTables[slot] = table;
    if (entries.angularType != AngularType::UserDefined) return std::nullopt;
    return estimateAperture(entries, slot, *table, '.');
}

}  // namespace lumiva
