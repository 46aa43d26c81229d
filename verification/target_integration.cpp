/*
 * Integrates the target's intensity over each far-field bin from a grid of sub-sample centres,
 * each weighted by its solid angle (sin θ / θ) dθx dθy, and counts only directions inside the
 * target's domain. integrateTarget does this coarsely for every bin, takes the peak, then redoes
 * cut or steep bins finely; integrateOutside sums a kMostBins-square grid over the limits with the
 * hole's directions left out. TargetScan samples the limits' rectangle once into a kScan × kScan
 * table.
 */
#include "verification/target_integration.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumiva {

namespace {

// Sub-samples a side of a bin that the domain's edge cuts or the target changes steeply over.
constexpr int kFineSubsamples = 32;
// Bins of a steep target are integrated finely from this share of the peak up; fainter ones
// hold too little of the flux for the coarse integral's error to matter.
constexpr double kRefinedFrom = 1e-3;

// The target over one bin from n × n sub-samples (θx, θy): dΩ = (sin θ / θ) dθx dθy.
TargetBin integrateBin(const Grid& grid, int ix, int iy, int n, const TargetIntensity& intensity,
                       const Grid* hole) {
    TargetBin bin;
    const double hx = grid.xWidth() / n, hy = grid.yWidth() / n;
    bool anyOut = false, anyIn = false;
    const bool carries = intensity.carriesValues();
    // Starts at infinity so the first inside sample sets it.
    bin.least = std::numeric_limits<double>::infinity();
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            const double tx = grid.xLow + ix * grid.xWidth() + (sx + 0.5) * hx;
            const double ty = grid.yLow + iy * grid.yWidth() + (sy + 0.5) * hy;
            const double theta = std::hypot(tx, ty);
            // Directions at or past π, or inside the hole, belong to no solid angle at all, so
            // they add not even to fullSolidAngle.
            if (theta >= kPi || (hole && hole->binOf(tx, ty) >= 0)) {
                anyOut = true;
                continue;
            }
            // sin θ / θ tends to 1 as θ → 0, so the centre direction takes the limit.
            const double dOmega = (theta > 0 ? std::sin(theta) / theta : 1) * hx * hy;
            bin.fullSolidAngle += dOmega;
            // At θ = 0 the azimuth is undefined; φ = 0 (sin 0, cos 1) is taken, with φ measured
            // from the y axis.
            const double sinPhi = theta > 0 ? tx / theta : 0;
            const double cosPhi = theta > 0 ? ty / theta : 1;
            // A sample outside the domain still counts in fullSolidAngle but adds no flux.
            if (!intensity.inDomain(theta, azimuthOf(tx, ty), sinPhi, cosPhi)) {
                anyOut = true;
                continue;
            }
            anyIn = true;
            // One lookup gives both where the rays carry values over.
            const RunIntensity::Moments m =
                carries ? intensity.moments(theta, sinPhi, cosPhi)
                        : RunIntensity::Moments{intensity.at(theta, sinPhi, cosPhi), 0};
            const double value = m.mean;
            bin.solidAngle += dOmega;
            bin.flux += value * dOmega;
            bin.squares += m.square * dOmega;
            bin.least = std::min(bin.least, value);
            bin.greatest = std::max(bin.greatest, value);
        }
    }
    bin.cut = anyIn && anyOut;
    // With no sample inside, least would stay infinite; 0 keeps the steep test false, since
    // greatest also stays 0.
    if (!anyIn) bin.least = 0;
    return bin;
}

}  // namespace

std::vector<TargetBin> integrateTarget(const Grid& grid, const TargetIntensity& intensity,
                                       const Grid* hole) {
    std::vector<TargetBin> bins(grid.size());
    // The refinement threshold needs the peak of every coarse bin, so all bins are integrated once
    // before any is refined.
    double peak = 0;
    for (int iy = 0; iy < grid.ny; ++iy)
        for (int ix = 0; ix < grid.nx; ++ix) {
            TargetBin& bin = bins[static_cast<std::size_t>(iy) * grid.nx + ix];
            bin = integrateBin(grid, ix, iy, kSubsamples, intensity, hole);
            peak = std::max(peak, bin.greatest);
        }
    for (int iy = 0; iy < grid.ny; ++iy)
        for (int ix = 0; ix < grid.nx; ++ix) {
            TargetBin& bin = bins[static_cast<std::size_t>(iy) * grid.nx + ix];
            // For example least 0.2 and greatest 0.4 is steep (0.4 > 0.3) when the peak is at most
            // 400.
            const bool steep =
                bin.greatest > 1.5 * bin.least && bin.greatest >= kRefinedFrom * peak;
            if (bin.cut || steep)
                bin = integrateBin(grid, ix, iy, kFineSubsamples, intensity, hole);
        }
    return bins;
}

TargetBin integrateOutside(const Grid& limits, const Grid& hole,
                           const TargetIntensity& intensity) {
    Grid whole = limits;
    whole.nx = whole.ny = kMostBins;
    TargetBin out;
    // Only solid angles, flux, squares and exclusion are summed; the sub-samples' extremes and
    // `cut` stay unset.
    for (const TargetBin& t : integrateTarget(whole, intensity, &hole)) {
        out.fullSolidAngle += t.fullSolidAngle;
        out.solidAngle += t.solidAngle;
        out.flux += t.flux;
        out.squares += t.squares;
        out.excluded = out.excluded || t.excluded;
    }
    return out;
}

TargetScan::TargetScan(const RunParameters& p, const TargetIntensity& intensity)
    : hx(2 * p.ax / kScan),
      hy(2 * p.ay / kScan),
      values(static_cast<std::size_t>(kScan) * kScan, -1) {
    for (int iy = 0; iy < kScan; ++iy)
        for (int ix = 0; ix < kScan; ++ix) {
            // Cell centres span [−ax, ax] × [−ay, ay]; cells at or past π or out of the domain
            // keep −1.
            const double tx = -p.ax + (ix + 0.5) * hx, ty = -p.ay + (iy + 0.5) * hy;
            const double theta = std::hypot(tx, ty);
            if (theta >= kPi) continue;
            const double sinPhi = theta > 0 ? tx / theta : 0, cosPhi = theta > 0 ? ty / theta : 1;
            if (!intensity.inDomain(theta, azimuthOf(tx, ty), sinPhi, cosPhi)) continue;
            const double value = intensity.at(theta, sinPhi, cosPhi);
            values[static_cast<std::size_t>(iy) * kScan + ix] = value;
            // The peak starts at 0, so a domain with no cell inside leaves it 0.
            peak = std::max(peak, value);
        }
}

}  // namespace lumiva
