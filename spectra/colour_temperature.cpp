#include "spectra/colour_temperature.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumiva {

namespace {

// The second radiation constant, m K, as ITS-90 fixes it.
constexpr double kSecondRadiationConstant = 1.4388e-2;

struct LocusPoint {
    double kelvin, u, v, distance;
};

LocusPoint locusPoint(double kelvin, const Point2& colour) {
    const Point2 uv = uv1960Of(planckTristimulus(kelvin));
    return {kelvin, uv.a, uv.b, std::hypot(colour.a - uv.a, colour.b - uv.b)};
}

// The locus at 1 % steps from just below the lowest temperature to just above the
// highest, so that every point inside the range has a neighbour on both sides.
const std::vector<LocusPoint>& coarseLocus() {
    static const std::vector<LocusPoint> locus = [] {
        std::vector<LocusPoint> points;
        for (double kelvin = kLowestCct / 1.01; kelvin < kHighestCct * 1.0201; kelvin *= 1.01)
            points.push_back(locusPoint(kelvin, {}));
        return points;
    }();
    return locus;
}

std::size_t nearest(const std::vector<LocusPoint>& points) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].distance < points[best].distance) best = i;
    return best;
}

}  // namespace

Point2 xyOf(const Tristimulus& t) {
    const double sum = t.X + t.Y + t.Z;
    return sum != 0 ? Point2{t.X / sum, t.Y / sum} : Point2{};
}

Point2 uv1960Of(const Tristimulus& t) {
    const double d = t.X + 15 * t.Y + 3 * t.Z;
    return d != 0 ? Point2{4 * t.X / d, 6 * t.Y / d} : Point2{};
}

Point2 uvPrimeOf(const Tristimulus& t) {
    const double d = t.X + 15 * t.Y + 3 * t.Z;
    return d != 0 ? Point2{4 * t.X / d, 9 * t.Y / d} : Point2{};
}

std::array<std::array<double, 3>, 2> uvPrimeJacobian(const Tristimulus& t) {
    const double d = t.X + 15 * t.Y + 3 * t.Z;
    if (d == 0) return {};
    const double d2 = d * d;
    // u' = 4X / d, v' = 9Y / d, with ∂d = (1, 15, 3).
    return {{{4 * (d - t.X) / d2, -60 * t.X / d2, -12 * t.X / d2},
             {-9 * t.Y / d2, 9 * (d - 15 * t.Y) / d2, -27 * t.Y / d2}}};
}

Tristimulus planckTristimulus(double kelvin) {
    Tristimulus t;
    for (int nm = kCie1931FirstNm; nm <= kCie1931LastNm; ++nm) {
        const double metres = nm * 1e-9;
        const double exponent = kSecondRadiationConstant / (metres * kelvin);
        // Scaled by 10⁻³⁰ so that λ⁻⁵ stays far from overflow.
        const double power = 1e-30 / std::pow(metres, 5) / std::expm1(exponent);
        const Cie1931Row& row = kCie1931[nm - kCie1931FirstNm];
        t += Tristimulus{row.x, row.y, row.z} * power;
    }
    return t;
}

std::optional<ColourTemperature> colourTemperatureOf(const Tristimulus& t) {
    if (!(t.X + t.Y + t.Z > 0)) return std::nullopt;
    const Point2 colour = uv1960Of(t);
    std::vector<LocusPoint> points = coarseLocus();
    for (LocusPoint& p : points) p.distance = std::hypot(colour.a - p.u, colour.b - p.v);
    std::size_t i = nearest(points);
    // The nearest at either end of the table lies outside the range.
    if (i == 0 || i + 1 == points.size()) return std::nullopt;
    // Twice: the locus between the neighbours of the nearest point, in ten steps.
    for (int cascade = 0; cascade < 2; ++cascade) {
        const double low = points[i - 1].kelvin, high = points[i + 1].kelvin;
        std::vector<LocusPoint> finer;
        for (int k = 0; k <= 10; ++k) finer.push_back(locusPoint(low + (high - low) * k / 10, colour));
        points = std::move(finer);
        i = std::clamp<std::size_t>(nearest(points), 1, points.size() - 2);
    }
    const LocusPoint &p0 = points[i - 1], &p1 = points[i], &p2 = points[i + 1];
    // Triangular: the foot of the perpendicular on the chord between the neighbours.
    const double l = std::hypot(p2.u - p0.u, p2.v - p0.v);
    const double x = (p0.distance * p0.distance - p2.distance * p2.distance + l * l) / (2 * l);
    const double vx = p0.v + (p2.v - p0.v) * x / l;
    const double sign = colour.b - vx >= 0 ? 1.0 : -1.0;
    ColourTemperature result;
    result.kelvin = p0.kelvin + (p2.kelvin - p0.kelvin) * x / l;
    result.duv = sign * std::sqrt(std::max(0.0, p0.distance * p0.distance - x * x));
    if (std::fabs(result.duv) >= 0.002) {
        // Parabolic: the distance as a parabola in temperature through the three points.
        const double t0 = p0.kelvin, t1 = p1.kelvin, t2 = p2.kelvin;
        const double d0 = p0.distance, d1 = p1.distance, d2 = p2.distance;
        const double X = (t2 - t1) * (t0 - t2) * (t1 - t0);
        const double a = (t0 * (d2 - d1) + t1 * (d0 - d2) + t2 * (d1 - d0)) / X;
        const double b = -(t0 * t0 * (d2 - d1) + t1 * t1 * (d0 - d2) + t2 * t2 * (d1 - d0)) / X;
        const double c = -(d0 * (t2 - t1) * t1 * t2 + d1 * (t0 - t2) * t0 * t2 +
                           d2 * (t1 - t0) * t0 * t1) /
                         X;
        if (a != 0) {
            result.kelvin = -b / (2 * a);
            result.duv = sign * (a * result.kelvin * result.kelvin + b * result.kelvin + c);
        }
    }
    if (!(result.kelvin >= kLowestCct && result.kelvin <= kHighestCct) ||
        !(std::fabs(result.duv) <= kLargestDuv))
        return std::nullopt;
    return result;
}

FineObserver::FineObserver() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Cie1931Row row = observerAt(kCie1931FirstNm + static_cast<double>(i) / 10);
        rows_[i] = {row.x, row.y, row.z};
    }
}

}  // namespace lumiva
