#pragma once
// The relative intensity (flux per solid angle) that a run's angular law describes
// (generation/angular_law.h), as a function of direction, and the domain its directions
// are drawn from. A weighted run writes this as each ray's flux; a check compares a ray set
// against it.

#include "distributions/distribution_file.h"
#include "generation/angular_law.h"
#include "generation/run_parameters.h"

namespace lumiva {

class RelativeIntensity {
public:
    // The distributions are used for User Defined only and must outlive this object.
    RelativeIntensity(const RunParameters& p, const Distribution& angularY,
                      const Distribution& angularX);

    // At polar angle theta from +z and azimuth phi from +y towards +x, given sin φ and
    // cos φ: the law's intensity (AngularLaw::intensity).
    double at(double theta, double sinPhi, double cosPhi) const {
        return law_->intensity(form_, theta, sinPhi, cosPhi);
    }

    // Whether both profiles have a value at this direction; always true for the other types.
    bool covered(double theta, double sinPhi, double cosPhi) const {
        return law_->covered(form_, theta, sinPhi, cosPhi);
    }

    // Whether a direction is one the run can draw: θ ≤ θmax, 0 ≤ φ ≤ the extent, inside
    // the aperture limits.
    bool inDomain(double theta, double phi, double sinPhi, double cosPhi) const;

    const RunParameters& parameters() const { return p_; }
    const AngularLaw& law() const { return *law_; }
    const AngularForm& form() const { return form_; }

private:
    RunParameters p_;  // a copy: a temporary parameter set must not leave it dangling
    const AngularLaw* law_;
    AngularForm form_;
};

// The share of the intensity's flux over the whole sphere (polar angles up to 180°, every
// azimuth, whatever the extent) that lies outside the aperture limits; NaN when that flux
// is not a finite number above 0.
double shareOutsideAperture(const RelativeIntensity& intensity);

}  // namespace lumiva
