#pragma once
// The far field of the rays beside the target's: both as shares of their flux over the
// bins the target defines, the sampling variance of each bin, which bins are judged, the
// statistical tests over them, and the maps and cuts the report shows.

#include "verification/check_target.h"
#include "verification/check_result.h"
#include "verification/far_field_bins.h"

namespace lumiva {

// Well-sampled far-field bins hold at least this many rays and have at least this share
// of their solid angle inside the domain.
inline constexpr int kWellSampledRays = 20;
inline constexpr double kWellSampledDomainShare = 0.25;

// The false-alarm rate of all the far field's tests together for correct sets, shared
// among the kFarFieldTests of them (Bonferroni); the rings of the polar-angle tests.
inline constexpr double kFalseAlarm = 1e-3;
inline constexpr int kFarFieldTests = 4;
inline constexpr int kRings = 30;
// The faint part, below this share of the target's peak: the flux outside the beam.
inline constexpr double kOutsideBeam = 1e-4;

// The false-alarm share of each test when `otherTests` join the far field's (Bonferroni).
inline double eachTestsFalseAlarm(int otherTests) {
    return kFalseAlarm / (kFarFieldTests + otherTests);
}

// Fills the comparison with its tests, the far-field maps and cuts, and the note of why the
// far field was not compared when it was not; the tolerance and strictness are r's.
// `otherTests`: how many tests of other figures join these (joinTests).
// `target`: the target integrated over the bins (integrateFarField), which a check does
// beside its pass over the rays.
void compareFarField(CheckResult& r, const FarFieldBins& bins, std::vector<TargetBin> target,
                     int otherTests = 0);

// The target over each bin of `bins`' grid, and over the rest of the aperture limits as one
// more bin when the grid is fitted to the beam. Empty for bins that enclose no solid angle.
std::vector<TargetBin> integrateFarField(const FarFieldBins& bins, const TargetIntensity& intensity);

// Whether the far field was compared and has tests that others can join.
bool farFieldCompared(const CheckResult& r);

// Adds `tests` to a comparison of the far field that has its own, and judges them alike.
void joinTests(CheckResult& r, const std::vector<FarFieldTest>& tests);

// The same for the near field's test (near_field.h), at its share of the false-alarm rate.
// Where the far field was not compared, the test is judged alone (r.nearAlone), made at
// the whole false-alarm rate.
void joinNearFieldTest(CheckResult& r, const FarFieldTest& test);

}  // namespace lumiva
