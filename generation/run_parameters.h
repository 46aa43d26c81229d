#pragma once
// Everything a generation run needs, converted once from the run's entries (settings/):
// lengths in mm, angles in radians, the choices as enums, the files to read.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/angles.h"
#include "distributions/distribution_file.h"
#include "raysets/ray_format.h"

namespace lumiva {

struct SobolState;

struct Spectrum;
struct Tm25Header;
}  // namespace lumiva

namespace lumiva {

enum class Shape { Rectangular, Elliptical };
enum class AngularType { Lambertian, Uniform, UserDefined, Gaussian };
enum class Symmetry { Elliptical, Rectangular };
enum class NaLimits { Rectangle, Ellipse };

// How a weighted User Defined run reads its angular profiles between and beyond their
// angles.
enum class ProfileReading {
    // As the window writes and reads .ang files: the Y value cut to a whole number, the
    // X step within a segment cut to a whole number, and a direction outside a profile's
    // angles given the value of the ray before.
    Window,
    // As a photometric file states its profiles (lumiva-gen --angular-ies): straight lines
    // between the angles, uncut, and 0 outside them, as RelativeIntensity reads them.
    Linear,
};

// The start of every run's one Sobol seed variable.
inline constexpr std::int32_t kSobolRunStartSeed = 100;

// How the emitter spreads its flux over its area (generation/spatial_law.h), by the items
// of the window's spatial "Type", which takes no part in its runs.
enum class SpatialType { Uniform, Gaussian, UserDefined };

// The picker order of the distribution files.
enum DistributionSlot { kAngularY = 0, kAngularX = 1, kSpatialY = 2, kSpatialX = 3 };

// What a source part chooses rather than measures: the same in the run's entries and in
// its parameters, with the window's start values.
struct SourceChoices {
    Shape shape = Shape::Rectangular;
    AngularType angularType = AngularType::UserDefined;
    Symmetry symmetry = Symmetry::Rectangular;
    NaLimits naLimits = NaLimits::Ellipse;
    ProfileReading profileReading = ProfileReading::Window;
    // lumiva-gen, source files and Python only: the window's runs are Uniform.
    SpatialType spatialType = SpatialType::Uniform;

    bool operator==(const SourceChoices&) const = default;
};

// How a run draws and writes, whatever its source.
struct RunModes {
    bool spatialSmoothing = false;
    bool angularSmoothing = false;
    OutputFormat format = OutputFormat::Zemax;

    bool operator==(const RunModes&) const = default;
};

// Every choice of the window's entries.
struct RunChoices : SourceChoices, RunModes {
    bool operator==(const RunChoices&) const = default;
};

// What one emitting part of a source is: its emitter, its angular law with the tables it
// reads, and its spectrum. Nothing here says how many rays are drawn or where they go.
struct SourceModel : SourceChoices {
    double xSize = 0, ySize = 0;  // mm
    double ax = 0, ay = 0;        // aperture half-angles, radians
    double thetaMax = 0;          // largest polar angle drawn, radians
    double gx = 0, gy = 0;        // Gaussian widths, radians
    double sgx = 0, sgy = 0;      // Gaussian shape exponents
    double extent = 0;            // largest azimuth, radians
    // By DistributionSlot. A file that is not given is not read and counts 0; a given one
    // is read whatever the angular type, an empty path failing as any unopenable one.
    std::array<std::optional<std::string>, 4> distributionFiles;
    // The tables of those files, read once by the front end that named them (settings/
    // source_tables.h); the run and the check never open a file. None: no file in that slot.
    std::array<std::shared_ptr<const Distribution>, 4> distributions;
    // The spectrum, from which each ray's wavelength is drawn (generation/wavelengths.h);
    // none: the rays carry no wavelength.
    std::shared_ptr<const Spectrum> spectrum;
    // A Gaussian emittance's widths (spatialType), mm: exp(-2 (x/Gx)² - 2 (y/Gy)²).
    double spatialGx = 1, spatialGy = 1;
};

// One emitting part of a source of several (a die, a phosphor, a chip): its own emitter,
// angular distribution and spectrum, placed at an offset, carrying a share of the flux.
struct SourceComponent {
    std::string name;
    double share = 1;                 // of the source's flux, the shares summing to 1
    double xOffset = 0, yOffset = 0;  // mm, added to the emission points
    std::shared_ptr<const SourceModel> source;
};

// What a run is apart from its source: how many rays, from which seed, written where.
struct RunSettings : RunModes {
    // The run's count, which sets what each ray's values depend on it for (a uniform
    // source's weight, a total's share per ray).
    std::int64_t rayCount = 0;
    // The rays produced: `writtenRays` of the run's sequence from ray `firstRay` (from 0),
    // so that parts made apart join into the run's rays; 0 written: all from firstRay on.
    std::int64_t firstRay = 0;
    std::int64_t writtenRays = 0;
    std::string outputPath;
    // The configuration file the entries came from, which the ray set must not replace.
    std::optional<std::string> configurationFile;
    // Flush the ray set to the disk before it replaces the previous one.
    bool syncToDisk = false;
    // Every ray the same flux, the intensity shown by the density of the directions
    // instead (generation/equal_flux.h); lumiva-gen only, the window weighs its rays.
    bool equalFlux = false;
    // Pseudo-random points and directions from uniform doubles instead of the window's
    // grid of 100000 fractions, whose finest polar step leaves a cone around the axis
    // without a ray (docs/lumiva-gen.md); lumiva-gen only. Sobol draws are as they were.
    bool continuousDraws = false;
    std::uint32_t seed = 0;
    // A TM-25 ray set's text fields, date and creation method; none: left empty.
    std::shared_ptr<const Tm25Header> tm25;
    // The source's total flux: watts (--power) or lumens (--lumens), which the rays' fluxes
    // add up to, to sampling noise; none: relative fluxes, as the window writes them. With a
    // spectrum the rays carry watts either way. Each at most kLargestTotal, and so the
    // watts the lumens of a spectrum take.
    std::optional<double> power, lumens;
    // Every run starts its Sobol seed at 100; tests start near the end of the sequence.
    std::int32_t sobolStartSeed = kSobolRunStartSeed;
    // Where the first component's Sobol sequence stands: the window's, which it keeps for
    // its process (its first run draws from the program-start state, the later ones
    // restart the sequence). None: a state of the run's own from the program-start one, as
    // every run of lumiva-gen and of the Python module.
    SobolState* sobolState = nullptr;
};

// Everything a generation run needs: its source and its settings. A source of several
// components lists them; without components the source is this run's own model.
struct RunParameters : SourceModel, RunSettings {
    std::vector<SourceComponent> components;
};

// One part of a run: the run's settings with one component's model, as the samplers take
// it.
inline RunParameters partRun(const RunSettings& run, const SourceModel& source) {
    RunParameters part;
    static_cast<RunSettings&>(part) = run;
    static_cast<SourceModel&>(part) = source;
    return part;
}

// The components of a run's source: those it lists, or its own model as the one whole
// component (share 1, no offset), so that a run or a check of one emitter takes the path of
// several.
inline std::vector<SourceComponent> componentsOf(const RunParameters& p) {
    if (!p.components.empty()) return p.components;
    return {{"", 1, 0, 0, std::make_shared<const SourceModel>(p)}};
}

// The rays of the window's start entries: the count a component's model is read with
// outside a run (the check's target, a run's digest), where it scales only a Uniform
// intensity's constant.
inline constexpr std::int64_t kStartRayCount = 30000;

// A component's model read on its own, outside a run, in `format`.
inline RunParameters modelRun(const SourceModel& source,
                              OutputFormat format = OutputFormat::Zemax) {
    RunSettings run;
    run.rayCount = kStartRayCount;
    run.format = format;
    return partRun(run, source);
}

// The largest total flux, in watts or lumens: far within single precision (3.4e+38), so
// that a ray that carries many times the mean flux, and its lumens beside its watts
// (683 lm/W at most), still fit a binary ray set.
inline constexpr double kLargestTotal = 1e30;

// The table in `slot`; an empty one where no file is given.
inline const Distribution& distributionOf(const SourceModel& p, DistributionSlot slot) {
    static const Distribution kNone;
    return p.distributions[slot] ? *p.distributions[slot] : kNone;
}

// How many rays a run produces (RunParameters::writtenRays).
inline std::int64_t raysWritten(const RunParameters& p) {
    return p.writtenRays ? p.writtenRays : p.rayCount - p.firstRay;
}

// The type as the window names it: "Lambertian", "Uniform", "User Defined", "Gaussian".
inline const char* angularTypeName(AngularType type) {
    switch (type) {
        case AngularType::Lambertian:
            return "Lambertian";
        case AngularType::Uniform:
            return "Uniform";
        case AngularType::UserDefined:
            return "User Defined";
        case AngularType::Gaussian:
            return "Gaussian";
    }
    return "";
}

}  // namespace lumiva
