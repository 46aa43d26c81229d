#pragma once
// The target over the check's bins: its relative intensity integrated over each far-field
// bin by sub-samples weighted by solid angle, only inside the domain the run draws from;
// and a fine scan of it, once a check, for its peak and where it shines.

#include <vector>

#include "verification/check_target.h"
#include "generation/run_parameters.h"
#include "verification/check_bins.h"

namespace lumiva {

// Far-field bins whose target is fainter than this share of the peak are not judged: there
// a weighted set's few rays carry fluxes so unequal that their sum is far from normal. A
// ray of no flux is dark where the target reaches this share of its peak.
inline constexpr double kFaintest = 1e-6;

// What the target gives one far-field bin: the solid angle inside the domain, the target's
// flux over it, and whether it is left out of the comparison. The target now knows what a
// run writes in every direction of its domain (where a run carries values over, their
// mean: verification/run_intensity.h), so no integration leaves a bin out.
struct TargetBin {
    double fullSolidAngle = 0, solidAngle = 0, flux = 0;
    // ∫ of the mean square of a ray's flux, for a target whose rays carry values over
    // (TargetIntensity::carriesValues); 0 otherwise.
    double squares = 0;
    bool excluded = false;
    // What the sub-samples saw: some inside the domain and some not, and the least and
    // greatest intensity inside.
    bool cut = false;
    double least = 0, greatest = 0;
};

// The target over each bin of the grid, leaving out the directions inside `hole` when
// given. A bin that the domain's edge cuts, or over which the target changes by more than
// half, is integrated again more finely, so that neither the edge nor a steep profile
// shows as a deviation.
std::vector<TargetBin> integrateTarget(const Grid& grid, const TargetIntensity& intensity,
                                       const Grid* hole = nullptr);

// The target over the aperture limits' rectangle `limits` outside the grid `hole`, as one
// bin (solid angles, flux and exclusion; not the sub-samples' extremes).
TargetBin integrateOutside(const Grid& limits, const Grid& hole,
                           const TargetIntensity& intensity);

// The target over a fine grid of the aperture limits' rectangle, once for the whole check:
// its peak, and where it shines.
struct TargetScan {
    static constexpr int kScan = 241;
    double hx = 0, hy = 0;
    std::vector<double> values;  // row-major; -1 where the direction is not in the domain
    double peak = 0;

    TargetScan(const RunParameters& p, const TargetIntensity& intensity);
    double value(int ix, int iy) const { return values[static_cast<std::size_t>(iy) * kScan + ix]; }
};

}  // namespace lumiva
