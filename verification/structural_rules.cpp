#include "verification/structural_rules.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "raysets/tm25.h"

namespace lumiva {

namespace {

// Text ray sets hold seven significant digits: a value is within 5e-7 of itself, relative.
// Limits are widened by twice that, so that a point on the rim, rounded outward, is inside.
constexpr double kTextPrecision = 1e-6;
constexpr double kLimitSlack = 1 + kTextPrecision;

}  // namespace

StructuralRules::Limits::Limits(const SourceModel& p, double xOffset, double yOffset)
    : xOffset(xOffset), yOffset(yOffset) {
    const double a = p.xSize / 2 * kLimitSlack, b = p.ySize / 2 * kLimitSlack;
    halfX = a;
    halfY = b;
    ellipse = p.shape != Shape::Rectangular && a != 0 && b != 0;
    // Products with the reciprocals: a ray exactly on a widened rim may fall either way,
    // which the slack leaves far from any drawn point.
    inverseX = ellipse ? 1 / a : 0;
    inverseY = ellipse ? 1 / b : 0;
    apertureX = p.ax * kLimitSlack + kTextPrecision * 1e-3;
    apertureY = p.ay * kLimitSlack + kTextPrecision * 1e-3;
    apertureEllipse = p.naLimits == NaLimits::Ellipse;
    inverseApertureX = 1 / apertureX;
    inverseApertureY = 1 / apertureY;
}

bool StructuralRules::Limits::onEmitter(double x, double y) const {
    x -= xOffset;
    y -= yOffset;
    if (!ellipse) return std::fabs(x) <= halfX && std::fabs(y) <= halfY;
    const double u = x * inverseX, v = y * inverseY;
    return u * u + v * v <= 1;
}

bool StructuralRules::Limits::withinAperture(const Angles& a) const {
    if (!apertureEllipse) return std::fabs(a.tx) <= apertureX && std::fabs(a.ty) <= apertureY;
    const double u = a.tx * inverseApertureX, v = a.ty * inverseApertureY;
    return u * u + v * v <= 1;
}

// A source of several components: a point on any one's emitter at its offset, a direction
// inside any one's aperture limits.
bool StructuralRules::insideEmitter(double x, double y) const {
    for (const Limits& l : limits_)
        if (l.onEmitter(x, y)) return true;
    return false;
}

bool StructuralRules::insideAperture(const Angles& a) const {
    for (const Limits& l : limits_)
        if (l.withinAperture(a)) return true;
    return false;
}

void RuleCount::add(std::uint64_t ray, double w) {
    if (offending++ == 0) first = ray;
    flux += std::fabs(w);
}

StructuralRules::StructuralRules(const RaySetInfo& info) {
    if (!info.tm25 || !info.wavelengthPerRay) return;
    wavelengths_ = true;
    // A header's range is checked when it states one; the rays' is gathered anyway.
    const double low = info.tm25->minWavelength, high = info.tm25->maxWavelength;
    // 0 stands for "not stated" in files of some writers, as NaN does.
    if (low > 0 && high >= low) {
        stated_[0] = low;
        stated_[1] = high;
    }
}

void StructuralRules::judgeAgainst(const RunParameters& p, const TargetIntensity& intensity,
                                   double shinesFrom, bool emitter) {
    target_ = &p;
    intensity_ = &intensity;
    shinesFrom_ = shinesFrom;
    emitter_ = emitter;
    limits_.clear();
    for (const SourceComponent& c : componentsOf(p))
        limits_.emplace_back(*c.source, c.xOffset, c.yOffset);
}

void StructuralRules::add(std::uint64_t ray, double L, double M, double N, double w,
                          double wavelength) {
    if (w < 0) negative_.add(ray, w);
    const double norm = std::sqrt(L * L + M * M + N * N);
    if (!(std::fabs(norm - 1) <= kTextPrecision)) unit_.add(ray, w);
    if (wavelengths_) {
        const double nm = wavelength * 1000;
        range_[0] = std::min(range_[0], nm);
        range_[1] = std::max(range_[1], nm);
        // Half a nanometre of slack for a range written with fewer digits.
        if (!(nm > 0) || nm < stated_[0] - 0.5 || nm > stated_[1] + 0.5) spectral_.add(ray, w);
    }
}

void StructuralRules::addAgainstTarget(std::uint64_t ray, double x, double y, double z, double L,
                                       double M, const Angles& a, double w) {
    const RunParameters& p = *target_;
    if (emitter_) {
        if (std::fabs(z) > kTextPrecision) zero_.add(ray, w);
        if (!insideEmitter(x, y)) outsideEmitter_.add(ray, w);
    }
    if (!insideAperture(a)) aperture_.add(ray, w);
    // A ray of no flux, or a negative one, where the target shines: the target is evaluated
    // for such rays alone, which are rare in a sound ray set. Where a run carries a value
    // over from the rays before, that value may be 0 where its mean is not: no ray is
    // dark there.
    if (!(w > 0) && shinesFrom_ > 0 && a.theta < kPi &&
        intensity_->at(a.theta, a.sinPhi, a.cosPhi) >= shinesFrom_ &&
        intensity_->determined(a.theta, a.sinPhi, a.cosPhi)) {
        dark_.add(ray, 1);
        if (w < 0) ++darkNegative_;
    }
    // The azimuth costs an arc tangent, which a full extent does not need.
    const double phi = p.extent < kTwoPi ? azimuthOf(L, M) : 0;
    if (phi > p.extent) {
        const double beyond = std::min(phi - p.extent, kTwoPi - phi);
        if (beyond > 2 * kTextPrecision && a.theta > kTextPrecision) extent_.add(ray, w);
    }
}

void StructuralRules::fill(CheckResult& r, double absoluteFlux, std::uint64_t rays) const {
    const auto finding = [&](const std::string& rule, const RuleCount& count, bool byFlux) {
        StructuralFinding f;
        f.rule = rule;
        f.offending = count.offending;
        f.firstRay = count.first;
        f.offendingFluxShare = absoluteFlux > 0 ? count.flux / absoluteFlux : 0;
        f.judged = true;
        f.byFlux = byFlux;
        if (byFlux)
            f.failed = f.offendingFluxShare > kMostFluxOutside ||
                       (absoluteFlux == 0 && count.offending > 0);
        else
            f.failed = count.offending > 0;
        r.structure.push_back(f);
    };
    // The reader has already refused a file whose count or fields are wrong.
    finding("header count = records", {}, false);
    finding("seven finite fields", {}, false);
    finding("|(L, M, N)| = 1", unit_, false);
    // No source emits a negative flux, and an optical program would take it from the
    // flux of the other rays: any one fails, with a target or without.
    finding("flux >= 0", negative_, false);
    if (wavelengths_) finding("wavelength > 0 and within the header's range", spectral_, false);
    if (target_) {
        if (emitter_) {
            finding("z = 0", zero_, true);
            finding("points inside the emitter", outsideEmitter_, true);
        }
        finding("directions inside the aperture limits", aperture_, true);
        finding("directions inside the angular extent", extent_, true);
        StructuralFinding dark;
        dark.rule = "flux > 0 where the target shines";
        dark.offending = dark_.offending;
        dark.firstRay = dark_.first;
        dark.failed = static_cast<double>(dark_.offending) >
                      kMostDarkRays * static_cast<double>(std::max<std::uint64_t>(rays, 1));
        // A negative flux fails "flux >= 0" too; this line says it was seen here as well.
        if (darkNegative_ > 0) {
            const std::uint64_t zero = dark_.offending - darkNegative_;
            dark.kinds = std::to_string(darkNegative_) + " negative" +
                         (zero > 0 ? ", " + std::to_string(zero) + " zero" : "");
        }
        r.structure.push_back(dark);
    }
    r.structureSound = std::none_of(r.structure.begin(), r.structure.end(),
                                    [](const StructuralFinding& f) { return f.failed; });
}

std::optional<std::pair<double, double>> StructuralRules::wavelengthRange() const {
    if (!wavelengths_ || range_[0] > range_[1]) return std::nullopt;
    return std::make_pair(range_[0], range_[1]);
}

}  // namespace lumiva
