#pragma once
// Colour from tristimulus values: the CIE 1931 chromaticity, the CIE 1960 uv and CIE 1976
// u'v' diagrams, the Planckian locus, and the correlated colour temperature with its
// distance from the locus (Duv) by Ohno's combined method.

#include <array>
#include <optional>

#include "spectra/cie1931.h"

namespace lumiva {

struct Tristimulus {
    double X = 0, Y = 0, Z = 0;

    Tristimulus& operator+=(const Tristimulus& o) {
        X += o.X;
        Y += o.Y;
        Z += o.Z;
        return *this;
    }
    Tristimulus operator*(double k) const { return {X * k, Y * k, Z * k}; }
};

struct Point2 {
    double a = 0, b = 0;  // x, y; u, v; or u', v'
};

// CIE 1931 (x, y); CIE 1960 (u, v); CIE 1976 (u', v'). All 0 for X + Y + Z = 0.
Point2 xyOf(const Tristimulus& t);
Point2 uv1960Of(const Tristimulus& t);
Point2 uvPrimeOf(const Tristimulus& t);
// The Jacobian of (u', v') by (X, Y, Z): what carries the noise of the sums to the colour.
std::array<std::array<double, 3>, 2> uvPrimeJacobian(const Tristimulus& t);

// The tristimulus values of a Planck radiator at `kelvin`, 1 nm sums over the observer's
// table (second radiation constant 1.4388e-2 m K); their scale is arbitrary.
Tristimulus planckTristimulus(double kelvin);

// Ohno's method (2013) holds from here to there; outside it, and beyond |Duv| 0.05, a
// colour has no correlated colour temperature.
inline constexpr double kLowestCct = 1000;
inline constexpr double kHighestCct = 20000;
inline constexpr double kLargestDuv = 0.05;

struct ColourTemperature {
    double kelvin = 0;
    double duv = 0;  // positive above the locus (towards green), negative below
};

// The correlated colour temperature and Duv of a colour in CIE 1960 uv: the nearest point
// of a table of the locus at 1 % steps, refined twice over the steps beside it, then
// Ohno's triangular solution for |Duv| < 0.002 and his parabolic one beyond. None outside
// kLowestCct ... kHighestCct or beyond kLargestDuv.
std::optional<ColourTemperature> colourTemperatureOf(const Tristimulus& t);

// x̄ ȳ z̄ at a wavelength from a table at 0.1 nm steps (nearest): one lookup a ray.
class FineObserver {
public:
    FineObserver();
    Tristimulus at(double nanometres) const {
        const double offset = (nanometres - kCie1931FirstNm) * 10 + 0.5;
        if (!(offset >= 0 && offset < static_cast<double>(rows_.size()))) return {};
        return rows_[static_cast<std::size_t>(offset)];
    }

private:
    std::array<Tristimulus, (kCie1931LastNm - kCie1931FirstNm) * 10 + 1> rows_;
};

}  // namespace lumiva
