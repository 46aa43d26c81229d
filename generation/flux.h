#pragma once
// A ray's relative intensity, which the run writes as its flux: directions are uniform
// over solid angle, and the angular law (generation/angular_law.h) shapes the emission
// through this weight.

#include "distributions/distribution_file.h"
#include "generation/angular_law.h"
#include "generation/emission.h"
#include "generation/run_parameters.h"

namespace lumiva {

// A ray's weight from its direction, by the run's angular law. Only User Defined weights
// read the window's way (ProfileReading::Window) also depend on the rays before (through
// the ProfileCarry); the others are weightOf(d) alone.
class FluxWeighting {
public:
    // The distributions must outlive this object.
    FluxWeighting(const RunParameters& p, const Distribution& angularY,
                  const Distribution& angularX)
        : law_(&angularLawOf(p)), form_(angularFormOf(p, angularY, angularX)) {}

    const AngularLaw& law() const { return *law_; }
    bool carriesOver() const { return law_->carriesOver; }
    // The weight of a direction; a User Defined one read the window's way is weighed as a
    // run's first ray.
    double weightOf(const EmissionDirection& d) const { return law_->weight(form_, d); }
    ProfileLookup lookUp(const EmissionDirection& d) const {
        ProfileLookup found;
        lookUp(d, found);
        return found;
    }
    // The same, written into `found`: a worker's loop stores it where it goes.
    void lookUp(const EmissionDirection& d, ProfileLookup& found) const {
        windowLookUp(form_, d, found);
    }
    // The User Defined weight of a direction with azimuth phi, given the IY and IX in force.
    double userWeight(const ProfileCarry& inForce, double phi) const {
        return userWeights(inForce, blendsProfiles() ? ellipticalBlend(phi) : 0).cut;
    }
    // The same weight, and the one the uncut Y would give, for the run's account of the cut,
    // from the direction's ellipticalBlend (read with elliptical symmetry alone).
    using CutAndUncut = lumiva::CutAndUncut;
    CutAndUncut userWeights(const ProfileCarry& inForce, double blend) const {
        return windowWeights(form_, inForce, blend);
    }
    bool blendsProfiles() const { return form_.symmetry == Symmetry::Elliptical; }

private:
    const AngularLaw* law_;
    AngularForm form_;
};

}  // namespace lumiva
