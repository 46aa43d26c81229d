#pragma once
// The far field's bins: with a target, a grid over the aperture limits fitted to the beam;
// without one, fine bins over every direction, gathered at the end over the range the rays
// cover. Either way memory is fixed, whatever the number of rays.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "generation/run_parameters.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"
#include "verification/target_integration.h"

namespace lumiva {

// The far field against a target, in (θx, θy). The grid spans the part of the aperture
// limits where the target shines, down to 10⁻⁴ of its peak (and a little beyond), so that
// a narrow beam in wide limits still falls in many bins; the rest of the domain is one
// more bin, outside.
class FarFieldBins {
public:
    // No bins: the aperture limits or the extent enclose no solid angle.
    FarFieldBins() = default;
    FarFieldBins(const RunParameters& p, const TargetScan& scan);

    // About kRaysPerBin rays a bin for `rays` spread evenly over the domain.
    void size(double rays);

    void add(const Angles& a, double w) {
        if (sums_.empty()) return;
        const int bin = grid_.binOf(a.tx, a.ty);
        (bin >= 0 ? sums_[static_cast<std::size_t>(bin)] : outside_).add(w);
    }

    bool empty() const { return sums_.empty(); }
    const Grid& grid() const { return grid_; }
    const std::vector<BinSums>& sums() const { return sums_; }
    // Whether the grid was fitted to the beam, leaving `outside` for the rest of the
    // aperture limits' rectangle `limits`.
    bool fitted() const { return fitted_; }
    const Grid& limits() const { return limits_; }
    const BinSums& outside() const { return outside_; }

private:
    void fitToBeam(const RunParameters& p, const TargetScan& scan);

    Grid grid_, limits_;
    // The solid angle (in θx θy) the grid's bins share, and the domain's share in the grid.
    double wantedArea_ = 0;
    double gridShare_ = 1;
    bool fitted_ = false;
    std::vector<BinSums> sums_;
    BinSums outside_;
};

// The far field of a ray set checked without a target, whose range is known only at the
// end: the rays go to fine bins over every direction, which are gathered afterwards into a
// map over the range the rays cover. Memory is fixed (about 20 MB).
class FreeFarField {
public:
    static constexpr int kFineBins = 720;  // over ±180°: bins of half a degree

    void add(double tx, double ty, double w) {
        if (sums_.empty()) sums_.assign(static_cast<std::size_t>(kFineBins) * kFineBins, {});
        const int bin = fine().binOf(tx, ty);
        if (bin < 0) return;
        sums_[static_cast<std::size_t>(bin)].add(w);
        reach_ = std::max({reach_, std::fabs(tx), std::fabs(ty)});
        ++rays_;
    }

    // The measured map and its two cuts, relative to the peak.
    void show(CheckResult& r) const;

private:
    static Grid fine() {
        Grid g;
        g.nx = g.ny = kFineBins;
        g.xLow = g.yLow = -kPi;
        g.xHigh = g.yHigh = kPi;
        return g;
    }

    std::vector<BinSums> sums_;
    double reach_ = 0;
    std::uint64_t rays_ = 0;
};

}  // namespace lumiva
