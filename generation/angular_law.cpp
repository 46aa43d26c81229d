#include "generation/angular_law.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/table_search.h"

namespace lumiva {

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
    if ((bits >> 52) == 0 || (bits >> 52) >= 0x7ff || (std::abs(exponent) + 1) * n > 900)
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
    const double logBound =
        std::max(std::abs(exponent), std::abs(exponent + 1)) * 0.6931471805599453;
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

namespace {

// The segment j with A[j] < alpha ≤ A[j+1] and its fraction t; the last match wins.
// Abscissae that never decrease leave at most one such segment, the one just before the
// first abscissa not below alpha; any other table is searched whole.
template <typename Value>
bool lookUpSegment(const AngularProfile& profile, double alpha, Value value, double& found) {
    const Distribution& d = *profile.table;
    const std::size_t n = d.count();
    const double* a = d.abscissae.data();
    if (profile.ascending) {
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

bool everywhere(const AngularForm&, double, double, double) { return true; }

// Lambertian: cos θ; a ray's weight is its direction's N, which is cos θ as drawn.
double lambertianIntensity(const AngularForm&, double theta, double, double) {
    return std::cos(theta);
}
double lambertianWeight(const AngularForm&, const EmissionDirection& d) { return d.N; }
double lambertianLargest(const AngularForm&) { return 1; }

// Uniform: the same everywhere, 100 % shared among the run's rays.
double uniformIntensity(const AngularForm& form, double, double, double) { return form.uniform; }
double uniformWeight(const AngularForm& form, const EmissionDirection&) { return form.uniform; }
double uniformLargest(const AngularForm& form) { return form.uniform; }

// Gaussian: 100 exp(-2 (|θx| / Gx)^(2 SGx) - 2 (|θy| / Gy)^(2 SGy)), θx = θ sin φ and
// θy = θ cos φ, the powers in extended precision.
double gaussianIntensity(const AngularForm& form, double theta, double sinPhi, double cosPhi) {
    const double u = extendedPower(std::fabs(theta * sinPhi) / form.gx, 2 * form.sgx);
    const double w = extendedPower(std::fabs(theta * cosPhi) / form.gy, 2 * form.sgy);
    return 100 * std::exp(-2 * (u + w));
}
double gaussianWeight(const AngularForm& form, const EmissionDirection& d) {
    return gaussianIntensity(form, d.theta, d.sinPhi, d.cosPhi);
}
double gaussianLargest(const AngularForm&) { return 100; }

// User Defined, read smoothly: the profiles interpolated linearly (no rounding) and 0 where
// an angle lies outside a profile's abscissae. A photometric file's weights are this; the
// window's reading's intensity too, as a check and an equal-flux run read it.

// The profile's value at |angle| in degrees; none outside its abscissae.
bool interpolate(const AngularProfile& profile, double degrees, double& value) {
    const Distribution& d = *profile.table;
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
    if (profile.ascending) {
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

bool profileValues(const AngularForm& form, double theta, double sinPhi, double cosPhi, double& iy,
                   double& ix) {
    double alphaY, alphaX;
    if (form.symmetry == Symmetry::Elliptical) {
        alphaY = alphaX = theta * kDegreesPerRadian;
    } else {
        alphaY = theta * cosPhi * kDegreesPerRadian;
        alphaX = theta * sinPhi * kDegreesPerRadian;
    }
    const bool foundY = interpolate(form.y, std::fabs(alphaY), iy);
    const bool foundX = interpolate(form.x, std::fabs(alphaX), ix);
    return foundY && foundX;
}

bool userCovered(const AngularForm& form, double theta, double sinPhi, double cosPhi) {
    double iy, ix;
    return profileValues(form, theta, sinPhi, cosPhi, iy, ix);
}

double userIntensity(const AngularForm& form, double theta, double sinPhi, double cosPhi) {
    double iy = 0, ix = 0;
    if (!profileValues(form, theta, sinPhi, cosPhi, iy, ix)) return 0;
    if (form.symmetry == Symmetry::Rectangular) return iy * ix;
    return cosPhi * cosPhi * (iy - ix) + ix;
}

double photometricWeight(const AngularForm& form, const EmissionDirection& d) {
    return userIntensity(form, d.theta, d.sinPhi, d.cosPhi);
}

// IY × IX, or with elliptical symmetry a blend of the two, each read between and from the
// profile's values.
double userLargest(const AngularForm& form) {
    const auto largest = [](const AngularProfile& profile) {
        double most = 0;
        for (const double value : profile.table->ordinates) most = std::max(most, std::fabs(value));
        return most;
    };
    const double y = largest(form.y), x = largest(form.x);
    return form.symmetry == Symmetry::Rectangular ? y * x : std::max(y, x);
}

// User Defined, read the window's way (windowLookUp): a run's first ray's weight.
double windowWeight(const AngularForm& form, const EmissionDirection& d) {
    ProfileLookup found;
    windowLookUp(form, d, found);
    ProfileCarry first;
    first.takeOver(found);
    return windowWeights(form, first,
                         form.symmetry == Symmetry::Elliptical ? ellipticalBlend(d.phi) : 0)
        .cut;
}

const AngularLaw kAngularLaws[] = {
    {AngularType::Lambertian, ProfileReading::Window, "Lambertian", lambertianIntensity, everywhere,
     lambertianWeight, lambertianLargest, false, false},
    {AngularType::Uniform, ProfileReading::Window, "Uniform", uniformIntensity, everywhere,
     uniformWeight, uniformLargest, false, false},
    {AngularType::Gaussian, ProfileReading::Window, "Gaussian", gaussianIntensity, everywhere,
     gaussianWeight, gaussianLargest, false, false},
    {AngularType::UserDefined, ProfileReading::Window, "User Defined", userIntensity, userCovered,
     windowWeight, userLargest, true, true},
    {AngularType::UserDefined, ProfileReading::Linear, "User Defined", userIntensity, userCovered,
     photometricWeight, userLargest, false, true},
};

}  // namespace

std::span<const AngularLaw> angularLaws() { return kAngularLaws; }

const AngularLaw& angularLawOf(AngularType type, ProfileReading reading) {
    const AngularLaw* found = nullptr;
    for (const AngularLaw& law : kAngularLaws)
        if (law.type == type && (!found || law.reading == reading)) found = &law;
    return found ? *found : kAngularLaws[0];
}

AngularForm angularFormOf(const RunParameters& p, const Distribution& angularY,
                          const Distribution& angularX) {
    AngularForm form;
    form.uniform = 100.0 / static_cast<double>(p.rayCount);
    form.gx = p.gx;
    form.gy = p.gy;
    form.sgx = p.sgx;
    form.sgy = p.sgy;
    form.symmetry = p.symmetry;
    form.y = {&angularY, ascending(angularY)};
    form.x = {&angularX, ascending(angularX)};
    return form;
}

void windowLookUp(const AngularForm& form, const EmissionDirection& d, ProfileLookup& found) {
    double alphaY;
    double alphaX;
    if (form.symmetry == Symmetry::Elliptical) {
        alphaY = alphaX = d.theta * 180 * (1 / kPi);
    } else {
        alphaY = d.theta * d.cosPhi * 180 * (1 / kPi);
        alphaX = d.theta * d.sinPhi * 180 * (1 / kPi);
    }
    // The Y lookup cuts its result to a whole number; the X lookup cuts only the step.
    found = {};
    found.foundY = lookUpSegment(
        form.y, std::fabs(alphaY),
        [](double o0, double o1, double t) { return o0 + (o1 - o0) * t; }, found.exactY);
    found.y = std::fabs(std::trunc(found.exactY));
    found.foundX = lookUpSegment(
        form.x, std::fabs(alphaX),
        [](double o0, double o1, double t) { return o0 + std::trunc(o1 - o0) * t; }, found.x);
}

}  // namespace lumiva
