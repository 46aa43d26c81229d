#include "verification/light_sums.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "verification/check_text.h"
#include "verification/statistical_tests.h"

namespace lumiva {

namespace {

using Covariance = std::array<std::array<double, 3>, 3>;
using Jacobian = std::array<std::array<double, 3>, 2>;
using Covariance2 = std::array<std::array<double, 2>, 2>;

Covariance covarianceOf(const ColourSums& s) {
    return {{{s.xx, s.xy, s.xz}, {s.xy, s.yy, s.yz}, {s.xz, s.yz, s.zz}}};
}

// J C Jᵀ: the covariance of two figures of the sums.
Covariance2 carried(const Jacobian& j, const Covariance& c) {
    Covariance2 out{};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) out[a][b] += j[a][k] * c[k][l] * j[b][l];
    return out;
}

Jacobian xyJacobian(const Tristimulus& t) {
    const double s = t.X + t.Y + t.Z;
    if (s == 0) return {};
    const double s2 = s * s;
    return {{{(s - t.X) / s2, -t.X / s2, -t.X / s2}, {-t.Y / s2, (s - t.Y) / s2, -t.Y / s2}}};
}

double distance(const Point2& p, const Point2& q) { return std::hypot(p.a - q.a, p.b - q.b); }

// The share-weighted centroid and largest bin of a spectrum in bins from `from`.
void peakAndCentroid(const std::vector<double>& bins, double from, double& peak, double& centroid) {
    double sum = 0, weighted = 0;
    std::size_t top = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        sum += bins[i];
        weighted += bins[i] * (from + static_cast<double>(i));
        if (bins[i] > bins[top]) top = i;
    }
    peak = from + static_cast<double>(top);
    centroid = sum > 0 ? weighted / sum : 0;
}

std::vector<double> relativeToLargest(std::vector<double> values) {
    const double top = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    if (top > 0)
        for (double& v : values) v /= top;
    return values;
}

FarFieldTest testOf(const char* name, const char* measure, const TestResult& t, std::string where) {
    FarFieldTest test{name,        measure,          t.bins, t.value,   t.limit,
                      t.deviation, std::move(where), false,  t.estimate};
    test.significant = t.bins >= 1 && std::isfinite(t.value) && t.value > t.limit;
    return test;
}

}  // namespace

ColourSums& ColourSums::operator+=(const ColourSums& o) {
    flux += o.flux;
    squares += o.squares;
    sum += o.sum;
    xx += o.xx;
    yy += o.yy;
    zz += o.zz;
    xy += o.xy;
    xz += o.xz;
    yz += o.yz;
    return *this;
}

void SpectralSums::allocate() {
    flux_.assign(static_cast<std::size_t>(kLongestWavelength - kShortestBin) + 1, 0.0);
    squares_.assign(flux_.size(), 0.0);
    map_.assign(static_cast<std::size_t>(kMapBins) * kMapBins, {});
}

const FineObserver& SpectralSums::observer() {
    static const FineObserver table;
    return table;
}

void SpectralSums::fill(CheckResult& r, const SpectralTarget* target, double falseAlarm) const {
    SpectralFigures f;
    ColourSums whole;
    for (const ColourSums& ring : rings_) whole += ring;

    // The bins from the first to the last that the rays or the target fill.
    std::size_t first = flux_.size(), last = 0;
    for (std::size_t i = 0; i < flux_.size(); ++i)
        if (flux_[i] != 0) first = std::min(first, i), last = std::max(last, i);
    const auto binOf = [](double nm) {
        return static_cast<std::size_t>(std::clamp(std::floor(nm - kShortestBin + 0.5), 0.0,
                                                   kLongestWavelength - kShortestBin));
    };
    if (target)
        for (const SpectralComponent& c : target->components) {
            first = std::min(first, binOf(c.spectrum.nanometres.front()));
            last = std::max(last, binOf(c.spectrum.nanometres.back()));
        }
    if (first > last) first = last = 0;
    f.from = kShortestBin + static_cast<double>(first);
    std::vector<double> measured(flux_.begin() + static_cast<std::ptrdiff_t>(first),
                                 flux_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    peakAndCentroid(measured, f.from, f.peak, f.centroid);
    double binned = 0;
    for (const double v : measured) binned += v;
    if (whole.flux != 0) f.centroid = weightedNm_ / whole.flux;

    const Tristimulus& t = whole.sum;
    const Point2 xy = xyOf(t);
    const Covariance2 xyNoise = carried(xyJacobian(t), covarianceOf(whole));
    f.x = xy.a;
    f.y = xy.b;
    f.sigmaX = std::sqrt(std::max(0.0, xyNoise[0][0]));
    f.sigmaY = std::sqrt(std::max(0.0, xyNoise[1][1]));
    f.cct = colourTemperatureOf(t);
    f.efficacy = whole.flux != 0 ? kMaximumLuminousEfficacy * t.Y / whole.flux : 0;

    // Shares of the flux per nm, over the target's largest share (the rays' own largest
    // without a target), so that both curves stand on one scale.
    std::vector<double> targetShares;
    if (target)
        for (std::size_t i = first; i <= last; ++i) {
            const double centre = kShortestBin + static_cast<double>(i);
            targetShares.push_back(targetShareBetween(*target, centre - 0.5, centre + 0.5));
        }
    double scale = targetShares.empty()
                       ? *std::max_element(measured.begin(), measured.end()) / binned
                       : *std::max_element(targetShares.begin(), targetShares.end());
    if (!(scale > 0) || !(binned > 0)) scale = binned = 1;
    for (std::size_t i = first; i <= last; ++i) {
        f.measured.push_back(flux_[i] / binned / scale);
        f.uncertainty.push_back(std::sqrt(squares_[i]) / binned / scale);
    }
    if (target) {
        f.targetName = target->description;
        const std::vector<double>& expected = targetShares;
        double peak = 0, centroid = 0;
        peakAndCentroid(expected, f.from, peak, centroid);
        f.targetPeak = peak;
        f.targetCentroid = centroid;
        f.target = relativeToLargest(expected);
        const Tristimulus targetWhole = ringColour(*target, 0, kPi);
        const Point2 txy = xyOf(targetWhole);
        f.targetX = txy.a;
        f.targetY = txy.b;
        f.targetCct = colourTemperatureOf(targetWhole);
        // Of one watt: the shares are taken relative to their sum.
        f.targetEfficacy = kMaximumLuminousEfficacy * targetWhole.Y;
        f.tests.push_back(spectrumTest(first, expected, falseAlarm));
    }
    fillRings(f, target, whole, falseAlarm);
    fillColourMap(f);
    r.spectral = std::move(f);
}

FarFieldTest SpectralSums::spectrumTest(std::size_t first, const std::vector<double>& expected,
                                        double falseAlarm) const {
    // As the far field's bins: shares of the flux over the compared bins, the variance of
    // each from the flux per ray it holds (a typical ray's where it holds few), judged
    // where the target expects kSpectralRays rays' worth or the rays put as many.
    double S = 0, allSquares = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        S += flux_[first + k];
        allSquares += squares_[first + k];
    }
    std::vector<ComparedBin> bins(expected.size());
    if (!(S > 0)) return testOf("spectrum", "RMS over the peak", {}, "");
    const double typicalRay = allSquares / S;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const double flux = flux_[first + k], squares = squares_[first + k];
        ComparedBin& b = bins[k];
        b.omega = 1;
        b.measured = flux / S;
        b.target = expected[k];
        // A bin's own flux per ray where it holds enough rays to tell it; else a typical
        // ray's: a bin of one faint ray would make its variance nothing.
        const bool sampled = squares > 0 && flux * flux >= kSpectralRays * squares;
        const double ownRay = sampled ? squares / flux : typicalRay;
        b.squares = b.target * S * ownRay / (S * S);
        b.measuredSquares = squares / (S * S);
        // Pearson's: each bin's own variance, the normalisation left to the degrees of
        // freedom; unlike the share's, it does not vanish where one bin holds all the flux
        // (a single wavelength).
        b.variance = b.squares;
        const bool enough = b.target * S >= kSpectralRays * ownRay;
        if (!enough && sampled) b.variance = std::max(b.variance, b.measuredSquares);
        b.judged = b.variance > 0 && (enough || sampled);
    }
    TestResult t = chiSquareTest(bins, falseAlarm);
    // The tolerance's measure, as the far-field map's: the RMS difference of the shares
    // over the bins where either reaches 5 % of the target's largest, the noise taken out,
    // over that largest share.
    const double targetPeak = *std::max_element(expected.begin(), expected.end());
    const TestResult rms = rmsDeviationTest(bins, targetPeak, 0);
    t.deviation = rms.value;
    t.estimate = rms.estimate;
    // One bin alone holds all the flux of both: no degree of freedom, nothing to judge.
    if (t.bins < 2) t.bins = 0;
    const double worst = t.worst < 0 ? 0 : kShortestBin + static_cast<double>(first) + t.worst;
    return testOf("spectrum", "RMS over the peak", t,
                  t.worst < 0 ? std::string() : "at " + figureText(worst) + " nm");
}

void SpectralSums::fillRings(SpectralFigures& f, const SpectralTarget* target,
                             const ColourSums& whole, double falseAlarm) const {
    const Point2 mean = uvPrimeOf(whole.sum);
    const Tristimulus targetWhole = target ? ringColour(*target, 0, kPi) : Tristimulus{};
    const Point2 targetMean = uvPrimeOf(targetWhole);
    double chi = 0, worstDifference = 0;
    int judged = 0, worst = -1;
    DeviationEstimate worstEstimate;
    for (int k = 0; k < kColourRings; ++k) {
        const ColourSums& s = rings_[static_cast<std::size_t>(k)];
        if (!(s.flux > 0)) continue;
        ColourRing ring;
        ring.from = k * kColourRingDegrees;
        ring.to = ring.from + kColourRingDegrees;
        ring.share = whole.flux != 0 ? s.flux / whole.flux : 0;
        ring.effectiveRays = s.squares > 0 ? s.flux * s.flux / s.squares : 0;
        const Point2 xy = xyOf(s.sum);
        const Covariance2 xyNoise = carried(xyJacobian(s.sum), covarianceOf(s));
        ring.x = xy.a;
        ring.y = xy.b;
        ring.sigmaX = std::sqrt(std::max(0.0, xyNoise[0][0]));
        ring.sigmaY = std::sqrt(std::max(0.0, xyNoise[1][1]));
        const Point2 uv = uvPrimeOf(s.sum);
        ring.shift = distance(uv, mean);
        const Covariance2 uvNoise = carried(uvPrimeJacobian(s.sum), covarianceOf(s));
        ring.sigmaShift = std::sqrt(std::max(0.0, uvNoise[0][0] + uvNoise[1][1]));
        if (target) {
            const Tristimulus t =
                ringColour(*target, ring.from / kDegreesPerRadian, ring.to / kDegreesPerRadian);
            if (t.X + t.Y + t.Z > 0) {
                const Point2 txy = xyOf(t), tuv = uvPrimeOf(t);
                ring.targetX = txy.a;
                ring.targetY = txy.b;
                ring.targetShift = distance(tuv, targetMean);
                // (u', v') measured − target in units of its covariance.
                const Covariance2& c = uvNoise;
                const double du = uv.a - tuv.a, dv = uv.b - tuv.b;
                const double det = c[0][0] * c[1][1] - c[0][1] * c[0][1];
                ring.difference =
                    std::sqrt(std::max(0.0, du * du + dv * dv - c[0][0] - c[1][1]));
                // Rays of one wavelength have one colour: no noise to judge a difference by
                // (their spectrum's test does).
                const double trace = c[0][0] + c[1][1];
                ring.judged = ring.effectiveRays >= kColourRays && det > 1e-9 * trace * trace;
                if (ring.judged) {
                    chi += (c[1][1] * du * du - 2 * c[0][1] * du * dv + c[0][0] * dv * dv) / det;
                    ++judged;
                    if (*ring.difference >= worstDifference) {
                        worstDifference = *ring.difference, worst = k;
                        // |d|² − trace C for a normal d of covariance C: its variance is
                        // 2 trace(C²) + 4 δᵀCδ, the second estimated by 4 (dᵀCd − trace(C²)).
                        const double cc =
                            c[0][0] * c[0][0] + 2 * c[0][1] * c[0][1] + c[1][1] * c[1][1];
                        const double dcd =
                            c[0][0] * du * du + 2 * c[0][1] * du * dv + c[1][1] * dv * dv;
                        worstEstimate = {true, du * du + dv * dv - trace, 2 * cc,
                                         std::max(0.0, 4 * (dcd - cc))};
                    }
                }
            }
        }
        f.rings.push_back(ring);
    }
    if (!target) return;
    // Two figures a ring: χ² with 2K degrees of freedom over K rings.
    TestResult t;
    t.bins = judged;
    if (judged > 0) {
        const double dof = 2.0 * judged;
        t.value = chi / dof;
        t.limit = chiSquareQuantile(dof, falseAlarm) / dof;
        t.deviation = worstDifference;
        t.estimate = worstEstimate;
    }
    f.tests.push_back(testOf("colour over angle", "largest du'v'", t,
                             worst < 0 ? std::string()
                                       : "at θ = " +
                                             figureText((worst + 0.5) * kColourRingDegrees) + "°"));
}

void SpectralSums::fillColourMap(SpectralFigures& f) const {
    // Out to the widest ray in whole tens of degrees, in bins that hold a few hundred rays
    // each on the whole: fewer, larger bins show the colour above its noise.
    const int reach = std::clamp(
        static_cast<int>(std::ceil(reach_ * kDegreesPerRadian / 10 - 1e-9)) * 10, 10, 180);
    const int fineAcross = static_cast<int>(2 * reach / kMapBinDegrees);
    const int firstFine = (kMapBins - fineAcross) / 2;
    const double wanted = std::clamp(std::sqrt(static_cast<double>(rays_) / 150), 8.0, 60.0);
    int merge = 1;
    while (merge < fineAcross && (fineAcross % merge != 0 || fineAcross / merge > wanted)) ++merge;
    ColourMap& m = f.colourMap;
    m.nx = m.ny = fineAcross / merge;
    m.xLow = m.yLow = -reach;
    m.xHigh = m.yHigh = reach;
    m.values.assign(static_cast<std::size_t>(m.nx) * m.ny, {});
    const double width = kMapBinDegrees * merge / kDegreesPerRadian;
    double top = 0;
    for (int iy = 0; iy < m.ny; ++iy)
        for (int ix = 0; ix < m.nx; ++ix) {
            Tristimulus sum;
            for (int j = 0; j < merge; ++j)
                for (int i = 0; i < merge; ++i)
                    sum += map_[static_cast<std::size_t>(firstFine + iy * merge + j) * kMapBins +
                                static_cast<std::size_t>(firstFine + ix * merge + i)];
            const double omega = binSolidAngle(m.xLow / kDegreesPerRadian + ix * width,
                                               m.yLow / kDegreesPerRadian + iy * width, width, width);
            Tristimulus& value = m.values[static_cast<std::size_t>(iy) * m.nx + ix];
            if (omega > 0) value = sum * (1 / omega);
            top = std::max(top, value.Y);
        }
    if (top > 0)
        for (Tristimulus& value : m.values) value = value * (1 / top);
}

}  // namespace lumiva
