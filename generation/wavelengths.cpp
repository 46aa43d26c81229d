#include "generation/wavelengths.h"

#include <cmath>

namespace lumiva {

namespace {

// SplitMix64's finaliser: every bit of the result depends on every bit of `x`, so that
// consecutive indices give independent-looking fractions.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The top 53 bits as a fraction in [0, 1).
double fractionOf(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

}  // namespace

RayWavelengths::RayWavelengths(const Spectrum& spectrum, std::uint32_t seed, bool smoothed)
    : draw_(spectrum),
      // A stream apart from the run's own generator, which the seed also starts.
      key_(mixed(0x57a7e1e4c7ull ^ (static_cast<std::uint64_t>(seed) << 20))),
      shift_(static_cast<std::uint32_t>(mixed(key_) >> 34)),
      smoothed_(smoothed) {}

double RayWavelengths::fraction(std::uint64_t index, std::int32_t sobolSeed) const {
    if (!smoothed_ || sobolSeed < 0) return fractionOf(mixed(key_ + index));
    // A digital shift keeps the points' even spread, as the components' shifts do.
    return static_cast<double>(dimension_.bits(sobolSeed) ^ shift_) * 0x1.0p-30;
}

double RayWavelengths::micrometres(std::uint64_t index, std::int32_t sobolSeed) const {
    return draw_.at(fraction(index, sobolSeed)) / 1000;
}

}  // namespace lumiva
