#pragma once
// Profiles made of straight lines for the tests, and their integrals written out, for the
// tests that check the share of a source's flux a run's apertures leave out.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "distributions/distribution_file.h"

namespace lumiva::test {

// A profile of these angles (degrees) and values, as a distribution file would give it.
inline Distribution profile(std::vector<double> abscissae, std::vector<double> ordinates) {
    Distribution d;
    d.abscissae = std::move(abscissae);
    d.ordinates = std::move(ordinates);
    return d;
}

// ∫ I sin θ dθ from a0 to a1 (degrees) of the straight line from i0 at a0 to i1 at a1:
// with I = c + m θ, the primitive of (c + m θ) sin θ is -c cos θ + m (sin θ - θ cos θ).
inline double lineMoment(double a0, double a1, double i0, double i1) {
    const double degree = 3.141592653589793 / 180;
    const double t0 = a0 * degree, t1 = a1 * degree;
    const double m = (i1 - i0) / (t1 - t0), c = i0 - m * t0;
    const auto primitive = [&](double t) {
        return -c * std::cos(t) + m * (std::sin(t) - t * std::cos(t));
    };
    return primitive(t1) - primitive(t0);
}

// The share of a rotationally symmetric profile's flux beyond 90° from the axis (the
// profile of angles `a` and values `v`, straight lines between them, 0 to 180 degrees, 90
// one of its angles).
template <std::size_t N>
double shareBeyond90(const double (&a)[N], const double (&v)[N]) {
    double all = 0, up = 0;
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const double moment = lineMoment(a[k], a[k + 1], v[k], v[k + 1]);
        all += moment;
        if (a[k] >= 90) up += moment;
    }
    return up / all;
}

}  // namespace lumiva::test
