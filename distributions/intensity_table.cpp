#include "distributions/intensity_table.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/angles.h"

namespace lumiva {

namespace {
constexpr double kDegree = kRadiansPerDegree;
}  // namespace

bool isPhotometricStep(double step) {
    if (!(step >= 0.5 && step <= 45)) return false;
    const double planes = 90 / step;
    return std::fabs(planes - std::round(planes)) < 1e-9;
}

double defaultIntensityStep(std::uint64_t rays) {
    for (const double step : {0.5, 1.0, 2.0, 2.5, 5.0, 10.0})
        if (static_cast<double>(rays) >= 200 * (360 / step) * (90 / step)) return step;
    return 15;
}

IntensityGrid::IntensityGrid(double step) : step_(step) {
    if (!isPhotometricStep(step)) throw std::invalid_argument("IntensityGrid: a step that does not divide 90");
    planes_ = static_cast<std::size_t>(std::lround(360 / step));
    verticals_ = static_cast<std::size_t>(std::lround(180 / step)) + 1;
    cells_.assign(planes_ * verticals_, 0);
}

void IntensityGrid::add(double l, double m, double n, double flux) {
    const double vertical = std::acos(std::clamp(n, -1.0, 1.0)) / kDegree;
    auto v = static_cast<std::size_t>(std::lround(vertical / step_));
    if (v >= verticals_) v = verticals_ - 1;
    std::size_t p = 0;
    if (v != 0 && v != verticals_ - 1) {
        double c = std::atan2(m, l) / kDegree;
        if (c < 0) c += 360;
        p = static_cast<std::size_t>(std::lround(c / step_)) % planes_;
    }
    cells_[p * verticals_ + v] += flux;
}

IntensityTable IntensityGrid::table(double flux, bool lumens) const {
    IntensityTable t;
    t.flux = flux;
    t.lumens = lumens;
    for (std::size_t p = 0; p < planes_; ++p) t.planes.push_back(static_cast<double>(p) * step_);
    for (std::size_t v = 0; v < verticals_; ++v) t.verticals.push_back(static_cast<double>(v) * step_);
    // The solid angle of a cell: a zone between two cones over one plane's share of the turn,
    // or a whole cap at either pole.
    const double half = step_ / 2 * kDegree;
    const double cap = 2 * kPi * (1 - std::cos(half));
    t.intensity.assign(planes_, std::vector<double>(verticals_, 0));
    for (std::size_t v = 0; v < verticals_; ++v) {
        const bool pole = v == 0 || v == verticals_ - 1;
        const double g = static_cast<double>(v) * step_ * kDegree;
        const double zone = (std::cos(g - half) - std::cos(g + half)) * 2 * kPi / static_cast<double>(planes_);
        for (std::size_t p = 0; p < planes_; ++p)
            t.intensity[p][v] = pole ? cells_[v] / cap : cells_[p * verticals_ + v] / zone;
    }
    return t;
}

}  // namespace lumiva
