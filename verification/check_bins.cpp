/*
 * Helpers for the check's bin grids: an odd bin count a side, an empty map over a grid, a
 * far-field map relabelled from radians to degrees, and a bin's solid angle integrated by
 * sub-sampling.
 */
#include "verification/check_bins.h"

#include <algorithm>
#include <cmath>

namespace lumiva {

int oddBinCount(double wanted) {
    // NaN, infinities and anything past 1e6 become 1e6 before the cast, so the conversion to int
    // cannot overflow; e.g. 20.3 rounds up to 21.
    int n = static_cast<int>(std::ceil(std::isfinite(wanted) ? std::min(wanted, 1e6) : 1e6));
    n = std::clamp(n, kFewestBins, kMostBins);
    // An even count steps up by one unless that passes kMostBins, then down; e.g. 20 becomes 21.
    return n % 2 == 1 ? n : n + 1 > kMostBins ? n - 1 : n + 1;
}

BinMap Grid::emptyMap() const {
    return {.nx = nx,
            .ny = ny,
            .xLow = xLow,
            .xHigh = xHigh,
            .yLow = yLow,
            .yHigh = yHigh,
            .xLabel = {},
            .yLabel = {},
            .valueLabel = {},
            .values = std::vector<std::optional<double>>(size())};
}

void inDegrees(BinMap& map, const char* valueLabel) {
    map.xLow *= kDegreesPerRadian;
    map.xHigh *= kDegreesPerRadian;
    map.yLow *= kDegreesPerRadian;
    map.yHigh *= kDegreesPerRadian;
    map.xLabel = "θx (deg)";
    map.yLabel = "θy (deg)";
    map.valueLabel = valueLabel;
}

double binSolidAngle(double x0, double y0, double wx, double wy) {
    double omega = 0;
    const double hx = wx / kSubsamples, hy = wy / kSubsamples;
    for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx) {
            // Midpoint rule on a kSubsamples × kSubsamples grid; points at θ ≥ π add nothing, and
            // θ = 0 takes sin θ / θ's limit of 1.
            const double theta = std::hypot(x0 + (sx + 0.5) * hx, y0 + (sy + 0.5) * hy);
            if (theta < kPi) omega += (theta > 0 ? std::sin(theta) / theta : 1) * hx * hy;
        }
    return omega;
}

}  // namespace lumiva
