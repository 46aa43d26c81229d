#include "verification/ray_check.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "generation/relative_intensity.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"

namespace lumiva {

namespace {

constexpr double kDegreesPerRadian = 180 / kPi;
constexpr double kTwoPi = 2 * kPi;

// Text ray sets hold seven significant digits: a value is within 5e-7 of itself, relative.
// Limits are widened by twice that, so that a point on the rim, rounded outward, is inside.
constexpr double kTextPrecision = 1e-6;
constexpr double kLimitSlack = 1 + kTextPrecision;

// Sub-samples a side when a bin's share of the domain and the target's average over it are
// integrated.
constexpr int kSubsamples = 12;
constexpr int kFineSubsamples = 32;

// Far-field bins whose target is fainter than this share of the peak are not judged: there
// a weighted set's few rays carry fluxes so unequal that their sum is far from normal.
constexpr double kFaintest = 1e-6;
// Bins of a steep target are integrated finely from this share of the peak up; fainter ones
// hold too little of the flux for the coarse integral's error to matter.
constexpr double kRefinedFrom = 1e-3;
// The RMS deviation is taken over the bright part: bins of at least this share of the peak.
constexpr double kBright = 0.05;
// The far-field grid covers the target down to this share of its peak.
constexpr double kSignificant = 1e-4;

// Far- and near-field bins a side: about this many rays a bin of the domain, within these
// bounds (odd, so that a middle bin holds the axis).
constexpr double kRaysPerBin = 100;
constexpr int kFewestBins = 9, kMostBins = 61;

// The flux histogram's fine bins: this many to an octave, over every float exponent.
constexpr int kBinsPerOctave = 128;
constexpr int kLeastExponent = -1100, kGreatestExponent = 1100;
constexpr int kShownFluxBins = 50;

// The emitter's fill uniformity is given from this mean number of rays a cell up.
constexpr double kFewestRaysPerCell = 10;

// The bins of a ray set read through a pipe without a count are sized for this many rays.
constexpr std::uint64_t kRaysThroughAPipe = 1000000;

int oddBinCount(double wanted) {
    int n = static_cast<int>(std::ceil(std::isfinite(wanted) ? std::min(wanted, 1e6) : 1e6));
    n = std::clamp(n, kFewestBins, kMostBins);
    return n % 2 == 1 ? n : n + 1 > kMostBins ? n - 1 : n + 1;
}

// A rule the rays are counted against.
struct RuleCount {
    std::uint64_t offending = 0;
    std::uint64_t first = 0;
    double flux = 0;  // Σ|w| of the offending rays

    void add(std::uint64_t ray, double w) {
        if (offending++ == 0) first = ray;
        flux += std::fabs(w);
    }
};

// Sums in extended precision: the squares of fluxes near 1e200 stay finite, and so does
// every figure made from them.
struct BinSums {
    std::uint64_t rays = 0;
    long double flux = 0, squares = 0;
};

// A grid of bins over [low, high] in two coordinates.
struct Grid {
    int nx = 0, ny = 0;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;

    double xWidth() const { return (xHigh - xLow) / nx; }
    double yWidth() const { return (yHigh - yLow) / ny; }
    // The bin of (x, y), or -1 outside the grid.
    int binOf(double x, double y) const {
        const double fx = (x - xLow) / (xHigh - xLow) * nx;
        const double fy = (y - yLow) / (yHigh - yLow) * ny;
        if (!(fx >= 0 && fx <= nx && fy >= 0 && fy <= ny)) return -1;
        const int ix = std::min(static_cast<int>(fx), nx - 1);
        const int iy = std::min(static_cast<int>(fy), ny - 1);
        return iy * nx + ix;
    }
    std::size_t size() const { return static_cast<std::size_t>(nx) * ny; }
    BinMap emptyMap() const {
        BinMap map;
        map.nx = nx;
        map.ny = ny;
        map.xLow = xLow;
        map.xHigh = xHigh;
        map.yLow = yLow;
        map.yHigh = yHigh;
        map.values.assign(size(), std::nullopt);
        return map;
    }
};

// A far-field map made over radians, shown in degrees with its axes named.
void inDegrees(BinMap& map, const char* valueLabel) {
    map.xLow *= kDegreesPerRadian;
    map.xHigh *= kDegreesPerRadian;
    map.yLow *= kDegreesPerRadian;
    map.yHigh *= kDegreesPerRadian;
    map.xLabel = "θx (deg)";
    map.yLabel = "θy (deg)";
    map.valueLabel = valueLabel;
}

// The direction of a ray in the far field's coordinates: the polar angle, the azimuth from
// +y towards +x, and the transverse angles θx = θ sin φ, θy = θ cos φ.
struct Angles {
    double theta, sinPhi, cosPhi, tx, ty;
};

// The azimuth of a direction, 0 ... 2π.
double azimuthOf(double L, double M) {
    const double phi = std::atan2(L, M);
    return phi < 0 ? phi + 2 * kPi : phi;
}

Angles anglesOf(double L, double M, double N) {
    Angles a;
    const double s = std::sqrt(L * L + M * M);
    a.theta = std::atan2(s, N);
    if (s > 0) {
        a.sinPhi = L / s;
        a.cosPhi = M / s;
    } else {
        a.sinPhi = 0;
        a.cosPhi = 1;
    }
    a.tx = a.theta * a.sinPhi;
    a.ty = a.theta * a.cosPhi;
    return a;
}

// The fluxes' figures and their histogram.
class FluxFigures {
public:
    FluxFigures() : fine_(static_cast<std::size_t>(kGreatestExponent - kLeastExponent) * kBinsPerOctave) {}

    void add(double w) {
        ++rays_;
        sum_ += w;
        squares_ += static_cast<long double>(w) * w;
        absolute_ += std::fabs(w);
        least_ = std::min(least_, w);
        greatest_ = std::max(greatest_, w);
        if (w == 0) {
            ++zero_;
        } else if (w < 0) {
            ++negative_;
        } else {
            int exponent;
            const double mantissa = std::frexp(w, &exponent);  // 0.5 ≤ mantissa < 1
            const int octave = std::clamp(exponent, kLeastExponent, kGreatestExponent - 1);
            const int step = std::min(static_cast<int>((mantissa - 0.5) * 2 * kBinsPerOctave),
                                      kBinsPerOctave - 1);
            ++fine_[static_cast<std::size_t>(octave - kLeastExponent) * kBinsPerOctave + step];
        }
    }

    void fill(CheckResult& r) const {
        r.rays = rays_;
        r.totalFlux = static_cast<double>(sum_);
        if (rays_ == 0) return;
        r.minFlux = least_;
        r.maxFlux = greatest_;
        r.meanFlux = static_cast<double>(sum_ / rays_);
        r.zeroFluxShare = static_cast<double>(zero_) / static_cast<double>(rays_);
        r.effectiveRays = squares_ > 0 ? static_cast<double>(sum_ * sum_ / squares_) : 0;
        FluxHistogram& h = r.fluxHistogram;
        h.low = std::min(0.0, least_);
        h.high = greatest_ > h.low ? greatest_ : h.low + 1;
        h.counts.assign(kShownFluxBins, 0);
        h.zero = zero_;
        const auto shownBin = [&](double w) {
            const double f = (w - h.low) / (h.high - h.low) * kShownFluxBins;
            return std::clamp(static_cast<int>(f), 0, kShownFluxBins - 1);
        };
        h.counts[shownBin(0)] += zero_;
        // Negative fluxes are rare enough to be shown in the first bin.
        h.counts[0] += negative_;
        for (std::size_t i = 0; i < fine_.size(); ++i) {
            if (fine_[i] == 0) continue;
            const int octave = static_cast<int>(i / kBinsPerOctave) + kLeastExponent;
            const double mantissa = 0.5 + (static_cast<double>(i % kBinsPerOctave) + 0.5) /
                                              (2 * kBinsPerOctave);
            h.counts[shownBin(std::ldexp(mantissa, octave))] += fine_[i];
        }
    }

    double absoluteSum() const { return static_cast<double>(absolute_); }

private:
    std::uint64_t rays_ = 0, zero_ = 0, negative_ = 0;
    long double sum_ = 0, squares_ = 0, absolute_ = 0;
    double least_ = std::numeric_limits<double>::infinity();
    double greatest_ = -std::numeric_limits<double>::infinity();
    std::vector<std::uint64_t> fine_;
};

// What the target gives each far-field bin: the solid angle inside the domain, the target's
// flux over it, and whether part of it lies where a profile has no value.
struct TargetBin {
    double fullSolidAngle = 0, solidAngle = 0, flux = 0;
    bool excluded = false;
    // What the sub-samples saw: some inside the domain and some not, and the least and
    // greatest intensity inside.
    bool cut = false;
    double least = 0, greatest = 0;
};

// The target over one bin from n × n sub-samples (θx, θy): dΩ = (sin θ / θ) dθx dθy.
TargetBin integrateBin(const Grid& grid, int ix, int iy, int n, const RelativeIntensity& intensity,
                       const Grid* hole = nullptr) {
    TargetBin bin;
    const double hx = grid.xWidth() / n, hy = grid.yWidth() / n;
    bool anyOut = false, anyIn = false;
    bin.least = std::numeric_limits<double>::infinity();
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            const double tx = grid.xLow + ix * grid.xWidth() + (sx + 0.5) * hx;
            const double ty = grid.yLow + iy * grid.yWidth() + (sy + 0.5) * hy;
            const double theta = std::hypot(tx, ty);
            if (theta >= kPi || (hole && hole->binOf(tx, ty) >= 0)) {
                anyOut = true;
                continue;
            }
            const double dOmega = (theta > 0 ? std::sin(theta) / theta : 1) * hx * hy;
            bin.fullSolidAngle += dOmega;
            const double sinPhi = theta > 0 ? tx / theta : 0;
            const double cosPhi = theta > 0 ? ty / theta : 1;
            if (!intensity.inDomain(theta, azimuthOf(tx, ty), sinPhi, cosPhi)) {
                anyOut = true;
                continue;
            }
            anyIn = true;
            const double value = intensity.at(theta, sinPhi, cosPhi);
            bin.solidAngle += dOmega;
            bin.flux += value * dOmega;
            bin.least = std::min(bin.least, value);
            bin.greatest = std::max(bin.greatest, value);
            if (!intensity.covered(theta, sinPhi, cosPhi)) bin.excluded = true;
        }
    }
    bin.cut = anyIn && anyOut;
    if (!anyIn) bin.least = 0;
    return bin;
}

// Integrates the target over each bin of the grid. A bin that the domain's edge cuts, or
// over which the target changes by more than half, is integrated again more finely, so
// that neither the edge nor a steep profile shows as a deviation.
std::vector<TargetBin> integrateTarget(const Grid& grid, const RelativeIntensity& intensity,
                                       const Grid* hole = nullptr) {
    std::vector<TargetBin> bins(grid.size());
    double peak = 0;
    for (int iy = 0; iy < grid.ny; ++iy)
        for (int ix = 0; ix < grid.nx; ++ix) {
            TargetBin& bin = bins[static_cast<std::size_t>(iy) * grid.nx + ix];
            bin = integrateBin(grid, ix, iy, kSubsamples, intensity, hole);
            peak = std::max(peak, bin.greatest);
        }
    for (int iy = 0; iy < grid.ny; ++iy)
        for (int ix = 0; ix < grid.nx; ++ix) {
            TargetBin& bin = bins[static_cast<std::size_t>(iy) * grid.nx + ix];
            const bool steep = bin.greatest > 1.5 * bin.least && bin.greatest >= kRefinedFrom * peak;
            if (bin.cut || steep) bin = integrateBin(grid, ix, iy, kFineSubsamples, intensity, hole);
        }
    return bins;
}

std::string formatName(RaySetKind kind) {
    switch (kind) {
        case RaySetKind::Binary:
            return "binary";
        case RaySetKind::ZemaxText:
            return "Zemax text";
        case RaySetKind::OtherText:
            return "TracePro text";
        case RaySetKind::Tm25:
            return "TM-25";
    }
    return "";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Solid angle of the bin [x0, x0 + wx] × [y0, y0 + wy] in (θx, θy): dΩ = (sin θ / θ) dθx dθy.
double binSolidAngle(double x0, double y0, double wx, double wy) {
    double omega = 0;
    const double hx = wx / kSubsamples, hy = wy / kSubsamples;
    for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx) {
            const double theta = std::hypot(x0 + (sx + 0.5) * hx, y0 + (sy + 0.5) * hy);
            if (theta < kPi) omega += (theta > 0 ? std::sin(theta) / theta : 1) * hx * hy;
        }
    return omega;
}

// The far field of a ray set checked without a target, whose range is known only at the
// end: the rays go to fine bins over every direction, which are gathered afterwards into a
// map over the range the rays cover. Memory is fixed (about 20 MB).
class FreeFarField {
public:
    static constexpr int kFineBins = 720;  // over ±180°: bins of half a degree

    void add(double tx, double ty, double w) {
        if (sums_.empty()) sums_.assign(static_cast<std::size_t>(kFineBins) * kFineBins, {});
        const int bin = fine().binOf(tx, ty);
        if (bin < 0) return;
        BinSums& b = sums_[static_cast<std::size_t>(bin)];
        ++b.rays;
        b.flux += w;
        b.squares += static_cast<long double>(w) * w;
        reach_ = std::max({reach_, std::fabs(tx), std::fabs(ty)});
        ++rays_;
    }

    // The measured map and its two cuts, relative to the peak.
    void show(CheckResult& r) const {
        if (rays_ == 0) return;
        // Whole, even numbers of fine bins to a map bin, so that every map bin gathers as
        // many fine ones and the middle bin lies evenly about the axis.
        const double fineWidth = 2 * kPi / kFineBins;
        const double range = std::max(reach_, fineWidth);
        const double wanted = std::sqrt(kPi * range * range / (static_cast<double>(rays_) / kRaysPerBin));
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
                                  coarse.yLow + iy * coarse.yWidth(), coarse.xWidth(),
                                  coarse.yWidth());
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

private:
    static Grid fine() {
        Grid g;
        g.nx = g.ny = kFineBins;
        g.xLow = g.yLow = -kPi;
        g.xHigh = g.yHigh = kPi;
        return g;
    }

    std::vector<BinSums> sums_;
    double reach_ = 0;
    std::uint64_t rays_ = 0;
};

// The target over a fine grid of the aperture limits' rectangle, once for the whole check:
// its peak, and where it shines.
struct TargetScan {
    static constexpr int kScan = 241;
    double hx = 0, hy = 0;
    std::vector<double> values;  // row-major; -1 where the direction is not in the domain
    double peak = 0;

    TargetScan(const RunParameters& p, const RelativeIntensity& intensity)
        : hx(2 * p.ax / kScan), hy(2 * p.ay / kScan),
          values(static_cast<std::size_t>(kScan) * kScan, -1) {
        for (int iy = 0; iy < kScan; ++iy)
            for (int ix = 0; ix < kScan; ++ix) {
                const double tx = -p.ax + (ix + 0.5) * hx, ty = -p.ay + (iy + 0.5) * hy;
                const double theta = std::hypot(tx, ty);
                if (theta >= kPi) continue;
                const double sinPhi = theta > 0 ? tx / theta : 0, cosPhi = theta > 0 ? ty / theta : 1;
                if (!intensity.inDomain(theta, azimuthOf(tx, ty), sinPhi, cosPhi)) continue;
                const double value = intensity.at(theta, sinPhi, cosPhi);
                values[static_cast<std::size_t>(iy) * kScan + ix] = value;
                peak = std::max(peak, value);
            }
    }
    double value(int ix, int iy) const { return values[static_cast<std::size_t>(iy) * kScan + ix]; }
};

// Everything one pass over the rays gathers.
class RayCheck {
public:
    RayCheck(const CheckTarget* target, const RaySetInfo& info)
        : target_(target), toMillimetres_(millimetresPer(info.binary.source.dimensionUnits)) {
        if (info.tm25 && info.wavelengthPerRay) {
            wavelengths_ = true;
            // A header's range is checked when it states one; the rays' is gathered anyway.
            const double low = info.tm25->minWavelength, high = info.tm25->maxWavelength;
            // 0 stands for "not stated" in files of some writers, as NaN does.
            if (low > 0 && high >= low) {
                stated_[0] = low;
                stated_[1] = high;
            }
        }
        // Positions in other units (a binary header's, a Zemax header's second number) are
        // compared with the emitter in millimetres; an unknown unit is taken as millimetres.
        if (toMillimetres_ == 0) toMillimetres_ = 1;
        if (!target_) return;
        const RunParameters& p = target_->parameters;
        intensity_.emplace(p, target_->angularY, target_->angularX);
        const TargetScan scan(p, *intensity_);
        shinesFrom_ = kFaintest * scan.peak;
        // Far field: the aperture limits' rectangle in (θx, θy).
        if (p.ax > 0 && p.ay > 0 && p.extent > 0) {
            const double area = (p.naLimits == NaLimits::Ellipse ? kPi : 4.0) * p.ax * p.ay *
                                std::min(1.0, p.extent / kTwoPi);
            wantedBins_ = area;
            far_.xLow = -p.ax;
            far_.xHigh = p.ax;
            far_.yLow = -p.ay;
            far_.yHigh = p.ay;
            fitToBeam(p, scan);
        }
        if (p.xSize > 0 && p.ySize > 0) {
            near_.xLow = -p.xSize / 2;
            near_.xHigh = p.xSize / 2;
            near_.yLow = -p.ySize / 2;
            near_.yHigh = p.ySize / 2;
        }
    }

    // The far-field grid spans the part of the aperture limits where the target shines, down
    // to kSignificant of its peak (and a little beyond), so that a narrow beam in wide
    // limits still falls in many bins; the rest of the domain is one more bin, outside.
    void fitToBeam(const RunParameters& p, const TargetScan& scan) {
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
        far_.xLow = -rx;
        far_.xHigh = rx;
        far_.yLow = -ry;
        far_.yHigh = ry;
        fitted_ = true;
        wantedBins_ = static_cast<double>(inGrid) * hx * hy;
        gridShare_ = inDomain > 0 ? static_cast<double>(inGrid) / static_cast<double>(inDomain) : 1;
    }

    // The bins follow the number of rays, which the header states or the first read tells.
    void sizeBins(std::uint64_t rays) {
        if (!target_) return;
        const double n = static_cast<double>(std::max<std::uint64_t>(rays, 1));
        if (far_.xHigh > 0) {
            // About kRaysPerBin rays a bin for rays spread evenly over the domain, of which
            // only the grid's share falls in it.
            const double width = std::sqrt(wantedBins_ / (n * gridShare_ / kRaysPerBin));
            far_.nx = oddBinCount(2 * far_.xHigh / width);
            far_.ny = oddBinCount(2 * far_.yHigh / width);
            farSums_.assign(far_.size(), {});
        }
        if (near_.xHigh > 0) {
            const double area = (target_->parameters.shape == Shape::Elliptical ? kPi / 4 : 1.0) *
                                (near_.xHigh - near_.xLow) * (near_.yHigh - near_.yLow);
            const double width = std::sqrt(area / (n / kRaysPerBin));
            near_.nx = oddBinCount((near_.xHigh - near_.xLow) / width);
            near_.ny = oddBinCount((near_.yHigh - near_.yLow) / width);
            nearSums_.assign(near_.size(), {});
        }
    }

    void add(const RayRecord& ray) {
        const std::uint64_t i = ++rays_;
        const double x = ray.fields[0] * toMillimetres_, y = ray.fields[1] * toMillimetres_,
                     z = ray.fields[2] * toMillimetres_;
        const double L = ray.fields[3], M = ray.fields[4], N = ray.fields[5], w = ray.fields[6];
        flux_.add(w);
        if (w < 0) negative_.add(i, w);
        const double norm = std::sqrt(L * L + M * M + N * N);
        if (!(std::fabs(norm - 1) <= kTextPrecision)) unit_.add(i, w);
        if (wavelengths_) {
            const double nm = ray.wavelength * 1000;
            range_[0] = std::min(range_[0], nm);
            range_[1] = std::max(range_[1], nm);
            // Half a nanometre of slack for a range written with fewer digits.
            if (!(nm > 0) || nm < stated_[0] - 0.5 || nm > stated_[1] + 0.5) spectral_.add(i, w);
        }
        if (!target_) {
            const Angles a = anglesOf(L, M, N);
            free_.add(a.tx, a.ty, w);
            return;
        }

        const RunParameters& p = target_->parameters;
        if (std::fabs(z) > kTextPrecision) zero_.add(i, w);
        if (!insideEmitter(p, x, y)) emitter_.add(i, w);
        const Angles a = anglesOf(L, M, N);
        if (!insideAperture(p, a)) aperture_.add(i, w);
        // A ray of no flux where the target shines: the target is evaluated for such rays
        // alone, which are rare in a sound ray set.
        if (w == 0 && shinesFrom_ > 0 && a.theta < kPi &&
            intensity_->at(a.theta, a.sinPhi, a.cosPhi) >= shinesFrom_)
            dark_.add(i, 1);
        // The azimuth costs an arc tangent, which a full extent does not need.
        const double phi = p.extent < kTwoPi ? azimuthOf(L, M) : 0;
        if (phi > p.extent) {
            const double beyond = std::min(phi - p.extent, kTwoPi - phi);
            if (beyond > 2 * kTextPrecision && a.theta > kTextPrecision) extent_.add(i, w);
        }
        if (!farSums_.empty()) {
            const int bin = far_.binOf(a.tx, a.ty);
            BinSums& b = bin >= 0 ? farSums_[static_cast<std::size_t>(bin)] : outside_;
            ++b.rays;
            b.flux += w;
            b.squares += static_cast<long double>(w) * w;
        }
        if (!nearSums_.empty()) {
            const int bin = near_.binOf(x, y);
            if (bin >= 0) {
                BinSums& b = nearSums_[static_cast<std::size_t>(bin)];
                ++b.rays;
                b.flux += w;
                b.squares += static_cast<long double>(w) * w;
            }
        }
    }

    // `cut`: the file's last line has no line end.
    void finish(CheckResult& r, double tolerance, bool cut) const {
        flux_.fill(r);
        r.tolerance = tolerance;
        const double absolute = flux_.absoluteSum();
        const auto finding = [&](const std::string& rule, const RuleCount& count, bool judged,
                                 bool byFlux) {
            StructuralFinding f;
            f.rule = rule;
            f.offending = count.offending;
            f.firstRay = count.first;
            f.offendingFluxShare = absolute > 0 ? count.flux / absolute : 0;
            f.judged = judged;
            f.byFlux = byFlux;
            if (byFlux)
                f.failed = f.offendingFluxShare > kMostFluxOutside ||
                           (absolute == 0 && count.offending > 0);
            else
                f.failed = judged && count.offending > 0;
            r.structure.push_back(f);
        };
        // The reader has already refused a file whose count or fields are wrong.
        finding("header count = records", {}, true, false);
        finding("seven finite fields", {}, true, false);
        finding("|(L, M, N)| = 1", unit_, true, false);
        // No source emits a negative flux, and an optical program would take it from the
        // flux of the other rays: any one fails, with a target or without.
        finding("flux >= 0", negative_, true, false);
        if (wavelengths_)
            finding("wavelength > 0 and within the header's range", spectral_, true, false);
        if (target_) {
            finding("z = 0", zero_, true, true);
            finding("points inside the emitter", emitter_, true, true);
            finding("directions inside the aperture limits", aperture_, true, true);
            finding("directions inside the angular extent", extent_, true, true);
            StructuralFinding dark;
            dark.rule = "flux > 0 where the target shines";
            dark.offending = dark_.offending;
            dark.firstRay = dark_.first;
            dark.failed = static_cast<double>(dark_.offending) >
                          kMostDarkRays * static_cast<double>(std::max<std::uint64_t>(rays_, 1));
            r.structure.push_back(dark);
        }
        r.structureSound = std::none_of(r.structure.begin(), r.structure.end(),
                                        [](const StructuralFinding& f) { return f.failed; });
        if (!target_) {
            r.farFieldNote = "no target given: only the structure is checked (the far field "
                             "is shown as measured)";
            free_.show(r);
        } else {
            compareFarField(r, tolerance);
            nearField(r);
        }
        decide(r);
        if (cut) {
            r.warnings.push_back(kPossiblyCutWarning);
            // The rays pass as read, but the last of them may not be the one written.
            if (r.verdict == Verdict::Pass) {
                r.verdict = Verdict::PassPossiblyCut;
                r.verdictReason += "; but " + std::string(kPossiblyCutWarning);
            }
        }
    }

private:
    static bool insideEmitter(const RunParameters& p, double x, double y) {
        const double a = p.xSize / 2 * kLimitSlack, b = p.ySize / 2 * kLimitSlack;
        if (p.shape == Shape::Rectangular || a == 0 || b == 0)
            return std::fabs(x) <= a && std::fabs(y) <= b;
        return (x / a) * (x / a) + (y / b) * (y / b) <= 1;
    }

    static bool insideAperture(const RunParameters& p, const Angles& a) {
        const double ax = p.ax * kLimitSlack + kTextPrecision * 1e-3;
        const double ay = p.ay * kLimitSlack + kTextPrecision * 1e-3;
        if (p.naLimits == NaLimits::Ellipse)
            return (a.tx / ax) * (a.tx / ax) + (a.ty / ay) * (a.ty / ay) <= 1;
        return std::fabs(a.tx) <= ax && std::fabs(a.ty) <= ay;
    }

    void compareFarField(CheckResult& r, double tolerance) const {
        if (farSums_.empty()) {
            r.farFieldNote = "the aperture limits and the extent enclose no solid angle";
            return;
        }
        std::vector<TargetBin> target = integrateTarget(far_, *intensity_);
        std::vector<BinSums> sums = farSums_;
        const std::size_t gridBins = target.size();
        // A grid fitted to the beam leaves the rest of the domain as one more bin.
        if (fitted_) {
            const RunParameters& p = target_->parameters;
            Grid whole;
            whole.nx = whole.ny = kMostBins;
            whole.xLow = -p.ax;
            whole.xHigh = p.ax;
            whole.yLow = -p.ay;
            whole.yHigh = p.ay;
            TargetBin out;
            for (const TargetBin& t : integrateTarget(whole, *intensity_, &far_)) {
                out.fullSolidAngle += t.fullSolidAngle;
                out.solidAngle += t.solidAngle;
                out.flux += t.flux;
                out.excluded = out.excluded || t.excluded;
            }
            target.push_back(out);
            sums.push_back(outside_);
        }
        // Both are taken as shares of their flux over the bins the target defines, in which
        // the comparison is of shape alone.
        long double targetFlux = 0, measuredFlux = 0, allFlux = 0, allSquares = 0;
        int excluded = 0;
        for (std::size_t i = 0; i < target.size(); ++i) {
            allFlux += sums[i].flux;
            allSquares += sums[i].squares;
            if (target[i].solidAngle <= 0) continue;
            if (target[i].excluded) {
                ++excluded;
                continue;
            }
            targetFlux += target[i].flux;
            measuredFlux += sums[i].flux;
        }
        FarFieldComparison c;
        c.excludedBins = excluded;
        if (!(targetFlux > 0)) {
            r.farFieldNote = "the target's intensity is 0 everywhere on the domain";
            c.comparable = false;
            r.comparison = c;
            return;
        }
        if (!(measuredFlux > 0)) {
            r.farFieldNote = "the rays carry no flux inside the domain";
            c.comparable = false;
            r.comparison = c;
            return;
        }
        c.fluxScale = static_cast<double>(targetFlux / measuredFlux);
        // The flux of a typical ray as a share of the total (flux-weighted): the Poisson
        // variance of a bin's share is about its expected share times this.
        const long double typical = allFlux > 0 ? allSquares / (allFlux * measuredFlux) : 0;
        double peak = 0;
        for (std::size_t i = 0; i < gridBins; ++i)
            if (target[i].solidAngle > 0 && !target[i].excluded)
                peak = std::max(peak, static_cast<double>(target[i].flux / targetFlux) /
                                          target[i].solidAngle);

        struct Bin {
            double measured = 0, target = 0, variance = 0, omega = 0;
            bool judged = false;
        };
        std::vector<Bin> bins(target.size());
        bool anyWhole = false;
        for (std::size_t i = 0; i < target.size(); ++i) {
            const TargetBin& t = target[i];
            const BinSums& m = sums[i];
            Bin& b = bins[i];
            b.omega = t.solidAngle > 0 ? t.solidAngle : t.fullSolidAngle;
            b.measured = static_cast<double>(m.flux / measuredFlux);
            b.target = static_cast<double>(t.flux / targetFlux);
            // The bin's own sum of squares, but never less than what its expected share
            // implies: a bin whose rays carry nothing, or that holds none, is then a clear
            // deviation, not a bin without noise.
            const long double own = m.squares / (measuredFlux * measuredFlux);
            const long double fromCount =
                m.rays > 0 ? static_cast<long double>(b.target) * b.target / m.rays
                           : std::numeric_limits<long double>::infinity();
            b.variance = static_cast<double>(
                std::max(own, std::min(fromCount, static_cast<long double>(b.target) * typical)));
            // Judged where the bin's sum is close to normal (its fluxes weigh as at least
            // kWellSampledRays equal ones), or where the target expects as many typical rays.
            const bool sampled = m.flux * m.flux >= kWellSampledRays * m.squares && m.squares > 0;
            const bool enough = b.variance > 0 &&
                                (sampled || b.target >= kWellSampledRays * static_cast<double>(typical));
            if (i == gridBins) {
                // The domain outside the fitted grid: faint by construction, and judged as
                // a whole, so that flux where the target has almost none is seen.
                b.judged = !t.excluded && t.solidAngle > 0 && enough;
                continue;
            }
            const bool inDomain = !t.excluded && t.solidAngle > 0 &&
                                  t.solidAngle >= kWellSampledDomainShare * t.fullSolidAngle;
            anyWhole = anyWhole || inDomain;
            b.judged = inDomain && b.target / t.solidAngle >= kFaintest * peak && enough;
        }

        double chi = 0, squares = 0, excess = 0;
        int wellSampled = 0, bright = 0;
        for (const Bin& b : bins) {
            if (!b.judged) continue;
            ++wellSampled;
            const double deviation = b.measured - b.target;
            chi += deviation * deviation / b.variance;
            const double measured = b.measured / b.omega, expected = b.target / b.omega;
            if (std::max(measured, expected) < kBright * peak) continue;
            ++bright;
            const double d = (measured - expected) / peak;
            squares += d * d;
            excess += d * d - b.variance / (b.omega * b.omega * peak * peak);
        }
        c.wellSampledBins = wellSampled;
        c.brightBins = bright;
        c.degreesOfFreedom = wellSampled - 1;
        if (c.degreesOfFreedom >= 1 && bright >= 1) {
            const double dof = c.degreesOfFreedom;
            c.reducedChiSquare = chi / dof;
            c.chiSquareLimit = 1 + 5 * std::sqrt(2 / dof);
            c.plainRms = std::sqrt(squares / bright);
            c.rmsDeviation = std::sqrt(std::max(0.0, excess / bright));
            c.comparable = std::isfinite(c.reducedChiSquare) && std::isfinite(c.rmsDeviation);
            c.withinNoise = c.comparable && c.reducedChiSquare <= c.chiSquareLimit;
            c.withinTolerance = c.comparable && c.rmsDeviation <= tolerance;
            if (!c.comparable) r.farFieldNote = "the comparison did not give finite numbers";
        } else {
            c.comparable = false;
            c.tooFew = true;
            r.farFieldNote =
                anyWhole ? "too few rays for a far-field comparison (fewer than 2 bins of " +
                               std::to_string(kWellSampledRays) + " rays)"
                         : "the domain is narrower than a far-field bin: no bin lies a quarter "
                           "inside it";
        }
        r.comparison = c;

        BinMap measured = far_.emptyMap(), expected = far_.emptyMap(),
               difference = far_.emptyMap();
        for (std::size_t i = 0; i < gridBins; ++i) {
            const Bin& b = bins[i];
            if (sums[i].rays > 0 && b.omega > 0) measured.values[i] = b.measured / b.omega / peak;
            if (target[i].solidAngle > 0 && !target[i].excluded)
                expected.values[i] = b.target / b.omega / peak;
            if (b.judged) difference.values[i] = (b.measured - b.target) / b.omega / peak;
        }
        // The cuts: the middle row (along x) and the middle column (along y).
        const auto cutPoint = [&](int ix, int iy, double angle) {
            const std::size_t i = static_cast<std::size_t>(iy) * far_.nx + ix;
            const Bin& b = bins[i];
            CutPoint point;
            point.angle = angle * kDegreesPerRadian;
            if (b.omega > 0) {
                point.measured = b.measured / b.omega / peak;
                const double variance = std::isfinite(b.variance) ? b.variance : 0;
                point.uncertainty = std::sqrt(variance) / b.omega / peak;
            }
            if (target[i].solidAngle > 0 && !target[i].excluded)
                point.target = b.target / b.omega / peak;
            point.compared = b.judged;
            return point;
        };
        Cut alongX{"x-z", {}}, alongY{"y-z", {}};
        for (int ix = 0; ix < far_.nx; ++ix)
            alongX.points.push_back(
                cutPoint(ix, far_.ny / 2, far_.xLow + (ix + 0.5) * far_.xWidth()));
        for (int iy = 0; iy < far_.ny; ++iy)
            alongY.points.push_back(
                cutPoint(far_.nx / 2, iy, far_.yLow + (iy + 0.5) * far_.yWidth()));
        r.cuts = {alongX, alongY};
        inDegrees(measured, "relative intensity (measured)");
        inDegrees(expected, "relative intensity (target)");
        inDegrees(difference, "measured - target");
        r.farMeasured = std::move(measured);
        r.farTarget = std::move(expected);
        r.farDifference = std::move(difference);
    }

    void nearField(CheckResult& r) const {
        if (nearSums_.empty()) return;
        const RunParameters& p = target_->parameters;
        const bool ellipse = p.shape == Shape::Elliptical;
        BinMap map = near_.emptyMap();
        map.xLabel = "x (mm)";
        map.yLabel = "y (mm)";
        map.valueLabel = "flux per area / the uniform value";
        const double cellArea = near_.xWidth() * near_.yWidth();
        const double emitterArea = (ellipse ? kPi / 4 : 1.0) * p.xSize * p.ySize;
        double total = 0;
        for (const BinSums& b : nearSums_) total += b.flux;
        const double uniform = total / emitterArea;
        double rays = 0, squares = 0;
        int whole = 0;
        const double h = 1.0 / kSubsamples;
        for (int iy = 0; iy < near_.ny; ++iy) {
            for (int ix = 0; ix < near_.nx; ++ix) {
                int inside = 0;
                for (int sy = 0; sy < kSubsamples; ++sy)
                    for (int sx = 0; sx < kSubsamples; ++sx) {
                        const double u = (near_.xLow + (ix + (sx + 0.5) * h) * near_.xWidth()) /
                                         (p.xSize / 2);
                        const double v = (near_.yLow + (iy + (sy + 0.5) * h) * near_.yWidth()) /
                                         (p.ySize / 2);
                        inside += !ellipse || u * u + v * v <= 1;
                    }
                if (inside == 0) continue;
                const std::size_t i = static_cast<std::size_t>(iy) * near_.nx + ix;
                const double area = cellArea * inside / (kSubsamples * kSubsamples);
                if (uniform != 0) map.values[i] = nearSums_[i].flux / area / uniform;
                if (inside == kSubsamples * kSubsamples) {
                    ++whole;
                    rays += static_cast<double>(nearSums_[i].rays);
                    squares += static_cast<double>(nearSums_[i].rays) *
                               static_cast<double>(nearSums_[i].rays);
                }
            }
        }
        r.nearMeasured = std::move(map);
        // Below a few rays a cell, the spread is the counting's alone and says nothing.
        if (whole >= 2 && rays >= kFewestRaysPerCell * whole) {
            const double mean = rays / whole;
            const double spread = std::sqrt(std::max(0.0, squares / whole - mean * mean));
            r.fillUniformity = 1 - spread / mean;
            r.fillUniformityNoise = 1 - 1 / std::sqrt(mean);
        }
    }

    void decide(CheckResult& r) const {
        if (!r.structureSound) {
            r.verdict = Verdict::Mismatch;
            for (const StructuralFinding& f : r.structure)
                if (f.failed) {
                    r.verdictReason = f.rule + ": " + std::to_string(f.offending) +
                                      " rays fail, the first is ray " + std::to_string(f.firstRay);
                    if (f.offendingFluxShare > 0)
                        r.verdictReason +=
                            ", " + number(f.offendingFluxShare * 100) + " % of the flux";
                    if (f.byFlux)
                        r.verdictReason +=
                            " (at most " + number(kMostFluxOutside * 100) + " % may lie outside)";
                    break;
                }
            return;
        }
        if (!target_) {
            r.verdict = Verdict::Pass;
            r.verdictReason = "the structure is sound (no target given)";
            return;
        }
        if (!r.comparison || r.comparison->tooFew) {
            // Nothing to judge the far field by: the verdict is the structure's.
            r.verdict = Verdict::Pass;
            r.verdictReason = "the structure is sound; the far field was not compared: " +
                              r.farFieldNote;
            return;
        }
        if (!r.comparison->comparable) {
            r.verdict = Verdict::Mismatch;
            r.verdictReason = r.farFieldNote;
            return;
        }
        const FarFieldComparison& c = *r.comparison;
        if (c.withinNoise || c.withinTolerance) {
            r.verdict = Verdict::Pass;
            r.verdictReason = c.withinNoise
                                  ? "the far field agrees with the target within sampling noise"
                                  : "the far field agrees with the target within the tolerance";
        } else {
            r.verdict = Verdict::Mismatch;
            r.verdictReason = "the far field differs from the target: RMS deviation " +
                              number(c.rmsDeviation) + " of the peak (tolerance " +
                              number(r.tolerance) + "), reduced chi-square " +
                              number(c.reducedChiSquare) + " (limit " + number(c.chiSquareLimit) +
                              ")";
        }
    }

    const CheckTarget* target_;
    std::optional<RelativeIntensity> intensity_;
    double toMillimetres_;
    double wantedBins_ = 0;
    // The grid fitted to the beam: the share of the domain inside it, and the rays outside.
    bool fitted_ = false;
    double gridShare_ = 1;
    BinSums outside_;
    std::uint64_t rays_ = 0;
    FluxFigures flux_;
    RuleCount unit_, negative_, zero_, emitter_, aperture_, extent_, dark_, spectral_;
    bool wavelengths_ = false;
    // Comparisons with NaN are false: an unstated end of the range checks nothing.
    double stated_[2] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::quiet_NaN()};
    double range_[2] = {HUGE_VAL, -HUGE_VAL};

public:
    // The rays' wavelength range (nm), when they have wavelengths and there are rays.
    std::optional<std::pair<double, double>> wavelengthRange() const {
        if (!wavelengths_ || range_[0] > range_[1]) return std::nullopt;
        return std::make_pair(range_[0], range_[1]);
    }

private:
    // The least intensity at which a ray of no flux counts as dark: kFaintest of the
    // target's peak; 0 when the target has none.
    double shinesFrom_ = 0;
    Grid far_, near_;
    std::vector<BinSums> farSums_, nearSums_;
    FreeFarField free_;
};

std::string describe(const RunParameters& p) {
    std::string text = angularTypeName(p.angularType);
    if (p.angularType == AngularType::Gaussian)
        text += " " + number(p.gx * kDegreesPerRadian) + "° × " + number(p.gy * kDegreesPerRadian) +
                "°";
    if (p.angularType == AngularType::UserDefined)
        text += p.symmetry == Symmetry::Elliptical ? " (elliptical symmetry)"
                                                   : " (rectangular symmetry)";
    text += ", apertures " + number(std::sin(p.ax)) + " × " + number(std::sin(p.ay)) + " (" +
            (p.naLimits == NaLimits::Ellipse ? "ellipse" : "rectangle") + ")";
    text += ", extent " + number(p.extent * kDegreesPerRadian) + "°";
    text += std::string(", ") + (p.shape == Shape::Elliptical ? "elliptical" : "rectangular") +
            " emitter " + number(p.xSize) + " × " + number(p.ySize) + " mm";
    return text;
}

}  // namespace

CheckTarget targetOf(const RunEntries& entries, char decimalSeparator) {
    CheckTarget target;
    target.parameters = toRunParameters(entries);
    if (target.parameters.angularType == AngularType::UserDefined) {
        const auto& files = target.parameters.distributionFiles;
        if (!files[kAngularY] || !files[kAngularX])
            throw Failure("a User Defined target needs both angular files");
        target.angularY = readDistributionFile(*files[kAngularY], decimalSeparator,
                                               kRunTableCapacity);
        target.angularX = readDistributionFile(*files[kAngularX], decimalSeparator,
                                               kRunTableCapacity);
    }
    target.description = describe(target.parameters);
    return target;
}

namespace {

// Blocks of rays read ahead by a thread of their own, so that reading a file and checking
// its rays overlap: the check then takes about as long as the reading alone.
class ReadAhead {
public:
    static constexpr std::size_t kBlocks = 4, kRaysPerBlock = 4096;

    explicit ReadAhead(RayReader& reader) : reader_(reader), blocks_(kBlocks) {
        for (Block& b : blocks_) b.rays.resize(kRaysPerBlock);
        thread_ = std::thread([this] { readAll(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next block's rays (empty at the end), valid until the next call; rethrows the
    // reader's failure in order, after the blocks read before it.
    std::span<const RayRecord> next(std::uint64_t& bytesTaken) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_) {
            held_ = false;
            ++consumed_;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
        if (produced_ == consumed_) {
            if (failure_) std::rethrow_exception(failure_);
            return {};
        }
        Block& b = blocks_[consumed_ % kBlocks];
        held_ = true;
        bytesTaken = b.bytesTaken;
        return {b.rays.data(), b.count};
    }

private:
    struct Block {
        std::vector<RayRecord> rays;
        std::size_t count = 0;
        std::uint64_t bytesTaken = 0;
    };

    void readAll() {
        try {
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return produced_ - consumed_ < kBlocks || stop_; });
                    if (stop_) break;
                }
                // Only this thread touches the block until it is produced.
                Block& b = blocks_[produced_ % kBlocks];
                b.count = reader_.read(b.rays);
                b.bytesTaken = reader_.bytesTaken();
                if (b.count == 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                ++produced_;
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    RayReader& reader_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t produced_ = 0, consumed_ = 0;  // blocks handed over and given back
    bool held_ = false;  // the consumer holds block consumed_
    bool finished_ = false, stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace

// What the header states beside what the rays hold; totals that disagree with the sums
// are said, not refused (makers' files often state a nominal flux).
Tm25Facts tm25Facts(const RayReader& reader, std::optional<std::pair<double, double>> range,
                    CheckResult& result) {
    const Tm25Header& h = *reader.info().tm25;
    Tm25Facts f;
    f.version = h.version;
    f.creationMethod = h.creationMethod;
    f.spectralIdentifier = h.spectralIdentifier;
    f.date = h.date;
    for (std::size_t i = 0; i < kTm25TextFields; ++i)
        if (!h.texts[i].empty()) f.texts.emplace_back(kTm25TextNames[i], h.texts[i]);
    for (std::size_t i = kTm25Radiant; i < 8; ++i)
        if (h.flags[i]) f.columns.push_back(kTm25FlagNames[i]);
    for (const std::string& name : h.columnNames) f.columns.push_back(name);
    f.spectrumTables = h.tables.size();
    f.statedLuminous = h.luminousFlux;
    f.statedRadiant = h.radiantFlux;
    const FluxColumnSums sums = reader.fluxColumnSums();
    if (h.flags[kTm25Luminous]) f.luminousSum = sums.luminous;
    if (h.flags[kTm25Radiant]) f.radiantSum = sums.radiant;
    f.statedMinWavelength = h.minWavelength;
    f.statedMaxWavelength = h.maxWavelength;
    if (range) {
        f.minWavelength = range->first;
        f.maxWavelength = range->second;
    }
    const auto compare = [&result](const char* kind, double stated, std::optional<double> sum) {
        if (!sum || !std::isfinite(stated) || stated == 0) return;
        // The header's float32 against a sum of float32 values added in double.
        if (std::fabs(stated - *sum) <= 1e-4 * std::max(std::fabs(stated), std::fabs(*sum)))
            return;
        result.warnings.push_back(std::string("the header states a ") + kind + " total of " +
                                  shortText(stated) + ", but the rays' " + kind +
                                  " fluxes sum to " + shortText(*sum));
    };
    compare("luminous", f.statedLuminous, f.luminousSum);
    compare("radiant", f.statedRadiant, f.radiantSum);
    return f;
}

CheckResult checkRaySet(const std::string& path, const CheckTarget* target,
                        const CheckOptions& options) {
    RayReader reader(path);
    CheckResult result;
    result.path = path;
    result.format = formatName(reader.info().kind);
    result.headerLines = reader.info().headerLines;
    if (target) result.target = target->description;
    RayCheck check(target, reader.info());
    // The bins follow the number of rays: the count the header states; else the file's
    // size at the length of the first rays; else, through a pipe, a typical ray set's.
    std::vector<RayRecord> first(ReadAhead::kRaysPerBlock);
    const std::size_t firstRays = reader.read(first);
    std::uint64_t expected = reader.info().statedCount.value_or(0);
    if (expected == 0 && reader.fileSize() > 0 && firstRays > 0 && reader.bytesTaken() > 0)
        expected = static_cast<std::uint64_t>(static_cast<double>(reader.fileSize()) /
                                              static_cast<double>(reader.bytesTaken()) *
                                              static_cast<double>(firstRays));
    if (expected == 0 && reader.fileSize() == 0) expected = kRaysThroughAPipe;
    check.sizeBins(std::max<std::uint64_t>(expected, firstRays));
    for (std::size_t i = 0; i < firstRays; ++i) check.add(first[i]);

    const std::uint64_t size = reader.fileSize();
    int shown = -1;
    {
        ReadAhead blocks(reader);
        std::uint64_t taken = 0;
        for (std::span<const RayRecord> rays;
             firstRays > 0 && !(rays = blocks.next(taken)).empty();) {
            for (const RayRecord& ray : rays) check.add(ray);
            if (options.progress && size > 0) {
                const int permille =
                    static_cast<int>(std::min<std::uint64_t>(1000, taken * 1000 / size));
                if (permille != shown) options.progress(shown = permille);
            }
        }
    }  // the reading thread has ended: the reader is this thread's again
    // No figure or verdict of no rays means anything, and a PASS would hide an empty file.
    if (reader.raysRead() == 0)
        throw Failure("the ray set holds no ray, and a set of no rays never passes a check")
            .inFile(path);
    if (reader.info().tm25) result.tm25 = tm25Facts(reader, check.wavelengthRange(), result);
    check.finish(result, options.tolerance, reader.lastLineUnterminated());
    result.bytesRead = reader.bytesTaken();
    return result;
}

}  // namespace lumiva
