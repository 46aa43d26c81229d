#pragma once
// The light of rays with wavelengths, gathered in the pass over the rays: the flux in 1 nm
// bins of wavelength with its squares, and per ring of polar angle and per direction bin
// the flux-weighted tristimulus values, with their squares and products for the noise of
// the colour. One table lookup a ray; rays without a wavelength add nothing.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "spectra/colour_temperature.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"
#include "verification/light_target.h"

namespace lumiva {

// Colour over angle: rings of 5° from the axis, and the fewest rays' worth of flux
// (Σw)² / Σw² a ring needs to be judged (its colour's noise then close to normal).
inline constexpr double kColourRingDegrees = 5;
inline constexpr int kColourRings = 36;
inline constexpr int kColourRays = 50;
// A wavelength bin is judged where it holds (or the target expects) this many rays' worth.
inline constexpr int kSpectralRays = 20;
// The spectrum's and the colour's tests, which join the far field's.
inline constexpr int kSpectralTests = 2;

// Flux-weighted tristimulus sums, with Σ w² x̄ᵢ x̄ⱼ for their covariance.
struct ColourSums {
    double flux = 0, squares = 0;
    Tristimulus sum;
    double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;

    void add(const Tristimulus& t, double w) {
        flux += w;
        squares += w * w;
        sum += t * w;
        const double w2 = w * w;
        xx += w2 * t.X * t.X;
        yy += w2 * t.Y * t.Y;
        zz += w2 * t.Z * t.Z;
        xy += w2 * t.X * t.Y;
        xz += w2 * t.X * t.Z;
        yz += w2 * t.Y * t.Z;
    }
    ColourSums& operator+=(const ColourSums& o);
};

class SpectralSums {
public:

    // A ray of `nanometres` (0 or less: none) and flux w towards `a`.
    void add(double nanometres, double w, const Angles& a) {
        if (!(nanometres > 0)) return;
        if (rays_++ == 0) allocate();
        const Tristimulus t = observer().at(nanometres);
        const double bin = nanometres - kShortestBin + 0.5;
        if (bin >= 0 && bin < static_cast<double>(flux_.size())) {
            const auto i = static_cast<std::size_t>(bin);
            flux_[i] += w;
            squares_[i] += w * w;
        }
        weightedNm_ += w * nanometres;
        const auto ring = static_cast<std::size_t>(
            std::min(a.theta * kDegreesPerRadian / kColourRingDegrees, kColourRings - 1.0));
        rings_[ring].add(t, w);
        const double fx = (a.tx * kDegreesPerRadian + 180) / kMapBinDegrees,
                     fy = (a.ty * kDegreesPerRadian + 180) / kMapBinDegrees;
        if (fx >= 0 && fx < kMapBins && fy >= 0 && fy < kMapBins)
            map_[static_cast<std::size_t>(fy) * kMapBins + static_cast<std::size_t>(fx)] += t * w;
        reach_ = std::max(reach_, a.theta);
    }

    bool any() const { return rays_ > 0; }

    // The figures, and with a target its tests at `falseAlarm` each.
    void fill(CheckResult& r, const SpectralTarget* target, double falseAlarm) const;

private:
    FarFieldTest spectrumTest(std::size_t first, const std::vector<double>& expected,
                              double falseAlarm) const;
    void fillRings(SpectralFigures& f, const SpectralTarget* target, const ColourSums& whole,
                   double falseAlarm) const;
    void fillColourMap(SpectralFigures& f) const;

    static constexpr double kShortestBin = 200;
    static constexpr double kMapBinDegrees = 2;
    static constexpr int kMapBins = 180;  // over ±180°
    static const FineObserver& observer();
    // The bins, at the first ray with a wavelength: a set without any holds none.
    void allocate();

    std::uint64_t rays_ = 0;
    std::vector<double> flux_, squares_;  // 1 nm bins centred on whole nanometres
    double weightedNm_ = 0;
    std::array<ColourSums, kColourRings> rings_;
    std::vector<Tristimulus> map_;
    double reach_ = 0;  // the widest polar angle, radians
};

}  // namespace lumiva
