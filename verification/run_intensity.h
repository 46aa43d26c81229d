#pragma once
// The intensity a run writes, as a check compares with it. For every type but one it is the
// relative intensity itself (generation/relative_intensity.h). A weighted User Defined run
// that reads its .ang profiles the window's way writes something else: the Y value cut to
// a whole number, the X step cut to a whole number, and, where a direction's angle lies in
// no segment of a profile, the value the last ray before it found there. That carried value
// is no function of the direction; what the run writes there on average is its expectation
// over the run's draws, which is what a set of such a run is judged against.

#include "distributions/distribution_file.h"
#include "generation/flux.h"
#include "generation/relative_intensity.h"
#include "generation/run_parameters.h"
#include "verification/check_result.h"

namespace lumiva {

class RunIntensity {
public:
    // `equalFlux`: the run draws its directions at equal flux, which reads the profiles
    // smoothly. The distributions must outlive this object.
    RunIntensity(const RunParameters& p, const Distribution& angularY, const Distribution& angularX,
                 bool equalFlux = false);
    RunIntensity(const RunIntensity&) = delete;
    RunIntensity& operator=(const RunIntensity&) = delete;

    // The intensity at polar angle theta and azimuth φ, given sin φ and cos φ.
    double at(double theta, double sinPhi, double cosPhi) const;
    // The mean and the mean square of what a ray in that direction carries, from one lookup:
    // {at(), at()²} where the weight is a function of the direction; a greater square where
    // it carries a value over, whose spread a bin's sampling noise must be judged with.
    struct Moments {
        double mean, square;
    };
    Moments moments(double theta, double sinPhi, double cosPhi) const;
    // Whether a ray in this direction carries a value of this direction alone: false where
    // the window's reading carries a value over, which may be 0 where the mean is not.
    bool determined(double theta, double sinPhi, double cosPhi) const;
    bool inDomain(double theta, double phi, double sinPhi, double cosPhi) const {
        return smooth_.inDomain(theta, phi, sinPhi, cosPhi);
    }

    // The run reads its profiles the window's way (User Defined, weighted, .ang files).
    bool windowReading() const { return window_; }
    // The profiles read smoothly: what the run would write without the window's reading.
    const RelativeIntensity& smooth() const { return smooth_; }
    const RunParameters& parameters() const { return smooth_.parameters(); }

    // The mean values carried over where a direction finds no value in a profile: the Y
    // value, the X value, and their product where both are carried (rectangular symmetry,
    // where the run multiplies them). 0 when no direction of the domain finds a value.
    struct CarriedMeans {
        double y = 0, x = 0, product = 0;
        double ySquare = 0, xSquare = 0, productSquare = 0;  // their mean squares
    };
    const CarriedMeans& carried() const { return carried_; }

    // What the window's reading costs against the smooth one (the profiles read smoothly:
    // straight lines, uncut, 0 beyond their angles), over the domain; false without the
    // window's reading, or when the smooth reading has no flux over the domain.
    bool readingCost(ReadingCost& cost) const;

private:
    Moments windowMoments(double theta, double sinPhi, double cosPhi) const;

    RelativeIntensity smooth_;
    bool window_ = false;
    FluxWeighting weighting_;  // the run's own lookups, for the window's reading
    CarriedMeans carried_;
};

// Steps of the midpoint grid, in cos θ and in φ, over which RunIntensity integrates the
// run's draws (uniform in solid angle over its domain).
inline constexpr int kDrawSteps = 720;

}  // namespace lumiva
