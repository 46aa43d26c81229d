#include "settings/run_estimates.h"

#include <cmath>

namespace lumiva {

double estimatedMegabytes(std::int32_t rays) {
    return static_cast<double>(rays) * kMegabytesPerRay;
}

RunEstimate estimateRun(std::int32_t rays) {
    const double n = rays;
    const double t = n * kSecondsPerRay;
    return {static_cast<long long>(estimatedMegabytes(rays)), static_cast<long long>(t / 60),
            static_cast<long long>(std::fmod(t, 60))};
}

}  // namespace lumiva
