#include "verification/beam_figures.h"

#include <utility>

namespace lumiva {

namespace {

// A plane's curve is smoothed over the fewest bins that bring the sampling noise of its
// peak down to a share of it: to 2 % for a first look, and where the edges are found to
// 0.5 %, over at most an eighth of the beam's half width, so that the smoothing does not
// widen a narrow beam. Never wider than 5° either side.
constexpr double kRoughNoise = 0.02, kEdgeNoise = 0.005;
constexpr int kEdgeSmoothing = 20;
// The peak, which the levels are shares of, is not the greatest of a noisy curve (which
// lies above the true peak by about twice its noise) but the top of a parabola fitted to
// the bins above this share of it.
constexpr double kTopShare = 0.9;

// The greatest value, over the bins of the run around the greatest of `rough` that stays
// above kTopShare of it, of the parabola fitted to `raw` there.
double fittedPeak(const std::vector<double>& rough, const std::vector<double>& raw) {
    const std::size_t p =
        static_cast<std::size_t>(std::max_element(rough.begin(), rough.end()) - rough.begin());
    const double floor = kTopShare * rough[p];
    std::size_t a = p, b = p;
    while (a > 0 && rough[a - 1] >= floor) --a;
    while (b + 1 < rough.size() && rough[b + 1] >= floor) ++b;
    if (b - a < 4) return rough[p];
    // Least squares of v = c0 + c1 x + c2 x², x from the middle of the run.
    const double middle = (static_cast<double>(a) + static_cast<double>(b)) / 2;
    long double m[3][4] = {};
    for (std::size_t i = a; i <= b; ++i) {
        const long double x = static_cast<double>(i) - middle, powers[3] = {1, x, x * x};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += powers[r] * powers[c];
            m[r][3] += powers[r] * raw[i];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int r = k + 1; r < 3; ++r) {
            const long double f = m[r][k] / m[k][k];
            for (int c = k; c < 4; ++c) m[r][c] -= f * m[k][c];
        }
    long double c[3];
    for (int r = 2; r >= 0; --r) {
        long double v = m[r][3];
        for (int k = r + 1; k < 3; ++k) v -= m[r][k] * c[k];
        c[r] = v / m[r][r];
    }
    double peak = 0;
    for (std::size_t i = a; i <= b; ++i) {
        const long double x = static_cast<double>(i) - middle;
        peak = std::max(peak, static_cast<double>(c[0] + c[1] * x + c[2] * x * x));
    }
    return std::isfinite(peak) && peak > 0 ? peak : rough[p];
}

// The target's curve along a plane: samples this many degrees apart.
constexpr double kTargetStep = 0.05;

}  // namespace

std::optional<double> fullWidthAt(const std::vector<double>& values, double step, double level,
                                  std::optional<double> peak) {
    if (values.empty()) return std::nullopt;
    const std::size_t p =
        static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    const double threshold = level * peak.value_or(values[p]);
    if (!(threshold > 0) || values[p] < threshold) return std::nullopt;
    // Where the curve crosses the threshold between samples a (above) and b (below).
    const auto crossing = [&](std::size_t a, std::size_t b) {
        const double t = (values[a] - threshold) / (values[a] - values[b]);
        return static_cast<double>(a) + t * (static_cast<double>(b) - static_cast<double>(a));
    };
    // On a noisy curve the first crossing from the peak comes early and the last one
    // late: each side's edge is the middle of the two, which on a smooth curve are one.
    const auto edge = [&](int direction) -> std::optional<double> {
        const auto next = [&](std::size_t j) { return direction > 0 ? j + 1 : j - 1; };
        const auto inside = [&](std::size_t j) {
            return direction > 0 ? j + 1 < values.size() : j > 0;
        };
        std::optional<double> first;
        std::size_t last = p;
        for (std::size_t j = p; inside(j); j = next(j)) {
            if (values[next(j)] < threshold) {
                if (!first) first = crossing(j, next(j));
            } else {
                last = next(j);
            }
        }
        if (!first || !inside(last)) return std::nullopt;
        return (*first + crossing(last, next(last))) / 2;
    };
    const std::optional<double> right = edge(1), left = edge(-1);
    if (!right || !left) return std::nullopt;
    return (*right - *left) * step;
}

std::vector<double> targetAlongPlane(const TargetIntensity& intensity, bool alongX, double step) {
    const int samples = static_cast<int>(std::lround(360 / step));
    std::vector<double> values(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double alpha = (-180 + (i + 0.5) * step) / kDegreesPerRadian;
        const double theta = std::fabs(alpha);
        const double side = alpha < 0 ? -1 : 1;
        // x-z: φ = 90° (+x) or 270°; y-z: φ = 0 (+y) or 180°.
        const double sinPhi = alongX ? side : 0, cosPhi = alongX ? 0 : side;
        const double phi = alongX ? (alpha < 0 ? 1.5 * kPi : 0.5 * kPi) : (alpha < 0 ? kPi : 0);
        values[static_cast<std::size_t>(i)] = intensity.inDomain(theta, phi, sinPhi, cosPhi)
                                                  ? intensity.at(theta, sinPhi, cosPhi)
                                                  : 0;
    }
    return values;
}

std::optional<double> targetFullWidth(const TargetIntensity& intensity, bool alongX,
                                      double level) {
    return fullWidthAt(targetAlongPlane(intensity, alongX, kTargetStep), kTargetStep, level);
}

BeamSums::BeamSums()
    : band_(std::sin(kBandDegrees / kDegreesPerRadian)),
      rings_(kRings, 0),
      ringSquares_(kRings, 0) {
    for (Plane* plane : {&x_, &y_}) {
        plane->flux.assign(kBins, 0);
        plane->squares.assign(kBins, 0);
    }
}

void BeamSums::judgeAgainst(const RunParameters& p, const TargetScan& scan) {
    scan_ = &scan;
    constexpr std::size_t cells = std::size_t{TargetScan::kScan} * TargetScan::kScan;
    dim_.assign((cells + 63) / 64, 0);
    for (std::size_t cell = 0; cell < cells; ++cell)
        if (scan.values[cell] < kBeamEdge * scan.peak) dim_[cell / 64] |= std::uint64_t{1} << (cell % 64);
    limitX_ = p.ax;
    limitY_ = p.ay;
}

std::vector<double> BeamSums::curve(const Plane& plane, double noise, int widest) {
    const int n = kBins;
    std::vector<long double> flux(n + 1, 0), squares(n + 1, 0);  // running sums
    for (int i = 0; i < n; ++i) {
        flux[i + 1] = flux[i] + plane.flux[static_cast<std::size_t>(i)];
        squares[i + 1] = squares[i] + plane.squares[static_cast<std::size_t>(i)];
    }
    std::vector<double> values(static_cast<std::size_t>(n));
    for (int h = 0; h <= widest; ++h) {
        const auto window = [&](int i) {
            return std::pair{std::max(0, i - h), std::min(n, i + h + 1)};
        };
        int best = 0;
        for (int i = 0; i < n; ++i) {
            const auto [a, b] = window(i);
            values[static_cast<std::size_t>(i)] =
                static_cast<double>((flux[b] - flux[a]) / (b - a));
            if (values[static_cast<std::size_t>(i)] > values[static_cast<std::size_t>(best)])
                best = i;
        }
        const auto [a, b] = window(best);
        const double peak = values[static_cast<std::size_t>(best)];
        const double spread = std::sqrt(static_cast<double>(squares[b] - squares[a])) / (b - a);
        if (peak > 0 && spread <= noise * peak) break;
    }
    return values;
}

void BeamSums::fillRings(BeamFigures& b, const TargetIntensity* intensity) const {
    const double width = kPi / kRings;
    const auto solidAngle = [&](int k) {
        return kTwoPi * (std::cos(k * width) - std::cos((k + 1) * width));
    };
    // The target's flux in each ring, by sub-rings and azimuths inside the domain.
    std::vector<long double> target;
    if (intensity) {
        constexpr int kSubRings = 4, kAzimuths = 720;
        std::vector<double> sines(kAzimuths), cosines(kAzimuths);
        for (int j = 0; j < kAzimuths; ++j) {
            sines[j] = std::sin((j + 0.5) * kTwoPi / kAzimuths);
            cosines[j] = std::cos((j + 0.5) * kTwoPi / kAzimuths);
        }
        target.assign(kRings, 0);
        for (int k = 0; k < kRings; ++k)
            for (int s = 0; s < kSubRings; ++s) {
                const double theta = (k + (s + 0.5) / kSubRings) * width;
                long double sum = 0;
                for (int j = 0; j < kAzimuths; ++j) {
                    const double phi = (j + 0.5) * kTwoPi / kAzimuths;
                    if (intensity->inDomain(theta, phi, sines[j], cosines[j]))
                        sum += intensity->at(theta, sines[j], cosines[j]);
                }
                target[k] += sum * std::sin(theta);
            }
    }
    const auto fillCurves = [&](const auto& flux, std::vector<double>& profile,
                                std::vector<double>& cumulative) {
        long double total = 0;
        for (const long double f : flux) total += f;
        if (total == 0) return;
        long double within = 0;
        for (int k = 0; k < kRings; ++k) {
            within += flux[static_cast<std::size_t>(k)];
            profile.push_back(static_cast<double>(flux[static_cast<std::size_t>(k)] / total) /
                              solidAngle(k));
            cumulative.push_back(static_cast<double>(within / total));
        }
    };
    b.profile.from = b.cumulative.from = kDegreesPerRadian * width / 2;
    b.profile.step = b.cumulative.step = kDegreesPerRadian * width;
    fillCurves(rings_, b.profile.measured, b.cumulative.measured);
    if (intensity) fillCurves(target, b.profile.target, b.cumulative.target);
    // The cumulative curve is read at the rings' outer edges.
    b.cumulative.from += b.cumulative.step / 2;
    // Each ring's noise: a ring near the axis is small and holds few rays, so its value is
    // the noisiest of all and must not set the scale. The scale is the greatest of the
    // rings each averaged with the fewest neighbours (up to 4° either side) that bring
    // their noise to 2 %, so that the greatest of many noisy values does not set it either;
    // an average that stays noisier counts when its noise is at most 5 %.
    double peak = 0;
    if (!b.profile.measured.empty()) {
        long double total = 0;
        for (const double f : rings_) total += f;
        for (int k = 0; k < kRings; ++k) {
            const double sum = rings_[static_cast<std::size_t>(k)];
            const double squares = ringSquares_[static_cast<std::size_t>(k)];
            b.profile.sigma.push_back(std::sqrt(squares) / static_cast<double>(total) /
                                      solidAngle(k));
            b.profile.effectiveRays.push_back(squares > 0 ? sum * sum / squares : 0);
        }
        constexpr double kScaleNoise = 0.02;
        constexpr int kWidest = 8;
        for (int k = 0; k < kRings; ++k) {
            double flux = 0, squares = 0, omega = 0;
            const auto take = [&](int ring) {
                if (ring < 0 || ring >= kRings) return;
                flux += rings_[static_cast<std::size_t>(ring)];
                squares += ringSquares_[static_cast<std::size_t>(ring)];
                omega += solidAngle(ring);
            };
            take(k);
            for (int j = 1; j <= kWidest && !(flux > 0 && std::sqrt(squares) <= kScaleNoise * flux);
                 ++j) {
                take(k - j);
                take(k + j);
            }
            constexpr double kNoisiestScale = 0.05;
            if (flux > 0 && std::sqrt(squares) <= kNoisiestScale * flux)
                peak = std::max(peak, flux / static_cast<double>(total) / omega);
        }
        // Too few rays anywhere: the greatest ring.
        if (!(peak > 0))
            peak = *std::max_element(b.profile.measured.begin(), b.profile.measured.end());
    }
    if (!b.profile.target.empty())
        peak = *std::max_element(b.profile.target.begin(), b.profile.target.end());
    if (peak > 0)
        for (std::vector<double>* curve :
             {&b.profile.measured, &b.profile.target, &b.profile.sigma})
            for (double& v : *curve) v /= peak;
}

void BeamSums::fill(CheckResult& r, const TargetIntensity* intensity) const {
    BeamFigures b;
    const double step = 360.0 / kBins;
    const char* const names[] = {"C0-C180 (x-z)", "C90-C270 (y-z)"};
    for (int k = 0; k < 2; ++k) {
        PlaneBeam plane;
        plane.name = names[k];
        const Plane& sums = k == 0 ? x_ : y_;
        const std::vector<double> rough = curve(sums, kRoughNoise, kEdgeSmoothing);
        const double peak = fittedPeak(rough, curve(sums, 1, 0));
        const std::optional<double> width = fullWidthAt(rough, step, kBeamLevel, peak);
        const int widest = width
                               ? std::clamp(static_cast<int>(*width / 16 / step), 1, kEdgeSmoothing)
                               : kEdgeSmoothing;
        const std::vector<double> values = curve(sums, kEdgeNoise, widest);
        plane.beamAngle = fullWidthAt(values, step, kBeamLevel, peak);
        plane.fieldAngle = fullWidthAt(values, step, kFieldLevel, peak);
        if (intensity) {
            plane.targetBeamAngle = targetFullWidth(*intensity, k == 0, kBeamLevel);
            plane.targetFieldAngle = targetFullWidth(*intensity, k == 0, kFieldLevel);
        }
        // Each curve relative to its own peak.
        plane.intensity.from = -180 + step / 2;
        plane.intensity.step = step;
        plane.intensity.measured = values;
        if (intensity) plane.intensity.target = targetAlongPlane(*intensity, k == 0, step);
        if (peak > 0)
            for (double& v : plane.intensity.measured) v /= peak;
        std::vector<double>& target = plane.intensity.target;
        const double targetPeak =
            target.empty() ? 0 : *std::max_element(target.begin(), target.end());
        if (targetPeak > 0)
            for (double& v : target) v /= targetPeak;
        b.planes.push_back(std::move(plane));
    }
    if (r.farMeasured) {
        const BinMap& map = *r.farMeasured;
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < map.values.size(); ++i)
            if (map.values[i] && (!best || *map.values[i] > *map.values[*best])) best = i;
        if (best) {
            const int ix = static_cast<int>(*best % map.nx), iy = static_cast<int>(*best / map.nx);
            b.peakX = map.xLow + (ix + 0.5) * (map.xHigh - map.xLow) / map.nx;
            b.peakY = map.yLow + (iy + 0.5) * (map.yHigh - map.yLow) / map.ny;
        }
    }
    b.centroidX =
        std::atan2(sumL_, sumN_) * kDegreesPerRadian;
    b.centroidY =
        std::atan2(sumM_, sumN_) * kDegreesPerRadian;
    b.offsetX = b.centroidX;
    b.offsetY = b.centroidY;
    if (scan_) {
        // The target's mean direction over its scan, each point weighted by its solid angle.
        long double L = 0, M = 0, N = 0;
        for (int iy = 0; iy < TargetScan::kScan; ++iy)
            for (int ix = 0; ix < TargetScan::kScan; ++ix) {
                const double value = scan_->value(ix, iy);
                if (!(value > 0)) continue;
                const double tx = -limitX_ + (ix + 0.5) * scan_->hx;
                const double ty = -limitY_ + (iy + 0.5) * scan_->hy;
                const double theta = std::hypot(tx, ty);
                const double sinc = theta > 0 ? std::sin(theta) / theta : 1;
                const double w = value * sinc;
                L += w * sinc * tx;
                M += w * sinc * ty;
                N += w * std::cos(theta);
            }
        if (L != 0 || M != 0 || N != 0) {
            b.targetCentroidX =
                std::atan2(static_cast<double>(L), static_cast<double>(N)) * kDegreesPerRadian;
            b.targetCentroidY =
                std::atan2(static_cast<double>(M), static_cast<double>(N)) * kDegreesPerRadian;
            b.offsetX -= *b.targetCentroidX;
            b.offsetY -= *b.targetCentroidY;
        }
        if (total_ != 0) b.outsideBeamShare = outside_ / total_;
    }
    fillRings(b, intensity);
    r.beam = std::move(b);
}

}  // namespace lumiva
