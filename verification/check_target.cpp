#include "verification/check_target.h"

#include <algorithm>
#include <cmath>

#include "base/failure.h"
#include "generation/angular_law.h"
#include "verification/check_bins.h"
#include "verification/check_text.h"

namespace lumiva {

namespace {

std::string describe(const RunParameters& p) {
    std::string text = angularLawOf(p).title;
    if (p.angularType == AngularType::Gaussian)
        text += " " + figureText(p.gx * kDegreesPerRadian) + "° × " +
                figureText(p.gy * kDegreesPerRadian) + "°";
    if (p.angularType == AngularType::UserDefined)
        text += p.symmetry == Symmetry::Elliptical ? " (elliptical symmetry)"
                                                   : " (rectangular symmetry)";
    text += ", apertures " + figureText(std::sin(p.ax)) + " × " + figureText(std::sin(p.ay)) +
            " (" + (p.naLimits == NaLimits::Ellipse ? "ellipse" : "rectangle") + ")";
    text += ", extent " + figureText(p.extent * kDegreesPerRadian) + "°";
    text += std::string(", ") + (p.shape == Shape::Elliptical ? "elliptical" : "rectangular") +
            " emitter " + figureText(p.xSize) + " × " + figureText(p.ySize) + " mm";
    if (p.spatialType == SpatialType::Gaussian)
        text += ", Gaussian emittance " + figureText(p.spatialGx) + " × " +
                figureText(p.spatialGy) + " mm";
    if (p.spatialType == SpatialType::UserDefined) text += ", User Defined emittance";
    return text;
}

// The angular table in `slot` of a User Defined source, as a run reads it; none for the
// other types.
Distribution angularTable(const SourceModel& p, DistributionSlot slot) {
    if (!angularLawOf(p).readsProfiles) return {};
    if (!p.distributions[kAngularY] || !p.distributions[kAngularX])
        throw Failure("a User Defined target needs both angular files");
    return *p.distributions[slot];
}

// The spatial table in `slot` of a User Defined emitter, as a run reads it; none for the
// other laws.
Distribution spatialTable(const SourceModel& p, DistributionSlot slot) {
    if (p.spatialType != SpatialType::UserDefined) return {};
    if (!p.distributions[kSpatialY] || !p.distributions[kSpatialX])
        throw Failure("a User Defined emitter needs both spatial files");
    return *p.distributions[slot];
}

// Steps of the tables of a component's intensity over polar angle: fine enough that the
// edge of an aperture moves by less than a bin of the colour over angle.
constexpr double kRingStep = kPi / 3600;
constexpr int kAzimuths = 720;

// The parameters that hold every component's domain and emitter: the largest apertures,
// polar angle and extent; an emitter centred at 0 that holds each one at its offset.
RunParameters envelopeOf(const std::vector<SourceComponent>& components) {
    RunParameters p = modelRun(*components.front().source);
    p.shape = Shape::Rectangular;
    p.xSize = p.ySize = 0;
    for (const SourceComponent& c : components) {
        const SourceModel& q = *c.source;
        p.ax = std::max(p.ax, q.ax);
        p.ay = std::max(p.ay, q.ay);
        p.thetaMax = std::max(p.thetaMax, q.thetaMax);
        p.extent = std::max(p.extent, q.extent);
        if (q.naLimits != p.naLimits) p.naLimits = NaLimits::Rectangle;
        p.xSize = std::max(p.xSize, 2 * (std::fabs(c.xOffset) + q.xSize / 2));
        p.ySize = std::max(p.ySize, 2 * (std::fabs(c.yOffset) + q.ySize / 2));
    }
    p.components = components;
    return p;
}

}  // namespace

TargetComponent::TargetComponent(const SourceComponent& component)
    : component_(component),
      model_(modelRun(*component.source)),
      angularY_(angularTable(model_, kAngularY)),
      angularX_(angularTable(model_, kAngularX)),
      intensity_(model_, angularY_, angularX_),
      spatialY_(spatialTable(model_, kSpatialY)),
      spatialX_(spatialTable(model_, kSpatialX)) {
    // The azimuthal mean at each step of θ, midpoints in φ, of what the run writes (its
    // colour follows its rays); the domain's flux, the profiles read smoothly as the run
    // scales by them, and its solid angle from the same table.
    const int steps = static_cast<int>(std::lround(kPi / kRingStep));
    ring_.assign(static_cast<std::size_t>(steps) + 1, 0);
    std::vector<double> covered(ring_.size(), 0), smoothRing(ring_.size(), 0);
    for (int k = 0; k <= steps; ++k) {
        const double theta = k * kRingStep;
        double sum = 0, smoothSum = 0, inside = 0;
        for (int j = 0; j < kAzimuths; ++j) {
            const double phi = (j + 0.5) * 2 * kPi / kAzimuths;
            const double s = std::sin(phi), c = std::cos(phi);
            if (!intensity_.inDomain(theta, phi, s, c)) continue;
            sum += intensity_.at(theta, s, c);
            smoothSum += intensity_.smooth().at(theta, s, c);
            ++inside;
        }
        ring_[static_cast<std::size_t>(k)] = sum / kAzimuths;
        smoothRing[static_cast<std::size_t>(k)] = smoothSum / kAzimuths;
        covered[static_cast<std::size_t>(k)] = inside / kAzimuths;
    }
    double solidAngle = 0, runFlux = 0;
    for (int k = 0; k < steps; ++k) {
        // The trapezoid on each step: the table's straight lines, as meanOverAzimuth reads it.
        const double a = k * kRingStep, b = a + kRingStep;
        const auto i = static_cast<std::size_t>(k);
        const double ring = 2 * kPi * (std::cos(a) - std::cos(b));
        domainFlux_ += (smoothRing[i] + smoothRing[i + 1]) / 2 * ring;
        runFlux += (ring_[i] + ring_[i + 1]) / 2 * ring;
        solidAngle += (covered[i] + covered[i + 1]) / 2 * ring;
    }
    const double mean = solidAngle > 0 ? runFlux / solidAngle : 0;
    for (double& value : ring_) value = mean > 0 ? value / mean : 0;
}

double TargetComponent::meanOverAzimuth(double theta) const {
    const double at = std::clamp(theta, 0.0, kPi) / kRingStep;
    const auto k = std::min(static_cast<std::size_t>(at), ring_.size() - 2);
    const double f = at - static_cast<double>(k);
    return ring_[k] + (ring_[k + 1] - ring_[k]) * f;
}

TargetIntensity::TargetIntensity(
    const std::vector<std::shared_ptr<const TargetComponent>>& components, bool equalFlux) {
    double shares = 0;
    for (const auto& c : components) shares += c->component().share;
    for (const auto& c : components)
        parts_.push_back({&c->intensity(),
                          c->domainFlux() > 0 ? c->component().share / shares / c->domainFlux() : 0,
                          equalFlux});
}

// One part is the run's own intensity, unweighted: a one-component target reads as before.
double TargetIntensity::at(double theta, double sinPhi, double cosPhi) const {
    if (parts_.size() == 1) return parts_.front().at(theta, sinPhi, cosPhi);
    const double phi = azimuthOf(sinPhi, cosPhi);
    double sum = 0;
    for (const Part& part : parts_)
        if (part.intensity->inDomain(theta, phi, sinPhi, cosPhi))
            sum += part.weight * part.at(theta, sinPhi, cosPhi);
    return sum;
}

bool TargetIntensity::determined(double theta, double sinPhi, double cosPhi) const {
    const bool one = parts_.size() == 1;
    const double phi = one ? 0 : azimuthOf(sinPhi, cosPhi);
    for (const Part& part : parts_) {
        if (part.smooth || (!one && !part.intensity->inDomain(theta, phi, sinPhi, cosPhi)))
            continue;
        if (!part.intensity->determined(theta, sinPhi, cosPhi)) return false;
    }
    return true;
}

bool TargetIntensity::inDomain(double theta, double phi, double sinPhi, double cosPhi) const {
    for (const Part& part : parts_)
        if (part.intensity->inDomain(theta, phi, sinPhi, cosPhi)) return true;
    return false;
}

CheckTarget targetOf(const RunParameters& parameters) {
    CheckTarget target;
    target.parameters = parameters;
    target.angularY = angularTable(target.parameters, kAngularY);
    target.angularX = angularTable(target.parameters, kAngularX);
    target.spatialY = spatialTable(target.parameters, kSpatialY);
    target.spatialX = spatialTable(target.parameters, kSpatialX);
    target.description = describe(target.parameters);
    return target;
}

CheckTarget targetOf(const std::vector<SourceComponent>& components,
                     const std::string& description) {
    if (components.empty()) throw Failure("a source file without components is no target");
    CheckTarget target;
    target.parameters = envelopeOf(components);
    SpectralTarget light;
    light.description =
        std::to_string(components.size()) + " component" + (components.size() == 1 ? "" : "s");
    target.description = description + ": " + light.description;
    for (const SourceComponent& c : components) {
        auto part = std::make_shared<const TargetComponent>(c);
        target.description += std::string(target.components.empty() ? " (" : ", ") + c.name + " " +
                              figureText(c.share);
        if (c.source->spectrum)
            light.components.push_back({*c.source->spectrum, c.share, [part](double theta) {
                                            return part->meanOverAzimuth(theta);
                                        }});
        target.components.push_back(std::move(part));
    }
    target.description += ")";
    if (!light.components.empty()) target.spectral = std::move(light);
    return target;
}

}  // namespace lumiva
