#include "verification/flux_figures.h"

namespace lumiva {

namespace {

// The histogram's bars, linear from the least flux (or 0) to the greatest.
constexpr int kShownFluxBins = 50;

}  // namespace

FluxFigures::FluxFigures()
    : fine_(static_cast<std::size_t>(kGreatestExponent - kLeastExponent) * kBinsPerOctave) {}

void FluxFigures::fill(CheckResult& r) const {
    r.rays = rays_;
    r.totalFlux = static_cast<double>(sum_);
    if (rays_ == 0) return;
    r.minFlux = least_;
    r.maxFlux = greatest_;
    r.meanFlux = static_cast<double>(sum_ / rays_);
    r.zeroFluxShare = static_cast<double>(zero_) / static_cast<double>(rays_);
    r.effectiveRays = squares_ > 0 ? static_cast<double>(sum_ * sum_ / squares_) : 0;
    FluxHistogram& h = r.fluxHistogram;
    h.low = std::min(0.0, least_);
    h.high = greatest_ > h.low ? greatest_ : h.low + 1;
    h.counts.assign(kShownFluxBins, 0);
    h.zero = zero_;
    const auto shownBin = [&](double w) {
        const double f = (w - h.low) / (h.high - h.low) * kShownFluxBins;
        return std::clamp(static_cast<int>(f), 0, kShownFluxBins - 1);
    };
    h.counts[shownBin(0)] += zero_;
    // Negative fluxes are rare enough to be shown in the first bin.
    h.counts[0] += negative_;
    for (std::size_t i = 0; i < fine_.size(); ++i) {
        if (fine_[i] == 0) continue;
        const int octave = static_cast<int>(i / kBinsPerOctave) + kLeastExponent;
        const double mantissa =
            0.5 + (static_cast<double>(i % kBinsPerOctave) + 0.5) / (2 * kBinsPerOctave);
        h.counts[shownBin(std::ldexp(mantissa, octave))] += fine_[i];
    }
}

}  // namespace lumiva
