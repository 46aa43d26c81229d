#include "generation/flux.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "base/table_search.h"

namespace lumiva {

namespace {

// The segment j with A[j] < alpha ≤ A[j+1] and its fraction t; the last match wins.
// Abscissae that never decrease leave at most one such segment, the one just before the
// first abscissa not below alpha; any other table is searched whole.
template <typename Value>
bool lookUpSegment(const Distribution& d, bool ascending, double alpha, Value value,
                   double& found) {
    const std::size_t n = d.count();
    const double* a = d.abscissae.data();
    if (ascending) {
        const std::size_t m = firstNotBelow(a, n, alpha);
        if (m == 0 || m == n) return false;
        const std::size_t j = m - 1;
        const double t = (alpha - a[j]) / (a[j + 1] - a[j]);
        found = value(d.ordinates[j], d.ordinates[j + 1], t);
        return true;
    }
    bool any = false;
    for (std::size_t j = 0; j + 1 < n; ++j) {
        if (a[j] < alpha && alpha <= a[j + 1]) {
            const double t = (alpha - a[j]) / (a[j + 1] - a[j]);
            found = value(d.ordinates[j], d.ordinates[j + 1], t);
            any = true;
        }
    }
    return any;
}

// Whether every abscissa is at least the one before (a NaN never is).
bool ascending(const Distribution& d) {
    for (std::size_t j = 0; j + 1 < d.count(); ++j)
        if (!(d.abscissae[j] <= d.abscissae[j + 1])) return false;
    return true;
}

}  // namespace

FluxWeighting::FluxWeighting(const RunParameters& p, const Distribution& angularY,
                             const Distribution& angularX)
    : p_(p),
      y_(angularY),
      x_(angularX),
      yAscending_(ascending(angularY)),
      xAscending_(ascending(angularX)),
      linear_(p, angularY, angularX) {}

namespace {

// A double-double: hi + lo, |lo| at most half an ulp of hi.
struct DoubleDouble {
    double hi, lo;
};

// a × b exactly as hi + lo (Dekker's product), for products well inside the normal range.
// Plain operations, where std::fma would be a library call on the baseline processor.
[[gnu::always_inline]] inline DoubleDouble exactProduct(double a, double b) {
    constexpr double kSplit = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplit * a, cb = kSplit * b;
    const double ah = ca - (ca - a), al = a - ah, bh = cb - (cb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// x × y with a relative error below 8 × 2^-106.
[[gnu::always_inline]] inline DoubleDouble times(DoubleDouble x, DoubleDouble y) {
    const DoubleDouble p = exactProduct(x.hi, y.hi);
    const double lo = p.lo + (x.hi * y.lo + x.lo * y.hi);
    const double hi = p.hi + lo;
    return {hi, lo - (hi - p.hi)};
}

// The double that the extended-precision power below rounds to, found without it for a
// whole exponent n ≤ 64 wherever that can be decided, which is most of the time.
//
// The extended result X = expl(n · logl(b)) lies within κ · bⁿ of bⁿ, with
//   κ = n |ln b| (2 · 2^-63 + 2^-64) + 2 · 2^-63:
// logl and expl are within an ulp (2^-63 relative) of the true values (measured:
// 0.65 and 0.78 ulp over 3 million bases; the bound takes two), an error of logl's result
// is multiplied by n in the exponent, and the product n × logl(b) is rounded once.
// bⁿ by double-double powering lies within η = 16 n 2^-106 of bⁿ: at most 2n products,
// each with a relative error below 8 × 2^-106. When every value within (κ + η) bⁿ of the powering's
// hi + lo rounds to the same double hi, X rounds to it too, and hi is the extended
// result; else (a few percent of bases, more for large |ln b|) the extended one is taken.
// Tested against the extended power for millions of bases.
bool powerDecided(double base, int n, double& result) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(base);
    const int exponent = static_cast<int>(bits >> 52) - 1023;  // base > 0: no sign bit
    // Normal bases whose powers stay far inside the normal range, where the products above
    // are exact.
    if ((bits >> 52) == 0 || (bits >> 52) >= 0x7ff ||
        (std::abs(exponent) + 1) * n > 900)
        return false;
    // The square, a Gaussian's power, is one exact product.
    DoubleDouble power = exactProduct(base, base);
    if (n != 2) {
        DoubleDouble square{base, 0};
        bool first = true;
        for (int k = n;;) {
            if (k & 1) {
                power = first ? square : times(power, square);
                first = false;
            }
            k >>= 1;
            if (k == 0) break;
            square = times(square, square);
        }
    }
    // |log2 b| < max(|e|, |e + 1|) for b in [2^e, 2^(e+1)).
    const double logBound = std::max(std::abs(exponent), std::abs(exponent + 1)) * 0.6931471805599453;
    const double kappa = n * logBound * (2 * 0x1p-63 + 0x1p-64) + 2 * 0x1p-63;
    const double eta = 16 * n * 0x1p-106;
    const std::uint64_t hiBits = std::bit_cast<std::uint64_t>(power.hi);
    const double ulp = std::bit_cast<double>(((hiBits >> 52) - 52) << 52);
    // Below a power of two the doubles are twice as dense.
    const double below = (hiBits & 0xfffffffffffffULL) == 0 ? ulp / 2 : ulp;
    // The slack covers the rounding of these few operations.
    const double margin = (kappa + eta) * power.hi * 1.001 + ulp * 0x1p-40;
    if (!(power.lo + margin < ulp / 2 && power.lo - margin > -below / 2)) return false;
    result = power.hi;
    return true;
}

}  // namespace

double extendedPower(double base, double exponent) {
    if (exponent == 0) return 1;
    if (base == 0) return 0;
    double decided;
    if (base > 0 && exponent >= 1 && exponent <= 64 && exponent == std::floor(exponent) &&
        powerDecided(base, static_cast<int>(exponent), decided))
        return decided;
    return static_cast<double>(
        std::exp(std::log(static_cast<long double>(base)) * static_cast<long double>(exponent)));
}

double FluxWeighting::weightOf(const EmissionDirection& d) const {
    switch (p_.angularType) {
        case AngularType::Lambertian:
            return d.N;
        case AngularType::Uniform:
            return 100.0 / static_cast<double>(p_.rayCount);
        case AngularType::Gaussian: {
            const double u = extendedPower(std::fabs(d.theta * d.sinPhi) / p_.gx, 2 * p_.sgx);
            const double w = extendedPower(std::fabs(d.theta * d.cosPhi) / p_.gy, 2 * p_.sgy);
            return 100 * std::exp(-2 * (u + w));
        }
        case AngularType::UserDefined: {
            if (p_.profileReading == ProfileReading::Linear)
                return linear_.at(d.theta, d.sinPhi, d.cosPhi);
            ProfileCarry first;
            first.takeOver(lookUp(d));
            return userWeight(first, d.phi);
        }
    }
    return 0;
}

void FluxWeighting::lookUp(const EmissionDirection& d, ProfileLookup& found) const {
    double alphaY;
    double alphaX;
    if (p_.symmetry == Symmetry::Elliptical) {
        alphaY = alphaX = d.theta * 180 * (1 / kPi);
    } else {
        alphaY = d.theta * d.cosPhi * 180 * (1 / kPi);
        alphaX = d.theta * d.sinPhi * 180 * (1 / kPi);
    }
    // The Y lookup cuts its result to a whole number; the X lookup cuts only the step.
    found = {};
    found.foundY = lookUpSegment(
        y_, yAscending_, std::fabs(alphaY),
        [](double o0, double o1, double t) { return o0 + (o1 - o0) * t; }, found.exactY);
    found.y = std::fabs(std::trunc(found.exactY));
    found.foundX = lookUpSegment(
        x_, xAscending_, std::fabs(alphaX),
        [](double o0, double o1, double t) { return o0 + std::trunc(o1 - o0) * t; }, found.x);
}

double FluxWeighting::userWeight(const ProfileCarry& inForce, double phi) const {
    return userWeights(inForce, blendsProfiles() ? ellipticalBlend(phi) : 0).cut;
}

FluxWeighting::CutAndUncut FluxWeighting::userWeights(const ProfileCarry& inForce,
                                                      double blend) const {
    const double iy = inForce.y, ix = inForce.x, exactY = inForce.exactY;
    if (!blendsProfiles()) return {iy * ix, exactY * ix};
    const double c = blend;
    return {c * (iy - ix) * c + ix, c * (exactY - ix) * c + ix};
}

}  // namespace lumiva
