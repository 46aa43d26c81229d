#include "generation/relative_intensity.h"

#include <algorithm>
#include <cmath>

#include "generation/emission.h"
#include "generation/flux.h"

namespace lumiva {

namespace {

constexpr double kDegreesPerRadian = 180 / kPi;

}  // namespace

RelativeIntensity::RelativeIntensity(const RunParameters& p, const Distribution& angularY,
                                     const Distribution& angularX)
    : p_(p), y_(angularY), x_(angularX) {}

bool RelativeIntensity::interpolate(const Distribution& d, double degrees, double& value) {
    const std::size_t n = d.count();
    if (n == 0) return false;
    const double* a = d.abscissae.data();
    const double* o = d.ordinates.data();
    // Profiles are tabulated by ascending angle; a table that is not is searched whole,
    // the last segment that holds the angle winning, as the weighted run does.
    bool found = false;
    if (n == 1 && degrees == a[0]) {
        value = o[0];
        return true;
    }
    for (std::size_t j = 0; j + 1 < n; ++j) {
        const double lo = std::min(a[j], a[j + 1]), hi = std::max(a[j], a[j + 1]);
        if (lo <= degrees && degrees <= hi) {
            const double t = hi > lo ? (degrees - a[j]) / (a[j + 1] - a[j]) : 0;
            value = o[j] + (o[j + 1] - o[j]) * t;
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
    const bool foundY = interpolate(y_, std::fabs(alphaY), iy);
    const bool foundX = interpolate(x_, std::fabs(alphaX), ix);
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

}  // namespace lumiva
