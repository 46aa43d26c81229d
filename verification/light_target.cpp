/*
 * Works out what a spectral target predicts: the share of its flux in a band of wavelengths, the
 * tristimulus values of a watt of a spectrum, and the colour it sends towards an angle or into a
 * ring of polar angle. powerBetween integrates a spectrum's straight segments and underlies both
 * the band shares and tristimulusPerWatt's 1 nm sums. The angular functions divide each
 * component's intensity by its integral over the whole sphere, so summed over all angles a
 * component gives its relative share of colour.
 */
#include "verification/light_target.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "generation/run_parameters.h"

namespace lumiva {

namespace {

// Steps of the polar-angle integrals: fine enough for any intensity a table gives at
// 0.5° or coarser.
constexpr int kAngleSteps = 3600;

// The divisor that makes the shares relative: shares 1 and 3 become 0.25 and 0.75.
double shareSum(const SpectralTarget& target) {
    double sum = 0;
    for (const SpectralComponent& c : target.components) sum += c.share;
    return sum;
}

// ∫ I(θ) 2π sin θ dθ over [low, high] by the midpoint rule.
double ringIntegral(const std::function<double(double)>& intensity, double low, double high,
                    int steps) {
    // With 3600 steps over [0, π], h is π/3600 rad, 0.05°; an empty intensity counts 1, so the
    // whole sphere gives 4π.
    const double h = (high - low) / steps;
    double sum = 0;
    for (int k = 0; k < steps; ++k) {
        const double theta = low + (k + 0.5) * h;
        sum += (intensity ? intensity(theta) : 1.0) * std::sin(theta);
    }
    return 2 * kPi * sum * h;
}

}  // namespace

SpectralTarget spectralTargetOf(const Spectrum& spectrum, std::string description) {
    SpectralTarget target;
    target.components.push_back({spectrum, 1, {}});
    target.description = std::move(description);
    return target;
}

double powerBetween(const Spectrum& s, double low, double high) {
    // The half-open range keeps a line on a bin edge in only one of two neighbouring bins.
    if (s.single()) return s.nanometres.front() >= low && s.nanometres.front() < high ? 1 : 0;
    double sum = 0;
    for (std::size_t i = 0; i + 1 < s.nanometres.size(); ++i) {
        const double a = s.nanometres[i], b = s.nanometres[i + 1];
        // Each segment is clipped to [low, high]; power is straight within it, so the trapezoid is
        // exact. Segment 500→510 nm, power 0→10, band [505, 515): (5 + 10) / 2 × 5 = 37.5.
        const double from = std::max(a, low), to = std::min(b, high);
        if (!(to > from)) continue;
        const auto at = [&](double nm) {
            return s.power[i] + (s.power[i + 1] - s.power[i]) * (nm - a) / (b - a);
        };
        sum += (at(from) + at(to)) / 2 * (to - from);
    }
    return sum;
}

Tristimulus tristimulusPerWatt(const Spectrum& s) {
    if (s.single()) {
        const Cie1931Row o = observerAt(s.nanometres.front());
        return {o.x, o.y, o.z};
    }
    Tristimulus t;
    for (int nm = kCie1931FirstNm; nm <= kCie1931LastNm; ++nm) {
        const double power = powerBetween(s, nm - 0.5, nm + 0.5);
        const Cie1931Row& row = kCie1931[nm - kCie1931FirstNm];
        t += Tristimulus{row.x, row.y, row.z} * power;
    }
    const double whole = powerBetween(s, s.nanometres.front(), s.nanometres.back());
    // A spectrum with no power gives zero, not a division by zero.
    return whole > 0 ? t * (1 / whole) : Tristimulus{};
}

double targetShareBetween(const SpectralTarget& target, double low, double high) {
    const double shares = shareSum(target);
    double sum = 0;
    for (const SpectralComponent& c : target.components) {
        const Spectrum& s = c.spectrum;
        // A single wavelength's whole is 1, matching powerBetween's count of 1.
        const double whole = s.single() ? 1 : powerBetween(s, s.nanometres.front(), s.nanometres.back());
        if (whole > 0) sum += c.share / shares * powerBetween(s, low, high) / whole;
    }
    return sum;
}

Tristimulus colourAt(const SpectralTarget& target, double theta) {
    const double shares = shareSum(target);
    Tristimulus sum;
    for (const SpectralComponent& c : target.components) {
        const double whole = ringIntegral(c.intensity, 0, kPi, kAngleSteps);
        const double here = c.intensity ? c.intensity(theta) : 1.0;
        if (whole > 0) sum += tristimulusPerWatt(c.spectrum) * (c.share / shares * here / whole);
    }
    return sum;
}

Tristimulus ringColour(const SpectralTarget& target, double low, double high) {
    const double shares = shareSum(target);
    Tristimulus sum;
    for (const SpectralComponent& c : target.components) {
        const double whole = ringIntegral(c.intensity, 0, kPi, kAngleSteps);
        // Steps keep the whole sphere's density, with at least 8: a 5° ring, π/36, gets 100.
        const int steps = std::max(8, static_cast<int>(kAngleSteps * (high - low) / kPi));
        const double ring = ringIntegral(c.intensity, low, high, steps);
        if (whole > 0) sum += tristimulusPerWatt(c.spectrum) * (c.share / shares * ring / whole);
    }
    return sum;
}

}  // namespace lumiva
