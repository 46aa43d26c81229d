#pragma once
// Ray sets drawn from the sources' definitions alone, not by lumiva-gen: a Lambertian
// source (intensity ∝ cos θ) and a Gaussian one (I ∝ exp(−2((θx/Gx)² + (θy/Gy)²)) per
// solid angle, θx = θ sin φ, θy = θ cos φ), within an elliptical aperture limit of equal
// numerical apertures, and the same sources deviating in known ways.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "generation/run_parameters.h"
#include "raysets/ray_set_format.h"
#include "settings/run_entries.h"

namespace lumiva::test {

struct DrawnSource {
    AngularType type = AngularType::Lambertian;
    double na = 0.9;
    double gDegrees = 10;  // Gaussian: the 1/e² half-width, both axes
    // Lambertian: equal-flux rays of density cos^exponent θ, or (weighted) directions
    // uniform over the cap with flux cos θ. Gaussian: rays drawn from the Gaussian, or
    // (weighted) directions uniform over the cap with flux the Gaussian's intensity there
    // (not with a halo, whose rays are of flux 1).
    bool weighted = false;
    double exponent = 1;
    // Deviations: the Gaussian's width times `widen`; the beam turned about the x axis;
    // this share of the rays drawn from a Lambertian halo over the whole aperture.
    double widen = 1;
    double tiltDegrees = 0;
    double halo = 0;
};

// The source the rays should describe: the same definition without its deviations.
inline RunEntries entriesOf(const DrawnSource& s) {
    RunEntries e;
    e.angularType = s.type;
    e.naX = e.naY = s.na;
    e.gxDegrees = e.gyDegrees = s.gDegrees;
    e.sgx = e.sgy = 1;
    return e;
}

inline RayRecord rayAlong(double theta, double phi, double w) {
    return RayRecord{{0, 0, 0, std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                      std::cos(theta), w}};
}

inline std::vector<RayRecord> drawRays(const DrawnSource& s, std::int64_t count,
                                       std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double thetaMax = std::asin(s.na), c0 = std::cos(thetaMax);
    const double pi = std::acos(-1.0);
    // The Gaussian in degrees: exp(−2 (θx/G)²) is a normal density of σ = G / 2.
    std::normal_distribution<double> normal(0, s.gDegrees * s.widen / 2 * pi / 180);
    const double tilt = s.tiltDegrees * pi / 180;
    std::vector<RayRecord> rays;
    rays.reserve(static_cast<std::size_t>(count));
    while (static_cast<std::int64_t>(rays.size()) < count) {
        const double phi = 2 * pi * unit(random);
        RayRecord ray;
        if (s.halo > 0 && unit(random) < s.halo) {
            // Lambertian over the cap: sin²θ uniform, equal flux.
            ray = rayAlong(std::asin(std::sqrt(unit(random)) * s.na), phi, 1);
        } else if (s.type == AngularType::Lambertian && s.weighted) {
            const double theta = std::acos(1 - unit(random) * (1 - c0));
            ray = rayAlong(theta, phi, std::cos(theta));
        } else if (s.weighted) {
            // Uniform over the cap's solid angle, so the flux is the intensity itself,
            // exp(−2 (θ / G)²) with θx² + θy² = θ² (the width's deviation only).
            const double theta = std::acos(1 - unit(random) * (1 - c0));
            const double g = s.gDegrees * s.widen * pi / 180;
            ray = rayAlong(theta, phi, std::exp(-2 * theta * theta / (g * g)));
        } else if (s.type == AngularType::Lambertian) {
            // Density cos^e θ sin θ: 1 − cos^(e+1) θ is uniform up to the cap's edge.
            const double e1 = s.exponent + 1;
            const double c = std::pow(1 - unit(random) * (1 - std::pow(c0, e1)), 1 / e1);
            ray = rayAlong(std::acos(c), phi, 1);
        } else {
            // Drawn over (θx, θy), whose area is θ / sin θ times the solid angle.
            const double tx = normal(random), ty = normal(random);
            const double theta = std::hypot(tx, ty);
            if (theta > thetaMax) continue;
            ray = rayAlong(theta, std::atan2(tx, ty), theta > 0 ? std::sin(theta) / theta : 1);
        }
        if (tilt != 0) {
            // Turned about the x axis, towards +y.
            const double M = ray.fields[4], N = ray.fields[5];
            ray.fields[4] = M * std::cos(tilt) + N * std::sin(tilt);
            ray.fields[5] = N * std::cos(tilt) - M * std::sin(tilt);
        }
        rays.push_back(ray);
    }
    return rays;
}

}  // namespace lumiva::test
