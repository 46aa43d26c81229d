#pragma once
// What the window tells the user about a run of N rays before it starts: the size of the
// ray set and how long writing it takes.

#include <cstdint>

namespace lumiva {

inline constexpr double kMegabytesPerRay = 0.0000748;
inline constexpr double kSecondsPerRay = 0.00015;

struct RunEstimate {
    long long megabytes = 0;
    long long minutes = 0;
    long long seconds = 0;  // beyond the minutes
};

// Each figure cut toward zero; the seconds are the time's remainder modulo 60 (fmod).
RunEstimate estimateRun(std::int32_t rays);

}  // namespace lumiva
