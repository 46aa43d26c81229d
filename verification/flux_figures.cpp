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
    // Each fine bin's rays are spread over the bars it overlaps, in proportion to the
    // overlap: taken whole to the bar of its centre, a log-spaced bin would pile up in
    // some bars and leave their neighbours short.
    std::vector<long double> shares(kShownFluxBins, 0);
    const double barWidth = (h.high - h.low) / kShownFluxBins;
    for (std::size_t i = 0; i < fine_.size(); ++i) {
        if (fine_[i] == 0) continue;
        const int octave = static_cast<int>(i / kBinsPerOctave) + kLeastExponent;
        const double step = static_cast<double>(i % kBinsPerOctave);
        // Its range, within the rays' own: the end bins hold the least and greatest flux.
        const double from = std::max(std::ldexp(0.5 + step / (2 * kBinsPerOctave), octave), least_);
        const double to =
            std::min(std::ldexp(0.5 + (step + 1) / (2 * kBinsPerOctave), octave), greatest_);
        const long double count = static_cast<long double>(fine_[i]);
        if (!(to > from)) {
            shares[static_cast<std::size_t>(shownBin(from))] += count;
            continue;
        }
        for (int bar = shownBin(from); bar <= shownBin(to); ++bar) {
            const double barLow = h.low + bar * barWidth;
            const double overlap = std::min(to, barLow + barWidth) - std::max(from, barLow);
            if (overlap > 0) shares[static_cast<std::size_t>(bar)] += count * overlap / (to - from);
        }
    }
    for (int bar = 0; bar < kShownFluxBins; ++bar)
        h.counts[static_cast<std::size_t>(bar)] +=
            static_cast<std::uint64_t>(std::llround(shares[static_cast<std::size_t>(bar)]));
}

}  // namespace lumiva
