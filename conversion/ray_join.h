#pragma once
// Joining ray sets of one format, in the order given, into one with one header and the
// totals of all: slices of one run made apart (lumiva-gen --first-ray, raysets/run_slice.h)
// join byte for byte into the run's own file. The records are copied as stored; the
// header's flux sums add the stored fluxes in ray order across the slices, as one run adds
// them. Sets whose headers show different runs (another source, seed, format or units; a
// slice that does not follow on from the one before) are refused. Text sets, whose bytes
// cannot say which run they belong to, join only unchecked.

#include <cstdint>
#include <string>
#include <vector>

#include "raysets/ray_format.h"

namespace lumiva {

struct JoinSummary {
    OutputFormat format = OutputFormat::Zemax;
    std::uint64_t rays = 0;
    std::uint64_t bytes = 0;
};

struct JoinOptions {
    bool syncToDisk = false;
    // Text sets, whose headers cannot say which run they belong to, join only so: in the
    // order given, nothing checked but each ray and the format.
    bool unchecked = false;
    // A text set whose last line has no line end (it may have been cut inside its last
    // number) joins, given its line end.
    bool allowUnterminated = false;
};

// Throws a Failure naming the file at fault; `output` is then as it was before (a device or
// a pipe may hold part of the joined set), which the message says. A set of a format whose
// header notes a slice (binary, TM-25) joins only as a slice of the run of the first
// (raysets/run_slice.h), in the run's order; one file named twice, and whole runs, are
// refused. Into a device or a pipe the header is written once, before the records, with
// the count of all and the flux sums as a run's header there states them.
JoinSummary joinRaySets(const std::vector<std::string>& inputs, const std::string& output,
                        const JoinOptions& options = {});

}  // namespace lumiva
