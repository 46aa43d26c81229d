#pragma once
// Where a ray leaves the emitter and in which direction. Points are uniform over the
// emitter's area, directions uniform over solid angle inside the cone θ ≤ θmax, accepted
// inside the aperture limits. One ray draws its point before its direction, from the one
// pseudo-random stream and the one Sobol sequence of the run.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "generation/random_source.h"
#include "generation/run_parameters.h"
#include "generation/sobol.h"

namespace lumiva {

class SpatialPoints;

// The highest Sobol seed that the generator serves is 2^30 - 2; a run fails cleanly
// before it would ask for 2^30 - 1, instead of letting the generator end the process.
inline constexpr std::int32_t kSobolSeedLimit = 1073741823;

// The run's one SEED variable: every spatial and angular Sobol draw advances it by one.
class SobolStream {
public:
    // A stream of its own state from the program-start one, its points digitally shifted by
    // `shift` (two 30-bit values; a component of a source after the first, which draw in
    // turns, has one of its own).
    explicit SobolStream(std::int32_t seed = kSobolRunStartSeed, std::uint64_t shift = 0);
    // A stream that draws from `state`, which outlives it: the window's, one for its process.
    SobolStream(std::int32_t seed, SobolState& state) : seed_(seed), state_(&state) {}
    // The next two-dimensional point; throws a Failure when the sequence is exhausted.
    void next(float (&q)[2]);
    std::int32_t seed() const { return seed_; }

private:
    std::int32_t seed_;
    std::shared_ptr<SobolState> own_;
    SobolState* state_;
};

struct EmissionPoint {
    double x = 0, y = 0, z = 0;  // mm
};

struct EmissionDirection {
    double theta = 0, phi = 0;  // polar angle from +z; azimuth from +y towards +x
    double L = 0, M = 0, N = 0;
    double sinPhi = 0, cosPhi = 0;  // kept for the flux, which needs them again
};

// The factor by which an elliptical User Defined weight blends its Y and X profiles at
// azimuth φ.
inline double ellipticalBlend(double phi) { return std::sin(phi + kPi / 2); }

// L, M and N of a direction whose azimuth's sine and cosine are set, from its polar
// angle's sine and cosine.
inline void setDirectionCosines(EmissionDirection& d, double sinTheta, double cosTheta) {
    d.L = sinTheta * d.sinPhi;
    d.M = sinTheta * d.cosPhi;
    d.N = cosTheta;
}

inline constexpr int kMaxEllipseRedraws = 9999;
inline constexpr int kMaxDirectionAttempts = 999;

// Whether a point lies on the elliptical emitter of axes xSize × ySize (rim included).
bool insideEllipse(const RunParameters& p, const EmissionPoint& point);

// The candidates of one emission point, in the run's sequence. A candidate clearly inside
// or outside the ellipse is told by multiplying with reciprocals instead of two divisions;
// one within rounding distance of the rim is tested exactly by insideEllipse.
class PointSampler {
public:
    // With `law`, an equal-flux run's points of a spatial law other than Uniform: each
    // candidate's fractions go through the law's inverse distributions (spatial_law.h).
    explicit PointSampler(const RunParameters& p, const SpatialPoints* law = nullptr);
    EmissionPoint draw(RandomSource& random, SobolStream& sobol) const {
        EmissionPoint point;
        draw(random, sobol, point);
        return point;
    }
    // The same, written into `point`: the drawing thread stores it where it goes (a copy
    // returned through memory is read back in wider loads than it was written in, which
    // the processor cannot forward).
    void draw(RandomSource& random, SobolStream& sobol, EmissionPoint& point) const;
    // The same answer as insideEllipse, for a candidate of this emitter.
    bool inside(const EmissionPoint& point) const;

private:
    const RunParameters& p_;
    bool reciprocals_ = false;
    double reciprocalX_ = 0, reciprocalY_ = 0;
    const SpatialPoints* law_ = nullptr;
};

// What a direction takes from the sequences: the azimuth and the cosine whose arc cosine
// is the polar angle. The rest of the direction follows from these two alone, so it can be
// completed later and on another thread, with the very same bytes.
struct DirectionDraw {
    double phi = 0;
    double cosTheta = 1;
    // The grid indices of the two fractions when the attempt was pseudo-random, else -1.
    std::int32_t phiIndex = -1, thetaIndex = -1;
};

// The trigonometry of a pseudo-random direction depends only on its two grid indices,
// 100000 values each. A long run tabulates it once, from the very calls completeDirection
// makes, so that a lookup gives the same bits as the calls.
class GridTrigonometry {
public:
    explicit GridTrigonometry(const RunParameters& p);

    struct Azimuth {
        double sin, cos;
    };
    struct Polar {
        double theta, sin, cos;
    };
    const Azimuth& azimuth(std::int32_t index) const { return azimuths_[index]; }
    const Polar& polar(std::int32_t index) const { return polars_[index]; }

    // sin(φ + π/2) at an azimuth of the grid, the factor by which an elliptical User
    // Defined weight blends its two profiles; tabulated for such a run alone.
    bool holdsBlends() const { return !blends_.empty(); }
    double blend(std::int32_t index) const { return blends_[index]; }
    void prefetchBlend(std::int32_t index) const { prefetchLine(&blends_[index]); }
    // Asks for a draw's entries ahead of use: the tables are far larger than the caches,
    // and a lookup would otherwise wait for memory at every ray.
    void prefetch(const DirectionDraw& draw) const {
        if (draw.phiIndex < 0) return;
        prefetchLine(&azimuths_[draw.phiIndex]);
        // A polar entry of 24 bytes may reach into the next line.
        prefetchLine(&polars_[draw.thetaIndex]);
        prefetchLine(&polars_[draw.thetaIndex].cos);
    }

    // Whether every entry of the draw's two buckets (kBucket neighbouring indices each)
    // passes the aperture test: +1 all pass, -1 none does, 0 it depends on the entry. The
    // test only grows with θ, |sin φ| and |cos φ|, so it is taken at each bucket's least
    // and greatest values: exact, from tables small enough for the cache.
    int bucketVerdict(const RunParameters& p, std::int32_t phiIndex,
                      std::int32_t thetaIndex) const;

private:
    // GCC's dead-code elimination drops __builtin_prefetch here (its result is unused), so
    // the instruction is asked for directly where there is one.
    static void prefetchLine(const void* address) {
#if defined(__x86_64__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
        __builtin_prefetch(address);
#endif
    }

    static constexpr std::int32_t kBucket = 64;
    struct AzimuthRange {
        double sinLow, sinHigh, cosLow, cosHigh;  // of |sin φ| and |cos φ|
    };
    struct PolarRange {
        double low, high;  // of θ
    };
    std::vector<Azimuth> azimuths_;
    std::vector<Polar> polars_;
    std::vector<double> blends_;
    std::vector<AzimuthRange> azimuthRanges_;
    std::vector<PolarRange> polarRanges_;
};

// The attempts of one direction, in the run's sequence. Most attempts lie so far inside
// the aperture limits that they pass whatever their azimuth; for those the arc cosine and
// the sines are left to completeDirection. Any other attempt is tested by insideAperture
// on its angles.
class DirectionSampler {
public:
    // With `grid`, the attempts that need testing look their trigonometry up.
    explicit DirectionSampler(const RunParameters& p, const GridTrigonometry* grid = nullptr);
    DirectionDraw draw(RandomSource& random, SobolStream& sobol) const {
        DirectionDraw d;
        draw(random, sobol, d);
        return d;
    }
    // The same, written into `d`, as PointSampler's.
    void draw(RandomSource& random, SobolStream& sobol, DirectionDraw& d) const;

private:
    bool passes(const DirectionDraw& d) const;
    // A pseudo-random draw with the grid: the attempts are judged on their indices, and
    // only the last one's angles are worked out.
    void drawOnGrid(RandomSource& random, DirectionDraw& d) const;
    double cosThetaOf(std::uint32_t index) const {
        return 1 - RandomSource::gridFractionOf(index) * (1 - cosThetaMax_);
    }

    const RunParameters& p_;
    const GridTrigonometry* grid_;
    double cosThetaMax_;
    // An attempt whose cosine is at least this passes the aperture test at any azimuth
    // (above 1, so never, when the limits are too small to make such a bound safe).
    double certainCos_;
    // The polar indices whose cosine is at least certainCos_: those up to this one, the
    // cosine falling as the index grows (-1: none).
    std::int64_t certainIndex_ = -1;
};

// The share of the attempts of a pseudo-random direction that the aperture test must
// decide with its trigonometry, 0 ... 1: the rest lie clearly inside the limits.
double exactlyTestedShare(const RunParameters& p);

// The whole direction of a draw from its sines and cosines, worked out.
EmissionDirection computeDirection(const DirectionDraw& draw);

// The whole direction of a draw; with `grid`, a pseudo-random draw is looked up. Inline, so
// that a worker's loop stores the fields where they go: a copy returned through memory is
// read back in wider loads than it was written in, which the processor cannot forward.
inline EmissionDirection completeDirection(const DirectionDraw& draw,
                                           const GridTrigonometry* grid = nullptr) {
    if (!grid || draw.phiIndex < 0) return computeDirection(draw);
    EmissionDirection d;
    d.phi = draw.phi;
    const GridTrigonometry::Azimuth& a = grid->azimuth(draw.phiIndex);
    const GridTrigonometry::Polar& t = grid->polar(draw.thetaIndex);
    d.theta = t.theta;
    d.sinPhi = a.sin;
    d.cosPhi = a.cos;
    setDirectionCosines(d, t.sin, t.cos);
    return d;
}

// (t / a)², where a zero aperture admits only the transverse angle 0.
inline double apertureRatio(double t, double a) {
    if (a == 0) return t == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return (t * t) / (a * a);
}

// The aperture test on one attempt's angles, given sin φ and cos φ. Inline: the drawing
// thread takes it up to three times an attempt.
inline bool insideAperture(const RunParameters& p, double theta, double sinPhi, double cosPhi) {
    if (p.naLimits == NaLimits::Ellipse)
        return apertureRatio(theta * sinPhi, p.ax) + apertureRatio(theta * cosPhi, p.ay) <= 1;
    return std::fabs(sinPhi) * theta < p.ax && std::fabs(cosPhi) * theta < p.ay;
}

inline int GridTrigonometry::bucketVerdict(const RunParameters& p, std::int32_t phiIndex,
                                           std::int32_t thetaIndex) const {
    const AzimuthRange& a = azimuthRanges_[static_cast<std::size_t>(phiIndex / kBucket)];
    const PolarRange& t = polarRanges_[static_cast<std::size_t>(thetaIndex / kBucket)];
    if (insideAperture(p, t.high, a.sinHigh, a.cosHigh)) return 1;
    if (!insideAperture(p, t.low, a.sinLow, a.cosLow)) return -1;
    return 0;
}

}  // namespace lumiva
