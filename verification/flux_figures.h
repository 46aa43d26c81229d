#pragma once
// The rays' fluxes: their sums, least and greatest, and the histogram the report draws.
// Memory is fixed: the histogram is gathered in fine logarithmic bins over every double
// exponent, and re-binned only at the end, when the range is known.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

class FluxFigures {
public:
    FluxFigures();

    void add(double w) {
        ++rays_;
        sum_ += w;
        squares_ += static_cast<long double>(w) * w;
        absolute_ += std::fabs(w);
        least_ = std::min(least_, w);
        greatest_ = std::max(greatest_, w);
        if (w == 0) {
            ++zero_;
        } else if (w < 0) {
            ++negative_;
        } else {
            // The octave and the step within it straight from the bits for a normal
            // number: the biased exponent, and the fraction's top bits, which are
            // ⌊(mantissa − ½)·2·kBinsPerOctave⌋ of frexp's mantissa exactly.
            const auto bits = std::bit_cast<std::uint64_t>(w);
            const int biased = static_cast<int>(bits >> 52) & 0x7ff;
            int exponent, step;
            if (biased != 0 && biased != 0x7ff) {
                exponent = biased - 1022;
                step = static_cast<int>((bits >> (52 - kStepBits)) & (kBinsPerOctave - 1));
            } else {
                const double mantissa = std::frexp(w, &exponent);  // 0.5 ≤ mantissa < 1
                step = std::min(static_cast<int>((mantissa - 0.5) * 2 * kBinsPerOctave),
                                kBinsPerOctave - 1);
            }
            const int octave = std::clamp(exponent, kLeastExponent, kGreatestExponent - 1);
            ++fine_[static_cast<std::size_t>(octave - kLeastExponent) * kBinsPerOctave + step];
        }
    }

    // The counts, the flux figures and the histogram.
    void fill(CheckResult& r) const;

    double absoluteSum() const { return static_cast<double>(absolute_); }

private:
    // The fine bins: this many to an octave, over every double exponent.
    static constexpr int kStepBits = 7;
    static constexpr int kBinsPerOctave = 1 << kStepBits;
    static constexpr int kLeastExponent = -1100, kGreatestExponent = 1100;

    std::uint64_t rays_ = 0, zero_ = 0, negative_ = 0;
    long double sum_ = 0, squares_ = 0, absolute_ = 0;
    double least_ = std::numeric_limits<double>::infinity();
    double greatest_ = -std::numeric_limits<double>::infinity();
    std::vector<std::uint64_t> fine_;
};

}  // namespace lumiva
