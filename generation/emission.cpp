#include "generation/emission.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/failure.h"
#include "generation/sobol.h"
#include "generation/spatial_law.h"

namespace lumiva {

void SobolStream::next(float (&q)[2]) {
    if (seed_ >= kSobolSeedLimit)
        throw Failure("The Sobol sequence is exhausted after " +
                      std::to_string(kSobolSeedLimit - kSobolRunStartSeed) +
                      " points in this run; use fewer rays or turn \"Smooth\" off");
    I4_SOBOL(2, seed_, q, *state_);
}

SobolStream::SobolStream(std::int32_t seed, std::uint64_t shift)
    : seed_(seed), own_(std::make_shared<SobolState>()), state_(own_.get()) {
    own_->SHIFT[1] = static_cast<std::int32_t>(shift & 0x3fffffff);
    own_->SHIFT[2] = static_cast<std::int32_t>((shift >> 32) & 0x3fffffff);
}

namespace {

// With a law, the same fractions counted from the other end, so that the Uniform law's
// inverse would give the very positions below.
void randomCandidate(const RunParameters& p, RandomSource& random, EmissionPoint& point,
                     const SpatialPoints* law) {
    const double g1 = random.fraction(p.continuousDraws);
    const double g2 = random.fraction(p.continuousDraws);
    if (law) return law->place(1 - g1, 1 - g2, point);
    point.x = p.xSize * 0.5 - g1 * p.xSize;
    point.y = p.ySize * 0.5 - g2 * p.ySize;
}

void sobolCandidate(const RunParameters& p, SobolStream& sobol, EmissionPoint& point,
                    const SpatialPoints* law) {
    float q[2];
    sobol.next(q);
    if (law) return law->place(1 - static_cast<double>(q[0]), 1 - static_cast<double>(q[1]), point);
    point.x = p.xSize * 0.5 - p.xSize * static_cast<double>(q[0]);
    point.y = p.ySize * 0.5 - p.ySize * static_cast<double>(q[1]);
}

}  // namespace

bool insideEllipse(const RunParameters& p, const EmissionPoint& point) {
    return (point.x * point.x) / (p.xSize * p.xSize) + (point.y * point.y) / (p.ySize * p.ySize) <=
           0.25;
}

PointSampler::PointSampler(const RunParameters& p, const SpatialPoints* law) : p_(p), law_(law) {
    // With both squared sizes and their reciprocals normal doubles, x²·(1/X²) + y²·(1/Y²)
    // lies within 5 ulp (relative) of the exact test's sum, far inside the 2^-40 margin.
    const double xx = p.xSize * p.xSize, yy = p.ySize * p.ySize;
    if (std::isnormal(xx) && std::isnormal(yy) && std::isnormal(1 / xx) && std::isnormal(1 / yy)) {
        reciprocals_ = true;
        reciprocalX_ = 1 / xx;
        reciprocalY_ = 1 / yy;
    }
}

bool PointSampler::inside(const EmissionPoint& point) const {
    if (reciprocals_) {
        const double sum = point.x * point.x * reciprocalX_ + point.y * point.y * reciprocalY_;
        if (sum < 0.25 * (1 - 0x1p-40)) return true;
        if (sum > 0.25 * (1 + 0x1p-40)) return false;
    }
    return insideEllipse(p_, point);
}

void PointSampler::draw(RandomSource& random, SobolStream& sobol, EmissionPoint& point) const {
    point = {};
    randomCandidate(p_, random, point, law_);
    if (p_.spatialSmoothing) sobolCandidate(p_, sobol, point, law_);
    // A zero size makes the emitter a segment or a point, which every candidate lies on.
    if (p_.shape == Shape::Rectangular || p_.xSize == 0 || p_.ySize == 0) return;
    for (int redraw = 0; redraw < kMaxEllipseRedraws && !inside(point); ++redraw) {
        sobolCandidate(p_, sobol, point, law_);
        if (!p_.spatialSmoothing) randomCandidate(p_, random, point, law_);
    }
}


GridTrigonometry::GridTrigonometry(const RunParameters& p)
    : azimuths_(kGridResolution), polars_(kGridResolution) {
    const double cosThetaMax = std::cos(p.thetaMax);
    const bool blends = p.angularType == AngularType::UserDefined &&
                        p.profileReading == ProfileReading::Window &&
                        p.symmetry == Symmetry::Elliptical;
    if (blends) blends_.reserve(kGridResolution);
    for (std::uint32_t k = 0; k < kGridResolution; ++k) {
        const double g = RandomSource::gridFractionOf(k);
        const double phi = g * p.extent;
        azimuths_[k] = {std::sin(phi), std::cos(phi)};
        if (blends) blends_.push_back(ellipticalBlend(phi));
        const double theta = std::acos(1 - g * (1 - cosThetaMax));
        polars_[k] = {theta, std::sin(theta), std::cos(theta)};
    }
    for (std::uint32_t first = 0; first < kGridResolution; first += kBucket) {
        const std::uint32_t end = std::min<std::uint32_t>(first + kBucket, kGridResolution);
        AzimuthRange a{2, -1, 2, -1};
        PolarRange t{polars_[first].theta, polars_[first].theta};
        for (std::uint32_t k = first; k < end; ++k) {
            const double s = std::fabs(azimuths_[k].sin), c = std::fabs(azimuths_[k].cos);
            a = {std::min(a.sinLow, s), std::max(a.sinHigh, s), std::min(a.cosLow, c),
                 std::max(a.cosHigh, c)};
            t = {std::min(t.low, polars_[k].theta), std::max(t.high, polars_[k].theta)};
        }
        azimuthRanges_.push_back(a);
        polarRanges_.push_back(t);
    }
}


namespace {

// The least cos θ at which every azimuth passes the aperture test (above 1, so never, when
// the limits are too small to make such a bound safe). θ ≤ min(ax, ay) (1 - 2^-20) passes
// either test for every φ: |sin φ|, |cos φ| ≤ 1 and sin²φ + cos²φ ≤ 1 + 4 ulp, so the
// rounding of the test's few operations stays far inside the margin. cos of that bound
// keeps the same margin once the arc cosine's own error (about 1e-16 / sin θ) is taken
// into account, which is why the bound is not used below 1e-3 rad.
double certainCosine(const RunParameters& p) {
    const double smaller = p.ax < p.ay ? p.ax : p.ay;
    return smaller >= 1e-3 ? std::cos(smaller * (1 - 0x1p-20)) : 2;
}

}  // namespace

double exactlyTestedShare(const RunParameters& p) {
    const double cosThetaMax = std::cos(p.thetaMax);
    if (cosThetaMax >= 1) return 0;
    const double share = (certainCosine(p) - cosThetaMax) / (1 - cosThetaMax);
    return share < 0 ? 0 : share > 1 ? 1 : share;
}

DirectionSampler::DirectionSampler(const RunParameters& p, const GridTrigonometry* grid)
    : p_(p), grid_(grid), cosThetaMax_(std::cos(p.thetaMax)), certainCos_(certainCosine(p)) {
    // Each step of the cosine's few operations rounds monotonically, so it never rises.
    // Only a draw on the grid judges its attempts by index.
    while (grid_ && certainIndex_ + 1 < kGridResolution &&
           cosThetaOf(static_cast<std::uint32_t>(certainIndex_ + 1)) >= certainCos_)
        ++certainIndex_;
}

bool DirectionSampler::passes(const DirectionDraw& d) const {
    if (d.cosTheta >= certainCos_) return true;
    return insideAperture(p_, std::acos(d.cosTheta), std::sin(d.phi), std::cos(d.phi));
}

void DirectionSampler::drawOnGrid(RandomSource& random, DirectionDraw& d) const {
    std::uint32_t k1 = 0, k2 = 0;
    for (int attempt = 1; attempt <= kMaxDirectionAttempts; ++attempt) {
        k1 = random.gridIndex();
        k2 = random.gridIndex();
        if (k2 <= certainIndex_) break;
        if (const int verdict = grid_->bucketVerdict(p_, static_cast<std::int32_t>(k1),
                                                     static_cast<std::int32_t>(k2))) {
            if (verdict > 0) break;
            continue;
        }
        const GridTrigonometry::Azimuth& a = grid_->azimuth(static_cast<std::int32_t>(k1));
        if (insideAperture(p_, grid_->polar(static_cast<std::int32_t>(k2)).theta, a.sin, a.cos))
            break;
    }
    d.phi = RandomSource::gridFractionOf(k1) * p_.extent;
    d.cosTheta = cosThetaOf(k2);
    d.phiIndex = static_cast<std::int32_t>(k1);
    d.thetaIndex = static_cast<std::int32_t>(k2);
}

void DirectionSampler::draw(RandomSource& random, SobolStream& sobol, DirectionDraw& d) const {
    if (grid_ && !p_.angularSmoothing) return drawOnGrid(random, d);
    const double E = p_.extent;
    d = {};
    for (int attempt = 1; attempt <= kMaxDirectionAttempts; ++attempt) {
        if (p_.continuousDraws && !p_.angularSmoothing) {
            d.phi = random.continuousFraction() * E;
            d.cosTheta = 1 - random.continuousFraction() * (1 - cosThetaMax_);
            if (passes(d)) break;
            continue;
        }
        const std::uint32_t k1 = random.gridIndex();
        const std::uint32_t k2 = random.gridIndex();
        if (p_.angularSmoothing) {
            float q[2];
            sobol.next(q);
            d.phi = E * static_cast<double>(q[0]);
            d.cosTheta = 1 - (1 - cosThetaMax_) * static_cast<double>(q[1]);
        } else {
            d.phi = RandomSource::gridFractionOf(k1) * E;
            d.cosTheta = cosThetaOf(k2);
            d.phiIndex = static_cast<std::int32_t>(k1);
            d.thetaIndex = static_cast<std::int32_t>(k2);
        }
        if (passes(d)) break;
    }
}

EmissionDirection computeDirection(const DirectionDraw& draw) {
    EmissionDirection d;
    d.phi = draw.phi;
    d.theta = std::acos(draw.cosTheta);
    d.sinPhi = std::sin(draw.phi);
    d.cosPhi = std::cos(draw.phi);
    setDirectionCosines(d, std::sin(d.theta), std::cos(d.theta));
    return d;
}

}  // namespace lumiva
