#pragma once
// The check of a ray set: reads it once, in blocks, and finds whether it is sound and
// whether it describes the target source. Memory does not grow with the number of rays:
// every figure is a running sum or a fixed set of bins.
//
// The check's parts, each a unit of its own: the bins (check_bins.h, far_field_bins.h,
// near_field.h, flux_figures.h), the target over them (target_integration.h), the
// structural rules (structural_rules.h), the far field's comparison and its statistical
// tests (far_field_comparison.h, statistical_tests.h), and the verdict (verdict.h).

#include <functional>
#include <span>
#include <string>

#include "raysets/ray_set_format.h"
#include "verification/check_result.h"
#include "verification/check_target.h"
#include "verification/verdict.h"

namespace lumiva {

struct CheckOptions {
    // How far the far field may deviate, where the sampling noise shows it does: each
    // test's own measure (docs/lumiva-check.md). 0 or `strict`: within the noise only.
    double tolerance = 0.02;
    bool strict = false;
    // Judge the emitter's rules (z = 0, points inside the emitter) and the near field
    // whatever wrote the set; else only for a set whose header says lumiva-gen wrote it
    // (verification/set_origin.h). The light is judged either way.
    bool nearField = false;
    // The intensity table for photometric files: none when negative, its step in degrees
    // when positive, a step that follows the number of rays when 0.
    double intensityStep = -1;
    // 0 ... 1000 of the file read, whenever that changes; may be empty.
    std::function<void(int permille)> progress;
};

// Reads the ray set at `path` and checks it, against `target` when given. Throws the
// reader's Failure for a file that cannot be read or is malformed, and a Failure naming
// the file for a set of no rays, which never passes.
CheckResult checkRaySet(const std::string& path, const CheckTarget* target,
                        const CheckOptions& options = {});

// The same check of rays held in memory, as a text set of them with a line end would be
// (positions in millimetres): for sets drawn in a program.
CheckResult checkRays(std::span<const RayRecord> rays, const CheckTarget* target,
                      const CheckOptions& options = {});

}  // namespace lumiva
