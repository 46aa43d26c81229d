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

// The radical inverse of `index` in base 2: its bits mirrored behind the point.
double vanDerCorput(std::uint64_t index) {
    std::uint64_t bits = index;
    bits = (bits << 32) | (bits >> 32);
    bits = ((bits & 0x0000ffff0000ffffull) << 16) | ((bits >> 16) & 0x0000ffff0000ffffull);
    bits = ((bits & 0x00ff00ff00ff00ffull) << 8) | ((bits >> 8) & 0x00ff00ff00ff00ffull);
    bits = ((bits & 0x0f0f0f0f0f0f0f0full) << 4) | ((bits >> 4) & 0x0f0f0f0f0f0f0f0full);
    bits = ((bits & 0x3333333333333333ull) << 2) | ((bits >> 2) & 0x3333333333333333ull);
    bits = ((bits & 0x5555555555555555ull) << 1) | ((bits >> 1) & 0x5555555555555555ull);
    return fractionOf(bits);
}

}  // namespace

RayWavelengths::RayWavelengths(const Spectrum& spectrum, std::uint32_t seed, bool lowDiscrepancy)
    : draw_(spectrum),
      // A stream apart from the run's own generator, which the seed also starts.
      key_(mixed(0x57a7e1e4c7ull ^ (static_cast<std::uint64_t>(seed) << 20))),
      shift_(fractionOf(mixed(key_))),
      lowDiscrepancy_(lowDiscrepancy),
      shortest_(spectrum.nanometres.front() / 1000),
      longest_(spectrum.nanometres.back() / 1000) {}

double RayWavelengths::fraction(std::uint64_t index) const {
    if (!lowDiscrepancy_) return fractionOf(mixed(key_ + index));
    const double u = vanDerCorput(index) + shift_;
    return u >= 1 ? u - 1 : u;
}

double RayWavelengths::micrometres(std::uint64_t index) const {
    return draw_.at(fraction(index)) / 1000;
}

}  // namespace lumiva
