#pragma once
// The source a ray set is checked against: the run parameters a run of it would take,
// the profiles of a User Defined one, and a line that describes it.

#include <optional>
#include <string>

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"
#include "settings/run_entries.h"
#include "verification/spectral_target.h"

namespace lumiva {

// The source a ray set should describe, with the profiles of a User Defined one.
struct CheckTarget {
    RunParameters parameters;
    Distribution angularY, angularX;
    std::string description;
    // The light the rays should carry; none: their spectrum is shown, not judged.
    std::optional<SpectralTarget> spectral;
};

// The target of `entries`: their run parameters, and for User Defined the two angular
// files read as a run reads them. Throws the files' Failures.
CheckTarget targetOf(const RunEntries& entries, char decimalSeparator);

}  // namespace lumiva
