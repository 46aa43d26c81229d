#pragma once
// The angular laws: how a source spreads its flux over directions. Each law is one entry
// of one table (angularLaws()): its relative intensity (flux per solid angle), which a
// check compares a ray set with and an equal-flux run tabulates its directions from; the
// weight a weighted run gives a ray of a direction, the intensity as the run reads it;
// whether that weight depends on the rays before; the largest weight; and whether the law
// reads the two angular profiles. A new law is one entry.
//
// A User Defined source is two entries, one for each reading of its profiles
// (ProfileReading): the window's, whose weights cut the values and carry them from ray to
// ray, and a photometric file's, whose weights are the intensity itself.
//
// A run takes its entry once (angularLawOf) and calls it through the entry at every ray,
// the one indirect call that a switch on the type cost before.

#include <bit>
#include <cstdint>
#include <span>

#include "distributions/distribution_file.h"
#include "generation/emission.h"
#include "generation/run_parameters.h"

namespace lumiva {

// base raised to exponent as exp(ln(base) × exponent) in extended precision; 0 for a
// base of 0 with a positive exponent, 1 for the exponent 0.
double extendedPower(double base, double exponent);

// One angular profile of a User Defined source, its order found once: a table whose
// angles never fall is searched by halves (base/table_search.h), any other whole.
struct AngularProfile {
    const Distribution* table = nullptr;
    bool ascending = false;
};

// What the laws read of a run: each law only its own members.
struct AngularForm {
    double uniform = 0;                         // Uniform: 100 / N, the rays' 100 % shared out
    double gx = 0, gy = 0;                      // Gaussian widths, radians
    double sgx = 0, sgy = 0;                    // Gaussian shape exponents
    Symmetry symmetry = Symmetry::Rectangular;  // User Defined: how Y and X combine
    AngularProfile y, x;                        // User Defined: the profiles, degrees
};

// The form of a run's parameters and profiles, which must outlive it.
AngularForm angularFormOf(const RunParameters& p, const Distribution& angularY,
                          const Distribution& angularX);

// What one direction finds in the two angular profiles of a User Defined run read the
// window's way: the value of the last segment its angle lies in, for each profile that
// has one.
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

struct AngularLaw {
    AngularType type;
    ProfileReading reading;  // the User Defined entries' own; the others take either
    const char* title;       // as the window's angular "Type" names it
    // The relative intensity at polar angle theta from +z and azimuth φ from +y towards
    // +x, given sin φ and cos φ.
    double (*intensity)(const AngularForm& form, double theta, double sinPhi, double cosPhi);
    // Whether the intensity is defined by the law at this direction: false where an angle
    // lies outside a profile's angles, where it is 0 for want of a value.
    bool (*covered)(const AngularForm& form, double theta, double sinPhi, double cosPhi);
    // A weighted run's weight of a complete direction; with carriesOver, as a run's first
    // ray has it.
    double (*weight)(const AngularForm& form, const EmissionDirection& d);
    // The largest |weight| a ray can get, from the form alone.
    double (*largestWeight)(const AngularForm& form);
    // A weight depends on the rays before (ProfileCarry): the window's reading.
    bool carriesOver;
    // The law reads the two angular profiles.
    bool readsProfiles;
};

std::span<const AngularLaw> angularLaws();
// The entry of a type and, for User Defined, a reading.
const AngularLaw& angularLawOf(AngularType type, ProfileReading reading);
inline const AngularLaw& angularLawOf(const SourceChoices& choices) {
    return angularLawOf(choices.angularType, choices.profileReading);
}

// The window's reading of the profiles at a direction (the carrying entry's lookup).
void windowLookUp(const AngularForm& form, const EmissionDirection& d, ProfileLookup& found);

// The window's User Defined weight given the IY and IX in force, cut and as it would be
// with the uncut Y, from the direction's ellipticalBlend (read with elliptical symmetry
// alone).
struct CutAndUncut {
    double cut, uncut;
};
inline CutAndUncut windowWeights(const AngularForm& form, const ProfileCarry& inForce,
                                 double blend) {
    const double iy = inForce.y, ix = inForce.x, exactY = inForce.exactY;
    if (form.symmetry != Symmetry::Elliptical) return {iy * ix, exactY * ix};
    const double c = blend;
    return {c * (iy - ix) * c + ix, c * (exactY - ix) * c + ix};
}

}  // namespace lumiva
