#pragma once
// The structural rules a check counts every ray against: a unit direction, no negative
// flux, a wavelength within the header's range; and with a target, a direction within the
// aperture limits and the extent, flux wherever the target shines and, for a set whose
// rays start on the target's emitter, a point on the emitter at z = 0. Each rule keeps its
// offenders' count, the first of them and their flux.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "generation/run_parameters.h"
#include "raysets/ray_reader.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"
#include "verification/check_target.h"

namespace lumiva {

// Containment fails the verdict when more than this share of the flux lies outside.
inline constexpr double kMostFluxOutside = 0.001;
// Rays of zero flux where the target shines fail the verdict above this share of the rays.
inline constexpr double kMostDarkRays = 0.001;

// A rule the rays are counted against.
struct RuleCount {
    std::uint64_t offending = 0;
    std::uint64_t first = 0;
    double flux = 0;  // Σ|w| of the offending rays

    void add(std::uint64_t ray, double w);
};

class StructuralRules {
public:
    // A TM-25 set with a wavelength a ray is held to its header's range.
    explicit StructuralRules(const RaySetInfo& info);

    // Adds the rules of a target, which must outlive this object. `shinesFrom`: the least
    // intensity at which a ray of no flux counts as dark, 0 when the target has no peak.
    // `emitter`: the rays should start on the target's emitter (z = 0, inside it).
    void judgeAgainst(const RunParameters& p, const TargetIntensity& intensity, double shinesFrom,
                      bool emitter);

    // Ray number `ray` (1-based): (L, M, N) its direction, w its flux, `wavelength` in µm.
    void add(std::uint64_t ray, double L, double M, double N, double w, double wavelength);
    // The same ray against the target's rules: its point in mm and its direction's angles.
    void addAgainstTarget(std::uint64_t ray, double x, double y, double z, double L, double M,
                          const Angles& a, double w);

    // The findings in the summary's order, and whether the structure is sound.
    // `absoluteFlux`: Σ|w| of every ray.
    void fill(CheckResult& r, double absoluteFlux, std::uint64_t rays) const;

    // The rays' wavelength range (nm), when they have wavelengths and there are rays.
    std::optional<std::pair<double, double>> wavelengthRange() const;

private:
    // One emitter's and one aperture's limits, widened by the text forms' precision.
    struct Limits {
        Limits(const SourceModel& p, double xOffset, double yOffset);
        bool onEmitter(double x, double y) const;
        bool withinAperture(const Angles& a) const;

        double xOffset, yOffset, halfX, halfY, inverseX, inverseY;
        double apertureX, apertureY, inverseApertureX, inverseApertureY;
        bool ellipse, apertureEllipse;
    };
    bool insideEmitter(double x, double y) const;
    bool insideAperture(const Angles& a) const;

    const RunParameters* target_ = nullptr;
    std::vector<Limits> limits_;  // one a component; of the source itself when it has none
    const TargetIntensity* intensity_ = nullptr;
    double shinesFrom_ = 0;
    bool emitter_ = false;
    RuleCount unit_, negative_, zero_, outsideEmitter_, aperture_, extent_, dark_, spectral_;
    std::uint64_t darkNegative_ = 0;  // of dark_: the rays of a negative flux
    bool wavelengths_ = false;
    // Comparisons with NaN are false: an unstated end of the range checks nothing.
    double stated_[2] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::quiet_NaN()};
    double range_[2] = {HUGE_VAL, -HUGE_VAL};
};

}  // namespace lumiva
