#pragma once
// The far field's difference in units of its sampling uncertainty: where the rays agree
// with the target within noise, the map is noise of about ±1 everywhere, whatever the
// beam's brightness, so that a real deviation stands out in the dim bins as in the bright.

#include "verification/check_result.h"
#include "verification/far_field_bins.h"

namespace lumiva {

// From the difference and measured maps the comparison made over `bins`' grid: each
// judged bin's difference over the standard deviation of its measured value, which is
// that value times the relative spread of the bin's sum, sqrt(Σw²) / Σw.
void showDifferenceInSigma(CheckResult& r, const FarFieldBins& bins);

}  // namespace lumiva
