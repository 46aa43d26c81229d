#include "generation/equal_flux.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/failure.h"
#include "base/number_text.h"

namespace lumiva {

namespace {

// 1 - cos θ, computed so that it keeps its precision near the axis, where narrow sources
// put most of their rays.
double versineOf(double theta) {
    const double half = std::sin(theta / 2);
    return 2 * half * half;
}

double polarOf(double versine) { return 2 * std::asin(std::sqrt(versine / 2)); }

// (t / a)² for the elliptical limits, where a zero aperture admits only t = 0.
double ellipseShare(double t, double a) {
    if (t == 0) return 0;
    if (a == 0) return std::numeric_limits<double>::infinity();
    return (t / a) * (t / a);
}

// The largest θ with |t| θ < a for the rectangular limits.
double rectangleLimit(double t, double a) {
    return t == 0 ? std::numeric_limits<double>::infinity() : a / std::fabs(t);
}

[[noreturn]] void refuse(const std::string& why) {
    throw Failure("Equal-flux rays cannot be drawn: " + why);
}

// The cell of n cells, given their running sums (the last the total, above 0), that holds
// the fraction u of the total, and where in that cell it falls (0 ... 1). A cell of weight
// 0 is never picked.
std::size_t pick(const double* sums, std::size_t n, double u, double& within) {
    const double x = u * sums[n - 1];
    std::size_t k = static_cast<std::size_t>(std::upper_bound(sums, sums + n, x) - sums);
    if (k == n) {
        // Only a fraction rounded up to 1 gets here: the end of the last cell with weight.
        k = n - 1;
        while (k > 0 && sums[k - 1] == sums[k]) --k;
        within = 1;
        return k;
    }
    const double below = k > 0 ? sums[k - 1] : 0;
    within = std::min(1.0, (x - below) / (sums[k] - below));
    return k;
}

}  // namespace

EqualFluxDirections::EqualFluxDirections(const RelativeIntensity& intensity)
    : intensity_(intensity), p_(intensity_.parameters()) {
    const RunParameters& p = p_;
    roundEdge_ = p.naLimits == NaLimits::Ellipse && p.ax == p.ay;
    constexpr double rows = static_cast<double>(kRows);

    // One column at a time: the versines of its row bounds, and the polar angle in the
    // middle of each row in solid angle (the middle of its versines), where its cell is
    // weighed. An intensity linear in cos θ (Lambertian) is then weighed exactly.
    std::vector<double> bounds(kRows + 1), middles(kRows);
    const auto tabulateColumn = [&](double e) {
        for (std::size_t r = 0; r <= kRows; ++r)
            bounds[r] = versineOf(e * (static_cast<double>(r) / rows));
        for (std::size_t r = 0; r < kRows; ++r) middles[r] = polarOf((bounds[r] + bounds[r + 1]) / 2);
    };
    if (roundEdge_) {
        tabulateColumn(std::min(p.ax, p.thetaMax));
        roundVersines_ = bounds;
    }

    const double columnWidth = p.extent / static_cast<double>(kColumns);
    // The cells' weights, made running sums in place below.
    std::vector<double>& weights = cellSums_;
    weights.assign(kRows * kColumns, 0.0);
    for (std::size_t c = 0; c < kColumns; ++c) {
        const double phi = p.extent * ((static_cast<double>(c) + 0.5) / kColumns);
        const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
        if (!roundEdge_) tabulateColumn(edge(sinPhi, cosPhi));
        for (std::size_t r = 0; r < kRows; ++r) {
            const double omega = (bounds[r + 1] - bounds[r]) * columnWidth;
            if (!(omega > 0)) continue;
            const double value = intensity_.at(middles[r], sinPhi, cosPhi);
            if (!std::isfinite(value) || value < 0)
                refuse(std::string("the relative intensity is ") +
                       (value < 0 ? "negative (" + shortText(value) + ")" : "not a finite number") +
                       " at " + shortText(middles[r] * kDegreesPerRadian) +
                       " degrees from the axis, azimuth " + shortText(phi * kDegreesPerRadian) +
                       " degrees; every ray would need a flux of at least 0");
            weights[r * kColumns + c] = value * omega;
            solidAngle_ += omega;
        }
    }
    if (!(solidAngle_ > 0))
        refuse("the domain of directions has no solid angle (numerical apertures " +
               shortText(std::sin(p.ax)) + " towards X and " + shortText(std::sin(p.ay)) +
               " towards Y, extent " + shortText(p.extent * kDegreesPerRadian) + " degrees)");

    rowSums_.resize(kRows);
    double total = 0;
    for (std::size_t r = 0; r < kRows; ++r) {
        double row = 0;
        for (std::size_t c = 0; c < kColumns; ++c) {
            row += weights[r * kColumns + c];
            weights[r * kColumns + c] = row;
        }
        total += row;
        rowSums_[r] = total;
    }
    if (!std::isfinite(total))
        refuse("the relative intensity over the domain adds up to more than a double holds");
    if (!(total > 0)) refuse("the relative intensity is 0 in every direction of the domain");
    flux_ = total / solidAngle_;
}

double EqualFluxDirections::edge(double sinPhi, double cosPhi) const {
    double e;
    if (p_.naLimits == NaLimits::Ellipse)
        e = 1 / std::sqrt(ellipseShare(sinPhi, p_.ax) + ellipseShare(cosPhi, p_.ay));
    else
        e = std::min(rectangleLimit(sinPhi, p_.ax), rectangleLimit(cosPhi, p_.ay));
    return std::min(e, p_.thetaMax);
}

void EqualFluxDirections::rowBounds(std::size_t r, double e, double& lower,
                                    double& upper) const {
    if (roundEdge_) {
        lower = roundVersines_[r];
        upper = roundVersines_[r + 1];
        return;
    }
    constexpr double rows = static_cast<double>(kRows);
    lower = versineOf(e * (static_cast<double>(r) / rows));
    upper = versineOf(e * (static_cast<double>(r + 1) / rows));
}

DirectionFractions EqualFluxDirections::draw(const RunParameters& p, RandomSource& random,
                                             SobolStream& sobol) {
    if (p.continuousDraws && !p.angularSmoothing) {
        // [0, 1), as the grid's middles are.
        const double azimuth = 1 - random.continuousFraction();
        return {1 - random.continuousFraction(), azimuth};
    }
    const std::uint32_t k1 = random.gridIndex();
    const std::uint32_t k2 = random.gridIndex();
    if (p.angularSmoothing) {
        float q[2];
        sobol.next(q);
        return {static_cast<double>(q[1]), static_cast<double>(q[0])};
    }
    return {(k2 + 0.5) / kGridResolution, (k1 + 0.5) / kGridResolution};
}

EmissionDirection EqualFluxDirections::direction(const DirectionFractions& f) const {
    double polarWithin, azimuthWithin;
    const std::size_t r = pick(rowSums_.data(), kRows, f.polar, polarWithin);
    const std::size_t c = pick(&cellSums_[r * kColumns], kColumns, f.azimuth, azimuthWithin);
    EmissionDirection d;
    // (c + within) / kColumns is at most 1, so φ never passes the extent.
    d.phi = p_.extent * ((static_cast<double>(c) + azimuthWithin) / kColumns);
    d.sinPhi = std::sin(d.phi);
    d.cosPhi = std::cos(d.phi);
    // Within the cell, uniform in solid angle: uniform in the azimuth, and in the versine
    // between the row's bounds at that azimuth.
    double lower, upper;
    rowBounds(r, roundEdge_ ? 0 : edge(d.sinPhi, d.cosPhi), lower, upper);
    const double versine = lower + (upper - lower) * polarWithin;
    d.theta = polarOf(versine);
    if (intensity_.inDomain(d.theta, d.phi, d.sinPhi, d.cosPhi)) {
        setDirectionCosines(d, std::sqrt(versine * (2 - versine)), 1 - versine);
        return d;
    }
    // The last row reaches the edge, where rounding can leave θ a few ulps outside: move
    // it in, by steps that double, until the aperture test takes it.
    const double outside = d.theta;
    for (double shrink = 0x1p-52; shrink <= 1; shrink *= 2) {
        d.theta = outside * (1 - shrink);
        if (intensity_.inDomain(d.theta, d.phi, d.sinPhi, d.cosPhi)) break;
    }
    setDirectionCosines(d, std::sin(d.theta), std::cos(d.theta));
    return d;
}

}  // namespace lumiva
