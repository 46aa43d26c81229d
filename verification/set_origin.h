#pragma once
// What a ray set's header tells of who wrote it: a set that lumiva-gen wrote starts its
// rays on the emitter it was given, so the emitter's rules and the near field mean
// something for it; a maker's set starts them wherever its package's surface lies.

#include <optional>
#include <string>

#include "raysets/ray_reader.h"

namespace lumiva {

struct SetOrigin {
    // lumiva-gen wrote the set, as its header says.
    bool byGenerator = false;
    // How the header says so: "its binary description says so", "its TM-25 ray-file
    // creator and data reference say so"; empty when it does not.
    std::string evidence;
    // Whether the run drew at equal flux, when the header says.
    std::optional<bool> equalFlux;
};

// A binary set whose description is lumiva-gen's ("Lumiva LED ray set, <type>[, equal
// flux], seed N", kept by lumiva-convert from a binary input), or a TM-25 set whose
// ray-file creator is "Lumiva LED <version>" and whose data reference is the lumiva-gen
// command that made it (lumiva-convert states "converted by lumiva-convert from ..."
// there, for rays it did not draw). Text formats say nothing of their writer.
SetOrigin originOf(const RaySetInfo& info);

}  // namespace lumiva
