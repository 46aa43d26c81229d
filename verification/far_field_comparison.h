#pragma once
// The far field of the rays beside the target's: both as shares of their flux over the
// bins the target defines, the sampling variance of each bin, which bins are judged, the
// statistical tests over them, and the maps and cuts the report shows.

#include "generation/relative_intensity.h"
#include "verification/check_result.h"
#include "verification/far_field_bins.h"

namespace lumiva {

// Well-sampled far-field bins hold at least this many rays and have at least this share
// of their solid angle inside the domain.
inline constexpr int kWellSampledRays = 20;
inline constexpr double kWellSampledDomainShare = 0.25;

// Fills the comparison, the far-field maps and cuts, and the note of why the far field
// was not compared when it was not. `tolerance`: of the RMS deviation, relative to the peak.
void compareFarField(CheckResult& r, const FarFieldBins& bins, const RelativeIntensity& intensity,
                     double tolerance);

}  // namespace lumiva
