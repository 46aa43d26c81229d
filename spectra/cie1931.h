#pragma once
// Colorimetry of the CIE 1931 standard observer: its colour-matching functions, of which ȳ
// is the photopic luminous efficiency V(λ), and the luminous efficacy that turns watts into
// lumens through it.

#include <cstddef>

namespace lumiva {

inline constexpr int kCie1931FirstNm = 360;
inline constexpr int kCie1931LastNm = 830;

struct Cie1931Row {
    double x, y, z;  // x̄, ȳ, z̄
};
// One row a nanometre from kCie1931FirstNm (cie1931_table.cpp, with its source).
extern const Cie1931Row kCie1931[kCie1931LastNm - kCie1931FirstNm + 1];

// K_m: lumens a watt at 555 nm (540 THz), where V(λ) is 1.
inline constexpr double kMaximumLuminousEfficacy = 683.002;

// x̄ ȳ z̄ at `nanometres`, linear between the table's nanometres and 0 outside 360 ... 830 nm
// (and for a wavelength that is not a number).
Cie1931Row observerAt(double nanometres);

// V(λ) at `nanometres`: ȳ of observerAt.
inline double luminousEfficiency(double nanometres) { return observerAt(nanometres).y; }

// Lumens of `watts` of light of one wavelength.
inline double lumensOf(double watts, double nanometres) {
    return watts * kMaximumLuminousEfficacy * luminousEfficiency(nanometres);
}

}  // namespace lumiva
