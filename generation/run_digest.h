#pragma once
// The digest of a run's whole description: what lumiva-convert --join compares so that only
// slices of one run join (raysets/run_slice.h).

#include <array>
#include <cstdint>
#include <span>

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"

namespace lumiva {

// A 64-bit FNV-1a digest of everything the run's rays depend on: the choices, the sizes,
// apertures and widths, the count and the seed, the format, the spectrum's table, the totals
// and each component with its own, and the distribution tables the run read from its files
// (those of each of `parts`, the run's own or its components': their values, not the files' names,
// which a photometric file's profiles get anew each time). What only says which part of the run is
// written (the first ray, the rays written, the output) is left out. Never 0, which a slice states
// when it has no digest.
std::uint64_t runDigest(const RunParameters& p, std::span<const RunParameters> parts);

}  // namespace lumiva
