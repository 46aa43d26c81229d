#pragma once
// A ray's relative intensity, which the run writes as its flux: directions are uniform
// over solid angle, and the angular type shapes the emission through this weight.

#include <bit>
#include <cstdint>

#include "distributions/distribution_file.h"
#include "generation/emission.h"
#include "generation/relative_intensity.h"
#include "generation/run_parameters.h"

namespace lumiva {

// base raised to exponent as exp(ln(base) × exponent) in extended precision; 0 for a
// base of 0 with a positive exponent, 1 for the exponent 0.
double extendedPower(double base, double exponent);

// What one direction finds in the two angular profiles of a User Defined run: the value of
// the last segment its angle lies in, for each profile that has one.
struct ProfileLookup {
    double y = 0, x = 0;
    double exactY = 0;  // the Y value before its cut to a whole number
    bool foundY = false, foundX = false;
};

// The IY and IX in force: the last value each angular profile gave, carried over from ray
// to ray (and from block to block) while a ray's angle lies in no segment of that profile.
// Both start at 0 in every run.
struct ProfileCarry {
    double y = 0, x = 0;
    double exactY = 0;  // what y would be without the cut, for the run's account of it

    // The next ray found `found`: the values in force for it.
    void takeOver(const ProfileLookup& found) {
        y = chosen(found.foundY, found.y, y);
        exactY = chosen(found.foundY, found.exactY, exactY);
        x = chosen(found.foundX, found.x, x);
    }

private:
    // `taken` if `take`, else `kept`, bit for bit and without a branch: whether a ray finds
    // a profile value depends on its direction, which no branch predictor foresees.
    static double chosen(bool take, double taken, double kept) {
        const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take);
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(taken) & mask) |
                                     (std::bit_cast<std::uint64_t>(kept) & ~mask));
    }
};

// A ray's weight from its direction. Only User Defined weights read the window's way
// (ProfileReading::Window) also depend on the rays before (through the ProfileCarry); the
// others are weightOf(d) alone.
class FluxWeighting {
public:
    FluxWeighting(const RunParameters& p, const Distribution& angularY,
                  const Distribution& angularX);

    bool carriesOver() const {
        return p_.angularType == AngularType::UserDefined &&
               p_.profileReading == ProfileReading::Window;
    }
    // The weight of a direction; a User Defined one read the window's way is weighed as a
    // run's first ray.
    double weightOf(const EmissionDirection& d) const;
    ProfileLookup lookUp(const EmissionDirection& d) const {
        ProfileLookup found;
        lookUp(d, found);
        return found;
    }
    // The same, written into `found`: a worker's loop stores it where it goes.
    void lookUp(const EmissionDirection& d, ProfileLookup& found) const;
    // The User Defined weight of a direction with azimuth phi, given the IY and IX in force.
    double userWeight(const ProfileCarry& inForce, double phi) const;
    // The same weight, and the one the uncut Y would give, for the run's account of the cut,
    // from the direction's ellipticalBlend (read with elliptical symmetry alone).
    struct CutAndUncut {
        double cut, uncut;
    };
    CutAndUncut userWeights(const ProfileCarry& inForce, double blend) const;
    bool blendsProfiles() const { return p_.symmetry == Symmetry::Elliptical; }

private:
    const RunParameters& p_;
    const Distribution& y_;
    const Distribution& x_;
    bool yAscending_;
    bool xAscending_;
    // The weights of ProfileReading::Linear, the very intensity a check compares with.
    RelativeIntensity linear_;
};

}  // namespace lumiva
