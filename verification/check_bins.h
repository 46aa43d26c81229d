#pragma once
// The bins a check gathers rays into: a grid over two coordinates (far field: θx, θy in
// radians; near field: x, y in mm), the sums of each bin, and the directions of rays in
// the far field's coordinates.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "generation/run_parameters.h"
#include "verification/check_result.h"

namespace lumiva {

// Far- and near-field bins a side: about this many rays a bin of the domain, within these
// bounds (odd, so that a middle bin holds the axis).
inline constexpr double kRaysPerBin = 100;
inline constexpr int kFewestBins = 9, kMostBins = 61;

// Sub-samples a side when a bin's share of the domain, of the emitter, or the target's
// average over it is integrated.
inline constexpr int kSubsamples = 12;

// `wanted` bins a side, made odd and kept within kFewestBins ... kMostBins.
int oddBinCount(double wanted);

// Sums in extended precision: the squares of fluxes near 1e200 stay finite, and so does
// every figure made from them.
struct BinSums {
    std::uint64_t rays = 0;
    long double flux = 0, squares = 0;

    void add(double w) {
        ++rays;
        flux += w;
        squares += static_cast<long double>(w) * w;
    }
};

// A grid of bins over [low, high] in two coordinates.
struct Grid {
    int nx = 0, ny = 0;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;

    double xWidth() const { return (xHigh - xLow) / nx; }
    double yWidth() const { return (yHigh - yLow) / ny; }
    // The bin of (x, y), or -1 outside the grid. Inline, as every ray takes it.
    int binOf(double x, double y) const {
        const double fx = (x - xLow) / (xHigh - xLow) * nx;
        const double fy = (y - yLow) / (yHigh - yLow) * ny;
        if (!(fx >= 0 && fx <= nx && fy >= 0 && fy <= ny)) return -1;
        const int ix = std::min(static_cast<int>(fx), nx - 1);
        const int iy = std::min(static_cast<int>(fy), ny - 1);
        return iy * nx + ix;
    }
    std::size_t size() const { return static_cast<std::size_t>(nx) * ny; }
    // A map over the grid with no value in any bin.
    BinMap emptyMap() const;
};

// A far-field map made over radians, shown in degrees with its axes named.
void inDegrees(BinMap& map, const char* valueLabel);

// The direction of a ray in the far field's coordinates: the polar angle, the azimuth from
// +y towards +x, and the transverse angles θx = θ sin φ, θy = θ cos φ.
struct Angles {
    double theta, sinPhi, cosPhi, tx, ty;
};

inline Angles anglesOf(double L, double M, double N) {
    Angles a;
    const double s = std::sqrt(L * L + M * M);
    a.theta = std::atan2(s, N);
    if (s > 0) {
        a.sinPhi = L / s;
        a.cosPhi = M / s;
    } else {
        a.sinPhi = 0;
        a.cosPhi = 1;
    }
    a.tx = a.theta * a.sinPhi;
    a.ty = a.theta * a.cosPhi;
    return a;
}

// The azimuth of a direction, 0 ... 2π.
inline double azimuthOf(double L, double M) {
    const double phi = std::atan2(L, M);
    return phi < 0 ? phi + 2 * kPi : phi;
}

// Solid angle of the bin [x0, x0 + wx] × [y0, y0 + wy] in (θx, θy): dΩ = (sin θ / θ) dθx dθy.
double binSolidAngle(double x0, double y0, double wx, double wy);

}  // namespace lumiva
