#pragma once
// The spatial laws: how a source spreads its flux over the emitter. Each law is one entry
// of one table (spatialLaws()): its names; its emittance (flux per area, relative), the
// product of a profile along x and one along y, cut at the emitter's edge; the integral of
// a profile, from which a check takes the near field it expects and a run its mean
// emittance; and the positions between which a profile is a straight line, on which an
// equal-flux run tabulates its inverse distribution. A new law is one entry.
//
// A weighted run draws its points uniformly over the emitter, as ever, and multiplies each
// ray's flux by the emittance at its point. An equal-flux run draws its points with a
// density proportional to the emittance (SpatialPoints), every ray the same flux. The
// Uniform law leaves the run as it always was: its points and fluxes are not touched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "distributions/distribution_file.h"
#include "generation/emission.h"
#include "generation/run_parameters.h"

namespace lumiva {

// What one axis's profile is drawn from: a Gaussian's width, a User Defined law's .spa
// table (positions in mm on line 1, relative emittance on line 3).
struct SpatialAxis {
    double width = 0;  // mm
    const Distribution* table = nullptr;
    // The table's positions never fall, so it is searched by halves rather than whole
    // (spatialAxisOf finds it; whole is right for any table).
    bool ascending = false;
};

// An axis of this width and table, its order found.
SpatialAxis spatialAxisOf(double width, const Distribution& table);

struct SpatialLaw {
    SpatialType type;
    const char* name;   // as an option takes it: "uniform", "gaussian", "user"
    const char* title;  // as the window's spatial "Type" names it: "Uniform", ...
    // The profile at position u (mm from the emitter's centre along the axis).
    double (*profile)(const SpatialAxis& axis, double u);
    // ∫ profile from `from` to `to` (from ≤ to), exact: a check's target, a run's mean.
    double (*integral)(const SpatialAxis& axis, double from, double to);
    // Adds to `knots` the positions inside (low, high) between which the profile is a
    // straight line, or close enough to one that a table of them draws it within far less
    // than sampling noise.
    void (*knots)(const SpatialAxis& axis, double low, double high, std::vector<double>& knots);
};

std::span<const SpatialLaw> spatialLaws();
const SpatialLaw& spatialLawOf(SpatialType type);

// A Gaussian profile's straight pieces: this many a width, out to kGaussianReach widths
// from the centre, beyond which exp(-2 (u/G)²) is below 1e-55 and one piece is enough.
inline constexpr int kGaussianKnotsPerWidth = 128;
inline constexpr double kGaussianReach = 8;

// The emittance of one emitter: its law, its profiles and its shape and size. The tables
// must outlive it.
class Emittance {
public:
    Emittance(const RunParameters& p, const Distribution& spatialY, const Distribution& spatialX);

    const SpatialLaw& law() const { return *law_; }
    bool uniform() const { return law_->type == SpatialType::Uniform; }
    double xSize() const { return xSize_; }
    double ySize() const { return ySize_; }
    bool elliptical() const { return elliptical_; }
    const SpatialAxis& axisX() const { return x_; }
    const SpatialAxis& axisY() const { return y_; }

    // E(x, y) at a point (mm from the emitter's centre): 0 beyond the emitter.
    double at(double x, double y) const;
    // The same at a point of the emitter (a run's), which is not tested.
    double onEmitter(double x, double y) const {
        return law_->profile(x_, x) * law_->profile(y_, y);
    }
    // ∫∫ E dA over the rectangle [x0, x1] × [y0, y1] where it lies on the emitter; with
    // `unit`, the area there. An elliptical emitter's rim is followed in kRimStrips strips
    // of the rectangle's width, each exact along y.
    double over(double x0, double x1, double y0, double y1, bool unit = false) const;
    // ∫∫ E dA over the whole emitter, and its area; a zero size counts as a length of 1.
    double total() const;
    double area() const;
    // E's mean over the emitter (a weighted run's mean factor of a ray's flux).
    double mean() const { return total() / area(); }
    // The largest |E| anywhere: no ray's factor exceeds it.
    double largest() const;

    static constexpr int kRimStrips = 64;

private:
    const SpatialLaw* law_;
    SpatialAxis x_, y_;
    double xSize_, ySize_;
    bool elliptical_;
};

// One axis of an equal-flux run's points: the profile as straight lines between its knots
// over the emitter's extent, and the inverse of its running integral. A guide of equal
// steps of the integral finds a fraction's piece in a step or two.
class ProfileInverse {
public:
    ProfileInverse(const SpatialLaw& law, const SpatialAxis& axis, double low, double high);

    // The position whose running integral is `v` (0 ... 1) of the whole.
    double position(double v) const;
    double total() const { return sums_.empty() ? 0 : sums_.back(); }
    // The least value at the knots, and where (the profile is linear between them).
    double least() const { return least_; }
    double leastAt() const { return leastAt_; }

private:
    struct Piece {
        double from, width, start, end;  // position, length, value at each end
    };
    std::vector<Piece> pieces_;
    std::vector<double> sums_;  // running integral after each piece
    std::vector<std::uint32_t> guide_;
    double point_ = 0;  // the position of a zero extent
    double least_ = 0, leastAt_ = 0;
};

// The points of an equal-flux run with a spatial law other than Uniform: each candidate's
// two fractions through the inverse distributions of the two profiles over the emitter's
// rectangle. An elliptical emitter redraws a candidate off the ellipse, as it always has,
// which leaves the density inside it proportional to the emittance.
class SpatialPoints {
public:
    // Throws a Failure when the emittance is negative or not a finite number somewhere on the
    // emitter, 0 all over it, or lies almost wholly off an elliptical emitter (below
    // kLeastEllipseShare of the rectangle's), where the redraws would not end on it.
    explicit SpatialPoints(const Emittance& emittance);

    // The point of fractions fx, fy in [0, 1] (1 − a grid fraction or a Sobol coordinate).
    void place(double fx, double fy, EmissionPoint& point) const {
        point.x = x_.position(fx);
        point.y = y_.position(fy);
    }

    static constexpr double kLeastEllipseShare = 0.01;

private:
    ProfileInverse x_, y_;
};

}  // namespace lumiva
