#pragma once
// The verdict of a check from what it found: the structural rules first, then the far
// field's statistical tests, and last whether the file may have been cut.

#include "verification/check_result.h"

namespace lumiva {

// The warning of a text ray set whose last line has no line end.
inline constexpr const char* kPossiblyCutWarning =
    "the last line has no line end: the file may have been cut inside its last number";

// The verdict and the one sentence that says why, from the structural findings and, when
// a target was given, the far field's comparison.
void decideVerdict(CheckResult& r, bool targetGiven);

// A file whose last line has no line end: warned of, and a PASS becomes PASS, POSSIBLY
// CUT, as the last ray may not be the one written.
void notePossiblyCut(CheckResult& r);

}  // namespace lumiva
