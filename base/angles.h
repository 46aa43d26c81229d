#pragma once
// π and the conversions between degrees and radians: one definition for every library, so
// that two of them cannot round an angle differently.

namespace lumiva {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2 * kPi;
inline constexpr double kDegreesPerRadian = 180 / kPi;
inline constexpr double kRadiansPerDegree = kPi / 180;

}  // namespace lumiva
