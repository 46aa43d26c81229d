#include "generation/relative_intensity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "generation/emission.h"
#include "generation/flux.h"
#include "base/table_search.h"

namespace lumiva {

namespace {

// The midpoint grid of shareOutsideAperture: 0.1° of polar angle, 0.25° of azimuth over
// one quadrant (the intensity and the aperture test depend on |sin φ| and |cos φ| alone).
constexpr int kPolarSteps = 1800;
constexpr int kQuadrantSteps = 360;

// Whether every abscissa is at least the one before (a NaN never is).
bool ascending(const Distribution& d) {
    for (std::size_t j = 0; j + 1 < d.count(); ++j)
        if (!(d.abscissae[j] <= d.abscissae[j + 1])) return false;
    return true;
}

}  // namespace

RelativeIntensity::RelativeIntensity(const RunParameters& p, const Distribution& angularY,
                                     const Distribution& angularX)
    : p_(p), y_(angularY), x_(angularX), yAscending_(ascending(angularY)),
      xAscending_(ascending(angularX)) {}

bool RelativeIntensity::interpolate(const Distribution& d, bool ascending, double degrees,
                                    double& value) {
    const std::size_t n = d.count();
    if (n == 0) return false;
    const double* a = d.abscissae.data();
    const double* o = d.ordinates.data();
    if (n == 1) {
        if (degrees != a[0]) return false;
        value = o[0];
        return true;
    }
    const auto valueIn = [&](std::size_t j) {
        const double t = a[j + 1] != a[j] ? (degrees - a[j]) / (a[j + 1] - a[j]) : 0;
        value = o[j] + (o[j + 1] - o[j]) * t;
    };
    if (ascending) {
        // The last segment that holds the angle: the one before the first abscissa above it.
        const std::size_t m = firstAbove(a, n, degrees);
        if (m == 0 || (m == n && degrees != a[n - 1])) return false;
        valueIn(m == n ? n - 2 : m - 1);
        return true;
    }
    // A table that is not in ascending order is searched whole, the last segment that
    // holds the angle winning, as the weighted run does.
    bool found = false;
    for (std::size_t j = 0; j + 1 < n; ++j) {
        if (std::min(a[j], a[j + 1]) <= degrees && degrees <= std::max(a[j], a[j + 1])) {
            valueIn(j);
            found = true;
        }
    }
    return found;
}

bool RelativeIntensity::profileValues(double theta, double sinPhi, double cosPhi, double& iy,
                                      double& ix) const {
    double alphaY, alphaX;
    if (p_.symmetry == Symmetry::Elliptical) {
        alphaY = alphaX = theta * kDegreesPerRadian;
    } else {
        alphaY = theta * cosPhi * kDegreesPerRadian;
        alphaX = theta * sinPhi * kDegreesPerRadian;
    }
    const bool foundY = interpolate(y_, yAscending_, std::fabs(alphaY), iy);
    const bool foundX = interpolate(x_, xAscending_, std::fabs(alphaX), ix);
    return foundY && foundX;
}

bool RelativeIntensity::covered(double theta, double sinPhi, double cosPhi) const {
    if (p_.angularType != AngularType::UserDefined) return true;
    double iy, ix;
    return profileValues(theta, sinPhi, cosPhi, iy, ix);
}

double RelativeIntensity::at(double theta, double sinPhi, double cosPhi) const {
    switch (p_.angularType) {
        case AngularType::Lambertian:
            return std::cos(theta);
        case AngularType::Uniform:
            return 100.0 / static_cast<double>(p_.rayCount);
        case AngularType::Gaussian: {
            const double u = extendedPower(std::fabs(theta * sinPhi) / p_.gx, 2 * p_.sgx);
            const double w = extendedPower(std::fabs(theta * cosPhi) / p_.gy, 2 * p_.sgy);
            return 100 * std::exp(-2 * (u + w));
        }
        case AngularType::UserDefined: {
            double iy = 0, ix = 0;
            if (!profileValues(theta, sinPhi, cosPhi, iy, ix)) return 0;
            if (p_.symmetry == Symmetry::Rectangular) return iy * ix;
            return cosPhi * cosPhi * (iy - ix) + ix;
        }
    }
    return 0;
}

bool RelativeIntensity::inDomain(double theta, double phi, double sinPhi, double cosPhi) const {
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
    long double inside = 0, outside = 0;
    for (int i = 0; i < kPolarSteps; ++i) {
        const double theta = (i + 0.5) * kPi / kPolarSteps;
        long double ring[2] = {0, 0};
        for (int j = 0; j < kQuadrantSteps; ++j)
            ring[insideAperture(p, theta, sines[j], cosines[j]) ? 0 : 1] +=
                intensity.at(theta, sines[j], cosines[j]);
        inside += ring[0] * std::sin(theta);
        outside += ring[1] * std::sin(theta);
    }
    const long double total = inside + outside;
    if (!(total > 0) || !std::isfinite(static_cast<double>(total)))
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(outside / total);
}

}  // namespace lumiva
