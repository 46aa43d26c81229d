#pragma once
// The digest of a run's whole description: what lumiva-convert --join compares so that only
// slices of one run join (raysets/run_slice.h).

#include <cstdint>

#include "generation/run_parameters.h"

namespace lumiva {

// A 64-bit FNV-1a digest of everything the run's rays depend on: the choices, the sizes,
// apertures and widths, the count and the seed, the format, the bytes of each distribution
// file read (not its path: a photometric file's profiles reach a run as files of another
// name each time), the spectrum's table, the totals and each component with its own. What
// only says which part of the run is written (the first ray, the rays written, the output)
// is left out. Never 0, which a slice states when it has no digest.
std::uint64_t runDigest(const RunParameters& p);

}  // namespace lumiva
