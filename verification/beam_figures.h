#pragma once
// The beam's figures from the pass over the rays: the intensity in the two planes through
// the axis (gathered from a thin band about each plane) for the beam and field angles, the
// flux's mean direction, and the flux where the target does not shine.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "verification/check_target.h"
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
std::vector<double> targetAlongPlane(const TargetIntensity& intensity, bool alongX, double step);

// The target's full angle at `level` in the plane x-z (`alongX`) or y-z, from its intensity
// sampled finely along the plane.
std::optional<double> targetFullWidth(const TargetIntensity& intensity, bool alongX,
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
        if (std::fabs(M) <= band_) addTo(x_, planeBin(L, N), w);
        if (std::fabs(L) <= band_) addTo(y_, planeBin(M, N), w);
        if (scan_ && outsideBeam(a.tx, a.ty)) outside_ += w;
        const int ring = static_cast<int>(a.theta / kPi * kRings);
        const std::size_t r = static_cast<std::size_t>(std::clamp(ring, 0, kRings - 1));
        rings_[r] += w;
        ringSquares_[r] += w * w;
    }

    // The bin of the angle atan2(y, x): that of ⌊(atan2(y, x) + π) / 2π · kBins⌋.
    static int exactPlaneBin(double y, double x) {
        const int bin = static_cast<int>((std::atan2(y, x) + kPi) / (2 * kPi) * kBins);
        return std::clamp(bin, 0, kBins - 1);
    }

    // exactPlaneBin at a fraction of the library's arc tangent's cost. The angle comes
    // from a series whose error is below 1e-9 rad (2.3e-7 of a bin); wherever that error,
    // with the library's own of an ulp, could move it across a bin's edge (within 1e-5 of
    // a bin of it), the library decides, so every ray lands where exactPlaneBin puts it.
    static int planeBin(double y, double x) {
        const double ay = std::fabs(y), ax = std::fabs(x);
        if (!(ax > 0 && ay > 0) || !std::isfinite(ax) || !std::isfinite(ay))
            return exactPlaneBin(y, x);
        // Selects rather than branches: the rays come in any order, and mispredicted
        // branches cost more than the series.
        const double lo = std::min(ax, ay), hi = std::max(ax, ay);
        // atan t = π/4 + atan((t − 1)/(t + 1)) brings t = lo/hi within tan(π/8).
        constexpr double kTanEighth = 0.41421356237309503;
        const bool folded = lo > kTanEighth * hi;
        const double t = (folded ? lo - hi : lo) / (folded ? lo + hi : hi);
        // The odd series to t²¹: |t| ≤ tan(π/8) leaves a remainder below 1e-10.
        // In Estrin's order: short chains side by side, where Horner's rule would make the
        // processor wait on eleven steps one after another.
        const double u = t * t, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
        const double low = (1 - u / 3) + u2 * (1.0 / 5 - u / 7);
        const double middle = (1.0 / 9 - u / 11) + u2 * (1.0 / 13 - u / 15);
        const double high = (1.0 / 17 - u / 19) + u2 / 21;
        const double series = low + u4 * middle + u8 * high;
        double angle = t * series + (folded ? kPi / 4 : 0);
        angle = ay > ax ? kPi / 2 - angle : angle;
        angle = x < 0 ? kPi - angle : angle;
        angle = std::copysign(angle, y);
        // A product for the quotient: the margin below covers its rounding too.
        const double position = (angle + kPi) * (kBins / (2 * kPi));  // 0 ... kBins
        const int bin = static_cast<int>(position);
        const double fraction = position - bin;
        if (fraction < 1e-5 || fraction > 1 - 1e-5) return exactPlaneBin(y, x);
        return std::clamp(bin, 0, kBins - 1);
    }

    // The figures, after the far field's maps are made (the peak is the measured map's);
    // `intensity`: the target, when there is one.
    void fill(CheckResult& r, const TargetIntensity* intensity) const;

private:
    // Sums in double: each holds at most the run's rays, so its rounding stays near
    // 1e-9 of it, far below the figures' digits, and x87 sums cost more than the rest of
    // a ray's figures.
    struct Plane {
        std::vector<double> flux, squares;
    };

    void addTo(Plane& plane, int bin, double w) const {
        const std::size_t i = static_cast<std::size_t>(bin);
        plane.flux[i] += w;
        plane.squares[i] += w * w;
    }

    bool outsideBeam(double tx, double ty) const {
        // Below 0 or past the scan is outside; within it, truncation is the floor.
        const double u = (tx + limitX_) / scan_->hx, v = (ty + limitY_) / scan_->hy;
        if (!(u >= 0 && v >= 0 && u < TargetScan::kScan && v < TargetScan::kScan)) return true;
        const std::size_t cell = static_cast<std::size_t>(v) * TargetScan::kScan +
                                 static_cast<std::size_t>(u);
        return (dim_[cell / 64] >> (cell % 64)) & 1;
    }

    // The plane's intensity (any unit), smoothed over the fewest bins, at most `widest`
    // either side, that bring its peak's sampling noise down to `noise` of it.
    static std::vector<double> curve(const Plane& plane, double noise, int widest);

    // The profile and the cumulative flux against polar angle, measured and target.
    void fillRings(BeamFigures& b, const TargetIntensity* intensity) const;

    double band_;
    Plane x_, y_;
    std::vector<double> rings_, ringSquares_;
    double sumL_ = 0, sumM_ = 0, sumN_ = 0, total_ = 0, outside_ = 0;
    const TargetScan* scan_ = nullptr;
    // One bit a scan cell, set where the target is below the beam's edge: the scan's own
    // values are too large for the cache, and looking them up at random cost more than
    // the rest of a ray's figures.
    std::vector<std::uint64_t> dim_;
    double limitX_ = 0, limitY_ = 0;
};

}  // namespace lumiva
