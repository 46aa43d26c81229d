/*
 * Turns the far field's difference map into units of each bin's sampling spread, keeping the map's
 * layout.
 */
#include "verification/difference_in_sigma.h"

#include <cmath>

namespace lumiva {

void showDifferenceInSigma(CheckResult& r, const FarFieldBins& bins) {
    if (!r.farDifference || !r.farMeasured || bins.empty()) return;
    const BinMap& difference = *r.farDifference;
    const std::vector<BinSums>& sums = bins.sums();
    // Skipped when the difference map and the bin sums don't pair one to one.
    if (difference.values.size() != sums.size()) return;
    BinMap sigma = difference;
    sigma.valueLabel = "(measured - target) / σ";
    for (std::size_t i = 0; i < sums.size(); ++i) {
        // Bins failing the tests below stay unset.
        sigma.values[i].reset();
        const std::optional<double>& d = difference.values[i];
        const std::optional<double>& m = r.farMeasured->values[i];
        if (!d || !m || !(sums[i].flux > 0) || !(sums[i].squares > 0)) continue;
        // For example, measured 0.5 with Σw² = 4 and Σw = 100 gives a spread of 0.01, so a
        // difference of 0.02 reads 2.
        const double spread = *m * static_cast<double>(std::sqrt(sums[i].squares) / sums[i].flux);
        if (spread > 0 && std::isfinite(spread)) sigma.values[i] = *d / spread;
    }
    r.farDifferenceSigma = std::move(sigma);
}

}  // namespace lumiva
