#include "verification/far_field_bins.h"

#include <algorithm>
#include <cmath>

namespace lumiva {

namespace {

// The far-field grid covers the target down to this share of its peak.
constexpr double kSignificant = 1e-4;

}  // namespace

FarFieldBins::FarFieldBins(const RunParameters& p, const TargetScan& scan) {
    if (!(p.ax > 0 && p.ay > 0 && p.extent > 0)) return;
    // The aperture limits' rectangle in (θx, θy).
    wantedArea_ = (p.naLimits == NaLimits::Ellipse ? kPi : 4.0) * p.ax * p.ay *
                  std::min(1.0, p.extent / kTwoPi);
    limits_.xLow = -p.ax;
    limits_.xHigh = p.ax;
    limits_.yLow = -p.ay;
    limits_.yHigh = p.ay;
    grid_ = limits_;
    fitToBeam(p, scan);
}

void FarFieldBins::fitToBeam(const RunParameters& p, const TargetScan& scan) {
    constexpr int kScan = TargetScan::kScan;
    const double hx = scan.hx, hy = scan.hy;
    if (!(scan.peak > 0)) return;
    double rx = 0, ry = 0;
    for (int iy = 0; iy < kScan; ++iy)
        for (int ix = 0; ix < kScan; ++ix)
            if (scan.value(ix, iy) >= kSignificant * scan.peak) {
                rx = std::max(rx, std::fabs(-p.ax + (ix + 0.5) * hx));
                ry = std::max(ry, std::fabs(-p.ay + (iy + 0.5) * hy));
            }
    // A margin of a few scan steps; a beam that fills most of the limits keeps them all.
    rx = rx + 3 * hx >= 0.8 * p.ax ? p.ax : rx + 3 * hx;
    ry = ry + 3 * hy >= 0.8 * p.ay ? p.ay : ry + 3 * hy;
    if (rx == p.ax && ry == p.ay) return;
    std::size_t inDomain = 0, inGrid = 0;
    for (int iy = 0; iy < kScan; ++iy)
        for (int ix = 0; ix < kScan; ++ix) {
            if (scan.value(ix, iy) < 0) continue;
            ++inDomain;
            inGrid += std::fabs(-p.ax + (ix + 0.5) * hx) <= rx &&
                      std::fabs(-p.ay + (iy + 0.5) * hy) <= ry;
        }
    grid_.xLow = -rx;
    grid_.xHigh = rx;
    grid_.yLow = -ry;
    grid_.yHigh = ry;
    fitted_ = true;
    wantedArea_ = static_cast<double>(inGrid) * hx * hy;
    gridShare_ = inDomain > 0 ? static_cast<double>(inGrid) / static_cast<double>(inDomain) : 1;
}

void FarFieldBins::size(double rays) {
    if (!(grid_.xHigh > 0)) return;
    // Of the rays spread evenly over the domain, only the grid's share falls in it.
    const double width = std::sqrt(wantedArea_ / (rays * gridShare_ / kRaysPerBin));
    grid_.nx = oddBinCount(2 * grid_.xHigh / width);
    grid_.ny = oddBinCount(2 * grid_.yHigh / width);
    sums_.assign(grid_.size(), {});
}

void FreeFarField::show(CheckResult& r) const {
    if (rays_ == 0) return;
    // Whole, even numbers of fine bins to a map bin, so that every map bin gathers as
    // many fine ones and the middle bin lies evenly about the axis.
    const double fineWidth = 2 * kPi / kFineBins;
    const double range = std::max(reach_, fineWidth);
    const double wanted =
        std::sqrt(kPi * range * range / (static_cast<double>(rays_) / kRaysPerBin));
    const auto evenAtLeast = [](double x) {
        return std::max(2, 2 * static_cast<int>(std::ceil(x / 2)));
    };
    const auto binsFor = [&](int k) {  // odd, to cover the range
        const int n = static_cast<int>(std::ceil(2 * range / (k * fineWidth)));
        return n % 2 == 1 ? n : n + 1;
    };
    int k = evenAtLeast(wanted / fineWidth);
    if (binsFor(k) > kMostBins) k = evenAtLeast(2 * range / (kMostBins * fineWidth));
    const int n = std::max(binsFor(k), 1);
    const int first = kFineBins / 2 - n * k / 2;  // the fine column of the map's first edge
    Grid coarse;
    coarse.nx = coarse.ny = n;
    coarse.xHigh = coarse.yHigh = n * k / 2 * fineWidth;
    coarse.xLow = coarse.yLow = -coarse.xHigh;
    std::vector<BinSums> sums(coarse.size());
    for (int iy = 0; iy < kFineBins; ++iy)
        for (int ix = 0; ix < kFineBins; ++ix) {
            const BinSums& b = sums_[static_cast<std::size_t>(iy) * kFineBins + ix];
            if (b.rays == 0) continue;
            const int cx = ix - first, cy = iy - first;
            if (cx < 0 || cy < 0 || cx >= n * k || cy >= n * k) continue;
            BinSums& c = sums[static_cast<std::size_t>(cy / k) * n + cx / k];
            c.rays += b.rays;
            c.flux += b.flux;
            c.squares += b.squares;
        }
    std::vector<double> omega(coarse.size());
    for (int iy = 0; iy < coarse.ny; ++iy)
        for (int ix = 0; ix < coarse.nx; ++ix)
            omega[static_cast<std::size_t>(iy) * coarse.nx + ix] =
                binSolidAngle(coarse.xLow + ix * coarse.xWidth(),
                              coarse.yLow + iy * coarse.yWidth(), coarse.xWidth(), coarse.yWidth());
    // The peak is the brightest mean of a bin and its neighbours: the brightest single
    // bin would be mostly its own noise, and every value relative to it biased low.
    double peak = 0;
    for (int iy = 0; iy < coarse.ny; ++iy)
        for (int ix = 0; ix < coarse.nx; ++ix) {
            double flux = 0, solidAngle = 0;
            std::uint64_t rays = 0;
            for (int jy = std::max(iy - 1, 0); jy <= std::min(iy + 1, coarse.ny - 1); ++jy)
                for (int jx = std::max(ix - 1, 0); jx <= std::min(ix + 1, coarse.nx - 1); ++jx) {
                    const std::size_t j = static_cast<std::size_t>(jy) * coarse.nx + jx;
                    flux += sums[j].flux;
                    solidAngle += omega[j];
                    rays += sums[j].rays;
                }
            if (rays > 0 && solidAngle > 0) peak = std::max(peak, flux / solidAngle);
        }
    if (peak <= 0) return;
    BinMap map = coarse.emptyMap();
    for (std::size_t i = 0; i < sums.size(); ++i)
        if (sums[i].rays > 0 && omega[i] > 0) map.values[i] = sums[i].flux / omega[i] / peak;
    const auto point = [&](int ix, int iy, double angle) {
        const std::size_t i = static_cast<std::size_t>(iy) * coarse.nx + ix;
        CutPoint p;
        p.angle = angle * kDegreesPerRadian;
        if (omega[i] > 0) {
            p.measured = sums[i].flux / omega[i] / peak;
            p.uncertainty = std::sqrt(sums[i].squares) / omega[i] / peak;
        }
        return p;
    };
    Cut alongX{"x-z", {}}, alongY{"y-z", {}};
    for (int k = 0; k < coarse.nx; ++k) {
        const double angle = coarse.xLow + (k + 0.5) * coarse.xWidth();
        alongX.points.push_back(point(k, coarse.ny / 2, angle));
        alongY.points.push_back(point(coarse.nx / 2, k, angle));
    }
    r.cuts = {alongX, alongY};
    inDegrees(map, "relative intensity (measured)");
    r.farMeasured = std::move(map);
}

}  // namespace lumiva
