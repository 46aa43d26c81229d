#pragma once
// The beam's figures from the pass over the rays: the intensity in the two planes through
// the axis (gathered from a thin band about each plane) for the beam and field angles, the
// flux's mean direction, and the flux where the target does not shine.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "generation/relative_intensity.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"
#include "verification/target_integration.h"

namespace lumiva {

// Outside the target's beam: where the target is below this share of its peak.
inline constexpr double kBeamEdge = 1e-4;
// The levels of the beam and field angles, of the plane's peak.
inline constexpr double kBeamLevel = 0.5, kFieldLevel = 0.1;

// The full angle between the points either side of the greatest value where `values`
// falls below `level` of `peak` (the greatest value when none is given), interpolated
// linearly; `values` are at equal steps of `step` degrees. None when the curve does not
// fall that far on both sides or has no peak.
std::optional<double> fullWidthAt(const std::vector<double>& values, double step, double level,
                                  std::optional<double> peak = std::nullopt);

// The target's intensity along the plane x-z (`alongX`) or y-z, 0 outside the domain, at
// signed angles from +z of -180 + (i + 0.5) step degrees.
std::vector<double> targetAlongPlane(const RelativeIntensity& intensity, bool alongX, double step);

// The target's full angle at `level` in the plane x-z (`alongX`) or y-z, from its intensity
// sampled finely along the plane.
std::optional<double> targetFullWidth(const RelativeIntensity& intensity, bool alongX,
                                      double level);

class BeamSums {
public:
    // Bins along each plane: a quarter of a degree over ±180°.
    static constexpr int kBins = 1440;
    // Rays within this angle of a plane count in it. The intensities of the analytic types
    // (cosⁿ θ = cosⁿ α cosⁿ β, Gaussians) are products of a factor along the plane and one
    // across it, so the band changes none of their curves along the plane; a wide band
    // gathers more rays.
    static constexpr double kBandDegrees = 5;
    // Rings of polar angle: half a degree over 0 ... 180°.
    static constexpr int kRings = 360;

    BeamSums();

    // With a target (whose scan must outlive this object), the flux outside its beam too.
    void judgeAgainst(const RunParameters& p, const TargetScan& scan);

    // A ray of direction (L, M, N), whose angles are `a`, and flux w.
    void add(double L, double M, double N, const Angles& a, double w) {
        sumL_ += w * L;
        sumM_ += w * M;
        sumN_ += w * N;
        total_ += w;
        if (std::fabs(M) <= band_) addTo(x_, std::atan2(L, N), w);
        if (std::fabs(L) <= band_) addTo(y_, std::atan2(M, N), w);
        if (scan_ && outsideBeam(a.tx, a.ty)) outside_ += w;
        const int ring = static_cast<int>(a.theta / kPi * kRings);
        rings_[static_cast<std::size_t>(std::clamp(ring, 0, kRings - 1))] += w;
    }

    // The figures, after the far field's maps are made (the peak is the measured map's);
    // `intensity`: the target, when there is one.
    void fill(CheckResult& r, const RelativeIntensity* intensity) const;

private:
    struct Plane {
        std::vector<long double> flux, squares;
    };

    void addTo(Plane& plane, double alpha, double w) const {
        const int bin = static_cast<int>((alpha + kPi) / (2 * kPi) * kBins);
        const std::size_t i = static_cast<std::size_t>(std::clamp(bin, 0, kBins - 1));
        plane.flux[i] += w;
        plane.squares[i] += static_cast<long double>(w) * w;
    }

    bool outsideBeam(double tx, double ty) const {
        const int ix = static_cast<int>(std::floor((tx + limitX_) / scan_->hx));
        const int iy = static_cast<int>(std::floor((ty + limitY_) / scan_->hy));
        if (ix < 0 || iy < 0 || ix >= TargetScan::kScan || iy >= TargetScan::kScan) return true;
        return scan_->value(ix, iy) < kBeamEdge * scan_->peak;
    }

    // The plane's intensity (any unit), smoothed over the fewest bins, at most `widest`
    // either side, that bring its peak's sampling noise down to `noise` of it.
    static std::vector<double> curve(const Plane& plane, double noise, int widest);

    // The profile and the cumulative flux against polar angle, measured and target.
    void fillRings(BeamFigures& b, const RelativeIntensity* intensity) const;

    double band_;
    Plane x_, y_;
    std::vector<long double> rings_;
    long double sumL_ = 0, sumM_ = 0, sumN_ = 0, total_ = 0, outside_ = 0;
    const TargetScan* scan_ = nullptr;
    double limitX_ = 0, limitY_ = 0;
};

}  // namespace lumiva
