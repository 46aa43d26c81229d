#pragma once
// The run's draws and weights one ray at a time, as plainly as they can be written: what
// the tests compare the samplers and the spread-out ray loop with.

#include <cmath>

#include "distributions/distribution_file.h"
#include "generation/emission.h"
#include "generation/flux.h"
#include "generation/random_source.h"
#include "generation/run_parameters.h"

namespace lumiva::test {

inline EmissionPoint drawEmissionPoint(const RunParameters& p, RandomSource& random,
                                       SobolStream& sobol) {
    return PointSampler(p).draw(random, sobol);
}

inline EmissionDirection drawEmissionDirection(const RunParameters& p, RandomSource& random,
                                               SobolStream& sobol) {
    return completeDirection(DirectionSampler(p).draw(random, sobol));
}

// The weights of a run's rays in turn, with IY and IX carried from each ray to the next.
class CarriedWeighting {
public:
    CarriedWeighting(const RunParameters& p, const Distribution& angularY,
                     const Distribution& angularX)
        : flux_(p, angularY, angularX) {}

    double relativeIntensity(const EmissionDirection& d) {
        if (!flux_.carriesOver()) return flux_.weightOf(d);
        carry_.takeOver(flux_.lookUp(d));
        return flux_.userWeight(carry_, d.phi);
    }
    double relativeIntensity(double theta, double phi) {
        EmissionDirection d;
        d.theta = theta;
        d.phi = phi;
        d.sinPhi = std::sin(phi);
        d.cosPhi = std::cos(phi);
        d.N = std::cos(theta);
        return relativeIntensity(d);
    }

    double lastY() const { return carry_.y; }
    double lastX() const { return carry_.x; }

private:
    FluxWeighting flux_;
    ProfileCarry carry_;
};

}  // namespace lumiva::test
