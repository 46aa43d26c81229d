#pragma once
// What the window tells the user about a run of N rays before it starts: the size of the
// ray set and how long writing it takes.

#include <cstdint>

namespace lumiva {

// The mean length of a ray line as this program writes it, in megabytes of 10^6 bytes:
// seven "%e" numbers of 12 characters, 6 blanks, CR LF, and a minus sign on x, y, L and
// M for about half the rays each, so 92 + 2 = 94 bytes. Measured with lumiva-gen over
// 10^6 rays for each of seven typical parameter sets (User Defined, Lambertian, Uniform,
// Gaussian; rectangles and ellipses, sizes 0.001 to 2 mm, "Smooth", both formats):
// 93.998 to 93.999 bytes a ray; 93.0 only with the extent cut to 90 degrees, where L and
// M keep one sign. Both formats write the same ray lines; their headers (at most about
// 90 bytes) are left out.
inline constexpr double kMegabytesPerRay = 94e-6;

// The time a ray takes on a typical machine: 10 million rays a second, the rate
// bench/throughput.sh measures for a START run of the window and for lumiva-gen on the
// 2-core development machine (10.1 to 11.1 million a second into the page cache; see the
// README's Performance section). Waiting for the disk as well makes it up to 1.5 times
// longer.
inline constexpr double kSecondsPerRay = 1e-7;

struct RunEstimate {
    long long megabytes = 0;
    long long minutes = 0;
    long long seconds = 0;  // beyond the minutes
};

// The size of the ray set of N rays, in megabytes, before it is cut for display.
double estimatedMegabytes(std::int32_t rays);

// Each figure cut toward zero; the seconds are the time's remainder modulo 60 (fmod).
RunEstimate estimateRun(std::int32_t rays);

}  // namespace lumiva
