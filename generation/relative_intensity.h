#pragma once
// The relative intensity (flux per solid angle) that a run's angular type describes, as a
// function of direction, and the domain its directions are drawn from. A weighted run
// writes this as each ray's flux; a check compares a ray set against it.

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"

namespace lumiva {

class RelativeIntensity {
public:
    // The distributions are used for User Defined only and must outlive this object.
    RelativeIntensity(const RunParameters& p, const Distribution& angularY,
                      const Distribution& angularX);

    // At polar angle theta from +z and azimuth phi from +y towards +x, given sin φ and
    // cos φ. Lambertian cos θ; Uniform 100 / N; Gaussian as the weighted run; User Defined
    // the profiles interpolated linearly (no rounding), combined by the symmetry as the
    // weighted run combines them, and 0 where an angle lies outside a profile's abscissae.
    double at(double theta, double sinPhi, double cosPhi) const;

    // Whether both profiles have a value at this direction; always true for the other types.
    bool covered(double theta, double sinPhi, double cosPhi) const;

    // Whether a direction is one the run can draw: θ ≤ θmax, 0 ≤ φ ≤ the extent, inside
    // the aperture limits.
    bool inDomain(double theta, double phi, double sinPhi, double cosPhi) const;

    const RunParameters& parameters() const { return p_; }

private:
    // The profile's value at |angle| in degrees; none outside its abscissae. An ascending
    // profile is searched without branches (base/table_search.h).
    static bool interpolate(const Distribution& d, bool ascending, double degrees, double& value);
    bool profileValues(double theta, double sinPhi, double cosPhi, double& iy, double& ix) const;

    RunParameters p_;  // a copy: a temporary parameter set must not leave it dangling
    const Distribution& y_;
    const Distribution& x_;
    bool yAscending_, xAscending_;
};

// The share of the intensity's flux over the whole sphere (polar angles up to 180°, every
// azimuth, whatever the extent) that lies outside the aperture limits; NaN when that flux
// is not a finite number above 0.
double shareOutsideAperture(const RelativeIntensity& intensity);

}  // namespace lumiva
