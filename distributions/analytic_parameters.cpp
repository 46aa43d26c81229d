/*
 * Turns a typed value into the text to show within bounds, and an aperture width into its text, in
 * the given decimal separator.
 */
#include "distributions/analytic_parameters.h"

#include <cmath>

#include "base/angles.h"
#include "base/number_text.h"

namespace lumiva {

namespace {


}  // namespace

std::optional<std::string> boundedText(std::string_view text, float lower, float upper,
                                       std::string_view upperText, char decimalSeparator) {
    // Empty stays unset; a lone minus sign, or a value under `lower`, shows as 0; above `upper`
    // shows `upperText`; otherwise the text as typed.
    if (text.empty()) return std::nullopt;
    if (text == "-") return std::string("0");
    const float value = static_cast<float>(textToFloat(text, decimalSeparator));
    if (value > upper) return std::string(upperText);
    if (value < lower) return std::string("0");
    return std::string(text);
}

std::string apertureTextOfWidth(float width, char decimalSeparator) {
    const double g = width;
    if (g >= kWidthOfFullAperture) return withDecimalSeparator(kFullApertureText, decimalSeparator);
    // The sine of the width times kApertureWidths, taken in degrees, with four decimals.
    return fixedText(std::sin(g * kApertureWidths * kPi / 180), 4, decimalSeparator);
}

}  // namespace lumiva
