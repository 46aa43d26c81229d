#pragma once
// The light a ray set should carry: a source of one or more components, each with its
// spectrum, its share of the flux and, where it has one of its own, its intensity against
// polar angle. Where the components' intensities differ, the colour changes over angle:
//   XYZ(θ) = Σ_c share_c · I_c(θ) / ∫ I_c dΩ · XYZ_c,
// with XYZ_c the tristimulus values of a watt of component c's spectrum.

#include <functional>
#include <string>
#include <vector>

#include "spectra/colour_temperature.h"
#include "spectra/light_source_power.h"

namespace lumiva {

struct SpectralComponent {
    Spectrum spectrum;
    double share = 1;  // of the source's flux; the shares are taken relative to their sum
    // Relative intensity against the polar angle (radians), averaged over azimuth; empty:
    // the same in every direction (a source of one component has one colour everywhere).
    std::function<double(double theta)> intensity;
};

struct SpectralTarget {
    std::vector<SpectralComponent> components;
    std::string description;  // "LED-B3", "'lamp.csv'", "550 nm", "3 components"
};

// A target of one component, `spectrum`, described as `description`.
SpectralTarget spectralTargetOf(const Spectrum& spectrum, std::string description);

// The integral of a spectrum's power over [low, high] nm: exact for its straight lines;
// a single wavelength counts 1 where it lies in [low, high).
double powerBetween(const Spectrum& spectrum, double low, double high);

// The tristimulus values of one watt of `spectrum`: 1 nm sums of power × observer over
// its integral.
Tristimulus tristimulusPerWatt(const Spectrum& spectrum);

// The target's share of its flux in [low, high] nm (its components' spectra mixed by
// their shares).
double targetShareBetween(const SpectralTarget& target, double low, double high);

// The colour the target sends towards polar angle `theta` (radians), per steradian of a
// source of flux 1.
Tristimulus colourAt(const SpectralTarget& target, double theta);

// The same summed over the ring low ≤ θ < high: ∫ XYZ(θ) 2π sin θ dθ.
Tristimulus ringColour(const SpectralTarget& target, double low, double high);

}  // namespace lumiva
