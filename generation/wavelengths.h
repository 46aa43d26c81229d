#pragma once
// Each ray's wavelength, drawn from the source's spectrum. The draws come from a stream of
// their own, a function of the run's seed and the ray's index, so that a run with a
// spectrum keeps every position, direction and flux of the same run without one, and any
// ray's wavelength is known without drawing those before it. With angular smoothing the
// stream is a one-dimensional low-discrepancy sequence (van der Corput's, base 2, shifted by
// an amount taken from the seed), as the directions are.

#include <cstdint>

#include "spectra/light_source_power.h"

namespace lumiva {

class RayWavelengths {
public:
    RayWavelengths(const Spectrum& spectrum, std::uint32_t seed, bool lowDiscrepancy);
    // The wavelength of ray `index` (from 0) in micrometres, as the ray formats hold it.
    double micrometres(std::uint64_t index) const;
    // The fraction in [0, 1) drawn for ray `index`.
    double fraction(std::uint64_t index) const;
    // The shortest and longest wavelength any ray can get, micrometres.
    double shortest() const { return shortest_; }
    double longest() const { return longest_; }

private:
    WavelengthDraw draw_;
    std::uint64_t key_;
    double shift_;
    bool lowDiscrepancy_;
    double shortest_, longest_;
};

}  // namespace lumiva
