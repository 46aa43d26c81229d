#pragma once
// The check of a ray set: reads it once, in blocks, and finds whether it is sound and
// whether it describes the target source. Memory does not grow with the number of rays:
// every figure is a running sum or a fixed set of bins.

#include <functional>
#include <optional>
#include <string>

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"
#include "settings/run_entries.h"
#include "verification/check_result.h"

namespace lumiva {

// The source a ray set should describe, with the profiles of a User Defined one.
struct CheckTarget {
    RunParameters parameters;
    Distribution angularY, angularX;
    std::string description;
};

// The target of `entries`: their run parameters, and for User Defined the two angular
// files read as a run reads them. Throws the files' Failures.
CheckTarget targetOf(const RunEntries& entries, char decimalSeparator);

struct CheckOptions {
    double tolerance = 0.02;  // RMS deviation of the far field, relative to the peak
    // 0 ... 1000 of the file read, whenever that changes; may be empty.
    std::function<void(int permille)> progress;
};

// Well-sampled far-field bins hold at least this many rays and have at least this share
// of their solid angle inside the domain.
inline constexpr int kWellSampledRays = 20;
inline constexpr double kWellSampledDomainShare = 0.25;
// Containment fails the verdict when more than this share of the flux lies outside.
inline constexpr double kMostFluxOutside = 0.001;
// Rays of zero flux where the target shines fail the verdict above this share of the rays.
inline constexpr double kMostDarkRays = 0.001;
// The warning of a text ray set whose last line has no line end.
inline constexpr const char* kPossiblyCutWarning =
    "the last line has no line end: the file may have been cut inside its last number";

// Reads the ray set at `path` and checks it, against `target` when given. Throws the
// reader's Failure for a file that cannot be read or is malformed, and a Failure naming
// the file for a set of no rays, which never passes.
CheckResult checkRaySet(const std::string& path, const CheckTarget* target,
                        const CheckOptions& options = {});

}  // namespace lumiva
