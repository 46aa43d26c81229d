#pragma once
// The analytic angular parameters as their edits keep them while the user types: bounds
// checked on the single-precision value, and the aperture a Gaussian width implies.

#include <optional>
#include <string>
#include <string_view>

namespace lumiva {

// The text the edit is left with: a lone "-" becomes "0", a number above `upper` becomes
// `upperText`, one below `lower` becomes "0", any other number stays as typed. nullopt for
// an empty text (the validation stops silently and the text stays empty). A text that is
// not a number throws notValidFloat.
std::optional<std::string> boundedText(std::string_view text, float lower, float upper,
                                       std::string_view upperText, char decimalSeparator);

// Gaussian widths are kept within 1 ... 1000 degrees; a text beyond becomes the bound's.
inline constexpr float kLeastWidth = 1;
inline constexpr const char* kLeastWidthText = "1";
inline constexpr float kGreatestWidth = 1000;
inline constexpr const char* kGreatestWidthText = "1000";
// The emission of a Gaussian profile is taken to reach this many widths from the axis...
inline constexpr double kApertureWidths = 2.45;
// ...so from this width on (2.45 × 36.6 ≈ 90 degrees) the aperture is all but 1.
inline constexpr double kWidthOfFullAperture = 36.6;
// Written with a point here; an edit gets it with the regional separator
// (withDecimalSeparator), as it gets every number text the program writes, so that it
// reads back.
inline constexpr const char* kFullApertureText = "0.9999";
// The apertures a switch to the User Defined type presets, until a file is picked.
inline constexpr const char* kUserDefinedApertureText = "0.99";

// The aperture text a width g (degrees, already within its bounds) implies: the sine of
// 2.45 g with four decimals, or "0.9999" from 36.6 degrees on; with the given separator.
std::string apertureTextOfWidth(float width, char decimalSeparator);

}  // namespace lumiva
