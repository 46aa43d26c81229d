#pragma once
// The source a ray set is checked against: the run parameters a run of it would take,
// the profiles of a User Defined one, and a line that describes it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"
#include "verification/light_target.h"
#include "verification/run_intensity.h"

namespace lumiva {

// One component of a source of several (lumiva-gen --source): its model as a run reads it, its
// angular tables as a one-component target's, and its intensity over its domain.
class TargetComponent {
public:
    explicit TargetComponent(const SourceComponent& component);
    TargetComponent(const TargetComponent&) = delete;
    TargetComponent& operator=(const TargetComponent&) = delete;

    const SourceComponent& component() const { return component_; }
    const RunParameters& parameters() const { return model_; }
    const RunIntensity& intensity() const { return intensity_; }
    // ∫ I dΩ over the component's domain, the profiles read smoothly: a run scales the
    // component's weights by it (also when it reads them the window's way), so that its
    // rays carry share × I / this in all.
    double domainFlux() const { return domainFlux_; }
    // The intensity at polar angle `theta` averaged over every azimuth, 0 outside the
    // domain, over the component's mean intensity on its domain.
    double meanOverAzimuth(double theta) const;
    // The spatial files of a User Defined emitter, read as a run reads them (else empty).
    const Distribution& spatialY() const { return spatialY_; }
    const Distribution& spatialX() const { return spatialX_; }

private:
    SourceComponent component_;
    RunParameters model_;  // the component's model read on its own (modelRun)
    Distribution angularY_, angularX_;
    RunIntensity intensity_;    // of the members above
    std::vector<double> ring_;  // meanOverAzimuth at kRingStep steps of θ from 0
    double domainFlux_ = 0;
    Distribution spatialY_, spatialX_;
};

// The intensity a check compares with: what one run writes, or the mixture of a source's
// components, Σ share_c · I_c / ∫ I_c dΩ, each on its own domain, the domain being their
// union. `equalFlux`: the set was drawn at equal flux, which reads User Defined profiles
// smoothly; else a weighted run's reading (the window's, for .ang profiles).
class TargetIntensity {
public:
    explicit TargetIntensity(const RunIntensity& one, bool equalFlux = false)
        : parts_{{&one, 1, equalFlux}} {}
    TargetIntensity(const std::vector<std::shared_ptr<const TargetComponent>>& components,
                    bool equalFlux);

    double at(double theta, double sinPhi, double cosPhi) const;
    // A one-run target whose rays carry profile values over: at() with the mean square of
    // a ray's flux there (RunIntensity::moments), which sets a bin's noise.
    bool carriesValues() const {
        return parts_.size() == 1 && !parts_.front().smooth &&
               parts_.front().intensity->windowReading();
    }
    RunIntensity::Moments moments(double theta, double sinPhi, double cosPhi) const {
        return parts_.front().intensity->moments(theta, sinPhi, cosPhi);
    }
    // Whether a ray in this direction carries a value of its direction alone (see
    // RunIntensity::determined): a ray of no flux is dark only there.
    bool determined(double theta, double sinPhi, double cosPhi) const;
    bool inDomain(double theta, double phi, double sinPhi, double cosPhi) const;

private:
    struct Part {
        const RunIntensity* intensity;
        double weight;
        bool smooth;  // the profiles read smoothly, whatever the run's own reading
        double at(double theta, double sinPhi, double cosPhi) const {
            return smooth ? intensity->smooth().at(theta, sinPhi, cosPhi)
                          : intensity->at(theta, sinPhi, cosPhi);
        }
    };
    std::vector<Part> parts_;
};

// The source a ray set should describe, with the profiles of a User Defined one.
struct CheckTarget {
    RunParameters parameters;
    Distribution angularY, angularX;
    std::string description;
    // The light the rays should carry; none: their spectrum is shown, not judged.
    std::optional<SpectralTarget> spectral;
    // A source of several components; empty: the source is `parameters` alone.
    std::vector<std::shared_ptr<const TargetComponent>> components;
    // The spatial files of a User Defined emitter (`parameters` alone), as a run reads them.
    Distribution spatialY, spatialX;
};

// The target of a run's parameters, their tables read (settings/source_tables.h): for
// User Defined its two angular tables, and for a User Defined emitter its two spatial tables.
CheckTarget targetOf(const RunParameters& parameters);

// The target of a source file's components (shares summing to 1): each component's
// intensity and, when they have spectra, the light, each component's colour carried by
// its own intensity over angle. `description` names the file.
CheckTarget targetOf(const std::vector<SourceComponent>& components,
                     const std::string& description);

}  // namespace lumiva
