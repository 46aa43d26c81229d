#include "verification/check_target.h"

#include <cmath>

#include "base/failure.h"
#include "verification/check_bins.h"
#include "verification/check_text.h"

namespace lumiva {

namespace {

std::string describe(const RunParameters& p) {
    std::string text = angularTypeName(p.angularType);
    if (p.angularType == AngularType::Gaussian)
        text += " " + figureText(p.gx * kDegreesPerRadian) + "° × " +
                figureText(p.gy * kDegreesPerRadian) + "°";
    if (p.angularType == AngularType::UserDefined)
        text += p.symmetry == Symmetry::Elliptical ? " (elliptical symmetry)"
                                                   : " (rectangular symmetry)";
    text += ", apertures " + figureText(std::sin(p.ax)) + " × " + figureText(std::sin(p.ay)) +
            " (" + (p.naLimits == NaLimits::Ellipse ? "ellipse" : "rectangle") + ")";
    text += ", extent " + figureText(p.extent * kDegreesPerRadian) + "°";
    text += std::string(", ") + (p.shape == Shape::Elliptical ? "elliptical" : "rectangular") +
            " emitter " + figureText(p.xSize) + " × " + figureText(p.ySize) + " mm";
    return text;
}

}  // namespace

CheckTarget targetOf(const RunEntries& entries, char decimalSeparator) {
    CheckTarget target;
    target.parameters = toRunParameters(entries);
    if (target.parameters.angularType == AngularType::UserDefined) {
        const auto& files = target.parameters.distributionFiles;
        if (!files[kAngularY] || !files[kAngularX])
            throw Failure("a User Defined target needs both angular files");
        target.angularY =
            readDistributionFile(*files[kAngularY], decimalSeparator, kRunTableCapacity);
        target.angularX =
            readDistributionFile(*files[kAngularX], decimalSeparator, kRunTableCapacity);
    }
    target.description = describe(target.parameters);
    return target;
}

}  // namespace lumiva
