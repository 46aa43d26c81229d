#pragma once
// Each ray's wavelength, drawn from the source's spectrum. The draws take nothing from the
// run's own streams, so that a run with a spectrum keeps every position, direction and flux
// of the same run without one.
// - Without smoothing the fraction is a function of the run's seed and the ray's index.
// - With smoothing it is a further coordinate (the third dimension, digitally shifted by an
//   amount taken from the seed) of the Sobol point that ray's last smoothed draw took: the
//   direction's with angular smoothing, the emission point's with spatial. Wavelength and
//   direction then spread evenly together, so every direction gets the whole spectrum. A
//   sequence of its own by ray number would not do: van der Corput's is the Sobol
//   sequence's first dimension in another order, and tied the colour to the direction.

#include <cstdint>

#include "generation/sobol.h"
#include "spectra/light_source_power.h"

namespace lumiva {

class RayWavelengths {
public:
    // `smoothed`: the run draws with Sobol points, whose seeds the calls below then give.
    RayWavelengths(const Spectrum& spectrum, std::uint32_t seed, bool smoothed);
    // The wavelength of ray `index` (from 0) in micrometres, as the ray formats hold it;
    // `sobolSeed` is the seed of the ray's last Sobol point (only a smoothed run's).
    double micrometres(std::uint64_t index, std::int32_t sobolSeed) const;
    // The fraction in [0, 1) drawn for that ray.
    double fraction(std::uint64_t index, std::int32_t sobolSeed) const;

private:
    WavelengthDraw draw_;
    std::uint64_t key_;
    std::uint32_t shift_;  // 30 bits
    bool smoothed_;
    SobolDimension dimension_{3};
};

}  // namespace lumiva
