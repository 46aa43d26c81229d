/*
 * Builds a run's relative intensity once from its angular law and form, tests whether a direction
 * lies in the drawn domain, and integrates that intensity over a midpoint grid of the sphere to
 * find the share outside the aperture limits.
 */
#include "generation/relative_intensity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "generation/emission.h"

namespace lumiva {

namespace {

// The midpoint grid of shareOutsideAperture: 0.1° of polar angle, 0.25° of azimuth over
// one quadrant (the intensity and the aperture test depend on |sin φ| and |cos φ| alone).
constexpr int kPolarSteps = 1800;
// 360 steps over 90° give 0.25°; one quadrant stands for all four, and the fourfold factor cancels
// in the share.
constexpr int kQuadrantSteps = 360;

}  // namespace

RelativeIntensity::RelativeIntensity(const RunParameters& p, const Distribution& angularY,
                                     const Distribution& angularX)
    : p_(p), law_(&angularLawOf(p)), form_(angularFormOf(p, angularY, angularX)) {}

bool RelativeIntensity::inDomain(double theta, double phi, double sinPhi, double cosPhi) const {
    // The θmax and extent limits come before the aperture test.
    if (theta > p_.thetaMax) return false;
    if (phi < 0 || phi > p_.extent) return false;
    return insideAperture(p_, theta, sinPhi, cosPhi);
}

double shareOutsideAperture(const RelativeIntensity& intensity) {
    const RunParameters& p = intensity.parameters();
    std::vector<double> sines(kQuadrantSteps), cosines(kQuadrantSteps);
    for (int j = 0; j < kQuadrantSteps; ++j) {
        const double phi = (j + 0.5) * (kPi / 2) / kQuadrantSteps;
        sines[j] = std::sin(phi);
        cosines[j] = std::cos(phi);
    }
    // Long double sums the 1800 × 360 cell values.
    long double inside = 0, outside = 0;
    for (int i = 0; i < kPolarSteps; ++i) {
        const double theta = (i + 0.5) * kPi / kPolarSteps;
        long double ring[2] = {0, 0};
        for (int j = 0; j < kQuadrantSteps; ++j)
            ring[insideAperture(p, theta, sines[j], cosines[j]) ? 0 : 1] +=
                intensity.at(theta, sines[j], cosines[j]);
        // sin θ weights each polar ring by its solid angle, so rings near the poles count little.
        inside += ring[0] * std::sin(theta);
        outside += ring[1] * std::sin(theta);
    }
    const long double total = inside + outside;
    // !(total > 0) also rejects a NaN total, which no comparison passes.
    if (!(total > 0) || !std::isfinite(static_cast<double>(total)))
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(outside / total);
}

}  // namespace lumiva
