#include "generation/spatial_law.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/table_search.h"

namespace lumiva {

namespace {

// Uniform: 1 everywhere on the emitter.
double uniformProfile(const SpatialAxis&, double) { return 1; }
double uniformIntegral(const SpatialAxis&, double from, double to) { return to - from; }
void uniformKnots(const SpatialAxis&, double, double, std::vector<double>&) {}

// Gaussian: exp(-2 (u/G)²), the form of the angular Gaussian, 1 at the centre.
double gaussianProfile(const SpatialAxis& axis, double u) {
    const double s = u / axis.width;
    return std::exp(-2 * s * s);
}

double gaussianIntegral(const SpatialAxis& axis, double from, double to) {
    // ∫ exp(-2 u²/G²) du = G √(π/8) erf(√2 u / G); erfc on one side of the centre, where
    // a difference of two values near 1 would lose the tail.
    const double scale = std::sqrt(2.0) / axis.width;
    const double a = from * scale, b = to * scale;
    const double difference = a >= 0   ? std::erfc(a) - std::erfc(b)
                              : b <= 0 ? std::erfc(-b) - std::erfc(-a)
                                       : std::erf(b) - std::erf(a);
    return axis.width * std::sqrt(kPi / 8) * difference;
}

void gaussianKnots(const SpatialAxis& axis, double low, double high, std::vector<double>& knots) {
    const double step = axis.width / kGaussianKnotsPerWidth;
    const int reach = static_cast<int>(kGaussianReach * kGaussianKnotsPerWidth);
    for (int k = -reach; k <= reach; ++k) {
        const double u = k * step;
        if (u > low && u < high) knots.push_back(u);
    }
}

// User Defined: the .spa table's values, straight lines between its positions and 0
// beyond them, uncut (unlike a weighted run's reading of an .ang table). A table that is
// not in ascending order is searched whole, the last segment that holds the position
// winning, as the angular profiles are read.
bool ascendingTable(const Distribution& d) {
    for (std::size_t j = 0; j + 1 < d.count(); ++j)
        if (!(d.abscissae[j] <= d.abscissae[j + 1])) return false;
    return true;
}

double userProfile(const SpatialAxis& axis, double u) {
    const Distribution* d = axis.table;
    const std::size_t n = d ? d->count() : 0;
    if (n == 0) return 0;
    const double* a = d->abscissae.data();
    const double* o = d->ordinates.data();
    if (n == 1) return u == a[0] ? o[0] : 0;
    const auto valueIn = [&](std::size_t j) {
        const double t = a[j + 1] != a[j] ? (u - a[j]) / (a[j + 1] - a[j]) : 0;
        return o[j] + (o[j + 1] - o[j]) * t;
    };
    if (axis.ascending) {
        const std::size_t m = firstAbove(a, n, u);
        if (m == 0 || (m == n && u != a[n - 1])) return 0;
        return valueIn(m == n ? n - 2 : m - 1);
    }
    double value = 0;
    for (std::size_t j = 0; j + 1 < n; ++j)
        if (std::min(a[j], a[j + 1]) <= u && u <= std::max(a[j], a[j + 1])) value = valueIn(j);
    return value;
}

void userKnots(const SpatialAxis& axis, double low, double high, std::vector<double>& knots) {
    if (!axis.table) return;
    for (const double u : axis.table->abscissae)
        if (u > low && u < high) knots.push_back(u);
}

double userIntegral(const SpatialAxis& axis, double from, double to) {
    // Straight between its knots, so each piece's midpoint value times its length is exact.
    std::vector<double> knots{from, to};
    userKnots(axis, from, to, knots);
    std::sort(knots.begin(), knots.end());
    double sum = 0;
    for (std::size_t k = 0; k + 1 < knots.size(); ++k)
        if (knots[k + 1] > knots[k])
            sum += (knots[k + 1] - knots[k]) * userProfile(axis, (knots[k] + knots[k + 1]) / 2);
    return sum;
}

const SpatialLaw kSpatialLaws[] = {
    {SpatialType::Uniform, "uniform", "Uniform", uniformProfile, uniformIntegral, uniformKnots},
    {SpatialType::Gaussian, "gaussian", "Gaussian", gaussianProfile, gaussianIntegral,
     gaussianKnots},
    {SpatialType::UserDefined, "user", "User Defined", userProfile, userIntegral, userKnots},
};

// ∫ of a profile over [a, b] within the emitter's extent along its axis, or with `unit`
// the length there. An extent of 0 (a segment or a point of an emitter) counts the value
// at 0 over a length of 1.
double axisIntegral(const SpatialLaw& law, const SpatialAxis& axis, double size, double a, double b,
                    bool unit) {
    if (size == 0) return a <= 0 && 0 <= b ? (unit ? 1 : law.profile(axis, 0)) : 0;
    const double low = std::max(a, -size / 2), high = std::min(b, size / 2);
    if (!(low < high)) return 0;
    return unit ? high - low : law.integral(axis, low, high);
}

[[noreturn]] void refuse(const std::string& why) {
    throw Failure("Equal-flux rays cannot be drawn: " + why);
}

}  // namespace

std::span<const SpatialLaw> spatialLaws() { return kSpatialLaws; }

const SpatialLaw& spatialLawOf(SpatialType type) {
    for (const SpatialLaw& law : kSpatialLaws)
        if (law.type == type) return law;
    return kSpatialLaws[0];
}

SpatialAxis spatialAxisOf(double width, const Distribution& table) {
    return {width, &table, ascendingTable(table)};
}

Emittance::Emittance(const RunParameters& p, const Distribution& spatialY,
                     const Distribution& spatialX)
    : law_(&spatialLawOf(p.spatialType)),
      x_(spatialAxisOf(p.spatialGx, spatialX)),
      y_(spatialAxisOf(p.spatialGy, spatialY)),
      xSize_(p.xSize),
      ySize_(p.ySize),
      elliptical_(p.shape == Shape::Elliptical && p.xSize > 0 && p.ySize > 0) {
    if (law_->type == SpatialType::Gaussian && !(p.spatialGx > 0 && p.spatialGy > 0))
        throw Failure("The Gaussian emittance's widths must be above 0 mm (Gx " +
                      shortText(p.spatialGx) + ", Gy " + shortText(p.spatialGy) + ")");
}

double Emittance::at(double x, double y) const {
    if (std::fabs(x) > xSize_ / 2 || std::fabs(y) > ySize_ / 2) return 0;
    if (elliptical_ && (x * x) / (xSize_ * xSize_) + (y * y) / (ySize_ * ySize_) > 0.25) return 0;
    return onEmitter(x, y);
}

double Emittance::over(double x0, double x1, double y0, double y1, bool unit) const {
    const auto along = [&](const SpatialAxis& axis, double size, double a, double b) {
        return axisIntegral(*law_, axis, size, a, b, unit);
    };
    const auto inside = [&](double x, double y) {
        return (x * x) / (xSize_ * xSize_) + (y * y) / (ySize_ * ySize_) <= 0.25;
    };
    if (!elliptical_ || (inside(x0, y0) && inside(x0, y1) && inside(x1, y0) && inside(x1, y1)))
        return along(x_, xSize_, x0, x1) * along(y_, ySize_, y0, y1);
    // Strips across the rectangle, each cut by the ellipse at its middle.
    const double low = std::max(x0, -xSize_ / 2), high = std::min(x1, xSize_ / 2);
    if (!(low < high)) return 0;
    const int strips = x0 <= -xSize_ / 2 && x1 >= xSize_ / 2 ? 64 * kRimStrips : kRimStrips;
    const double step = (high - low) / strips;
    double sum = 0;
    for (int k = 0; k < strips; ++k) {
        const double a = low + k * step, b = k + 1 == strips ? high : a + step;
        const double u = (a + b) / xSize_;  // the middle over the half size
        const double half = ySize_ / 2 * std::sqrt(std::max(0.0, 1 - u * u));
        const double ya = std::max(y0, -half), yb = std::min(y1, half);
        if (ya < yb) sum += along(x_, xSize_, a, b) * along(y_, ySize_, ya, yb);
    }
    return sum;
}

double Emittance::total() const {
    const double inf = std::numeric_limits<double>::infinity();
    return over(-inf, inf, -inf, inf);
}

double Emittance::area() const {
    const double x = xSize_ > 0 ? xSize_ : 1, y = ySize_ > 0 ? ySize_ : 1;
    return (elliptical_ ? kPi / 4 : 1.0) * x * y;
}

double Emittance::largest() const {
    // Both profiles are straight between their knots (the Gaussian's peak is one), so
    // their largest values are at the knots, taken just inside each piece.
    const auto largestOf = [&](const SpatialAxis& axis, double size) {
        if (size == 0) return std::fabs(law_->profile(axis, 0));
        std::vector<double> knots{-size / 2, size / 2};
        law_->knots(axis, -size / 2, size / 2, knots);
        std::sort(knots.begin(), knots.end());
        double most = 0;
        for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
            const double inward = (knots[k + 1] - knots[k]) * 1e-9;
            for (const double u :
                 {knots[k], knots[k] + inward, knots[k + 1] - inward, knots[k + 1]})
                most = std::max(most, std::fabs(law_->profile(axis, u)));
        }
        return most;
    };
    return largestOf(x_, xSize_) * largestOf(y_, ySize_);
}

ProfileInverse::ProfileInverse(const SpatialLaw& law, const SpatialAxis& axis, double low,
                               double high) {
    point_ = low;
    if (!(high > low)) {
        least_ = law.profile(axis, low);
        return;
    }
    std::vector<double> knots{low, high};
    law.knots(axis, low, high, knots);
    std::sort(knots.begin(), knots.end());
    knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
    least_ = std::numeric_limits<double>::infinity();
    double sum = 0;
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        const double from = knots[k], width = knots[k + 1] - from;
        // Just inside the piece: a table out of order may jump at a knot.
        const double inward = width * 1e-9;
        Piece piece{from, width, law.profile(axis, from + inward),
                    law.profile(axis, knots[k + 1] - inward)};
        for (const auto& [value, at] : {std::pair{piece.start, from}, {piece.end, knots[k + 1]}})
            if (!(value >= least_)) {
                least_ = value;
                leastAt_ = at;
            }
        sum += (piece.start + piece.end) / 2 * width;
        pieces_.push_back(piece);
        sums_.push_back(sum);
    }
    const std::size_t steps = std::max<std::size_t>(256, 4 * pieces_.size());
    guide_.resize(steps);
    std::size_t k = 0;
    for (std::size_t i = 0; i < steps; ++i) {
        const double m = static_cast<double>(i) / static_cast<double>(steps) * sum;
        while (k + 1 < sums_.size() && !(sums_[k] > m)) ++k;
        guide_[i] = static_cast<std::uint32_t>(k);
    }
}

double ProfileInverse::position(double v) const {
    if (pieces_.empty()) return point_;
    const double total = sums_.back();
    const double m = v * total;
    const std::size_t steps = guide_.size();
    const double step =
        std::clamp(v * static_cast<double>(steps), 0.0, static_cast<double>(steps - 1));
    std::size_t k = guide_[static_cast<std::size_t>(step)];
    while (k > 0 && sums_[k - 1] > m) --k;
    while (k + 1 < sums_.size() && !(sums_[k] > m)) ++k;
    const Piece& piece = pieces_[k];
    const double before = k > 0 ? sums_[k - 1] : 0;
    const double r = std::max(0.0, m - before);
    // The length t into the piece whose integral is r: start t + (end − start) t² / 2w = r,
    // solved in the form that loses no digits when the two ends are close.
    const double root = std::sqrt(
        std::max(0.0, piece.start * piece.start + 2 * (piece.end - piece.start) * r / piece.width));
    const double denominator = piece.start + root;
    const double t = denominator > 0 ? 2 * r / denominator : 0;
    return piece.from + std::min(t, piece.width);
}

SpatialPoints::SpatialPoints(const Emittance& emittance)
    : x_(emittance.law(), emittance.axisX(), -emittance.xSize() / 2, emittance.xSize() / 2),
      y_(emittance.law(), emittance.axisY(), -emittance.ySize() / 2, emittance.ySize() / 2) {
    const std::string law = std::string(emittance.law().title) + " emittance";
    for (const auto& [inverse, axis] : {std::pair{&x_, "x"}, {&y_, "y"}}) {
        const double least = inverse->least();
        if (!std::isfinite(least) || least < 0)
            refuse("the " + law + " is " +
                   (least < 0 ? "negative (" + shortText(least) + ")" : "not a finite number") +
                   " at " + axis + " = " + shortText(inverse->leastAt()) +
                   " mm on the emitter; every ray would need a flux of at least 0");
    }
    const double rectangle = x_.total() * y_.total();
    if (!std::isfinite(rectangle))
        refuse("the " + law + " over the emitter adds up to more than a double holds");
    const double total = emittance.total();
    if (!(rectangle > 0) || !(total > 0)) refuse("the " + law + " is 0 all over the emitter");
    if (emittance.elliptical() && total < kLeastEllipseShare * rectangle)
        refuse("only " + shortText(100 * total / rectangle) + " % of the " + law +
               " over the emitter's rectangle lies on the ellipse, and its points would not "
               "end on the emitter");
}

}  // namespace lumiva
