#include "generation/ray_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "generation/angular_law.h"
#include "generation/equal_flux.h"
#include "generation/relative_intensity.h"
#include "generation/run_digest.h"
#include "generation/spatial_law.h"
#include "raysets/ray_set_file.h"
#include "raysets/ray_set_format.h"
#include "raysets/ray_set_writing.h"
#include "raysets/run_slice.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"
#include "spectra/cie1931.h"
#include "spectra/light_source_power.h"

namespace lumiva {

namespace {

// The file's own buffer only holds the header: blocks of encoded rays are larger and go
// straight from their block to the file.
constexpr std::size_t kFileBufferSize = 1 << 16;

class FileRaySink final : public RaySink {
public:
    explicit FileRaySink(RaySetFile& file) : file_(file) {}
    void write(const char* bytes, std::size_t size) override { file_.write(bytes, size); }

private:
    RaySetFile& file_;
};

// A named file the front end did not read would be drawn as no file at all.
void refuseUnreadTables(const SourceModel& p) {
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        if (p.distributionFiles[slot] && !p.distributions[slot])
            throw Failure("The distribution file " + quotedPath(*p.distributionFiles[slot]) +
                          " was not read before the run");
}

// A run must never write over the files it reads.
void refuseToOverwriteInputs(const RunParameters& p) {
    std::vector<std::string> inputs;
    for (const std::optional<std::string>& file : p.distributionFiles)
        if (file) inputs.push_back(*file);
    if (p.configurationFile) inputs.push_back(*p.configurationFile);
    for (const std::string& input : inputs)
        if (sameFile(p.outputPath, input))
            throw Failure("The ray set " + escaped(p.outputPath) + " is the same file as " +
                          escaped(input) + ", which the run reads")
                .inBatchWords("The ray set " + quotedPath(p.outputPath) + " is the same file as " +
                              quotedPath(input) + ", which the run reads");
}

// The part of its run a run writes, when it is not the whole.
std::optional<RunSlice> sliceOf(const RunParameters& p, std::span<const RunParameters> parts) {
    if (raysWritten(p) >= p.rayCount) return std::nullopt;
    return RunSlice{static_cast<std::uint64_t>(p.firstRay), static_cast<std::uint64_t>(p.rayCount),
                    runDigest(p, parts)};
}

// A TM-25 slice's data reference ends with its note, kept whole however long the rest.
std::shared_ptr<const Tm25Header> tm25HeaderOf(const RunParameters& p,
                                               const std::optional<RunSlice>& slice) {
    if (!p.tm25 || !slice) return p.tm25;
    auto header = std::make_shared<Tm25Header>(*p.tm25);
    const std::string note = sliceReferenceNote(*slice);
    std::string& reference = header->texts[kTm25DataReference];
    reference = cutText(reference, kTm25MostCharacters - note.size()) + note;
    return header;
}

// What a binary header says of the run: its type and seed, so that it can be repeated,
// and the angles it drew the rays within.
SourceFacts sourceFactsOf(const RunParameters& p, const std::optional<RunSlice>& slice) {
    SourceFacts source;
    std::string kind = angularTypeName(p.angularType);
    double thetaMax = p.thetaMax, extent = p.extent;
    if (!p.components.empty()) {
        kind = std::to_string(p.components.size()) + " components";
        thetaMax = extent = 0;
        for (const SourceComponent& c : p.components) {
            thetaMax = std::max(thetaMax, c.source->thetaMax);
            extent = std::max(extent, c.source->extent);
        }
    }
    source.description = "Lumiva LED ray set, " + kind + (p.equalFlux ? ", equal flux" : "") +
                         ", seed " + std::to_string(p.seed);
    if (slice) {
        source.description += sliceDescriptionNote(*slice);
        source.runDigest = slice->digest;
    }
    // The emitter's law after the type, where the header's 100 bytes hold it with the rest.
    const std::string start = "Lumiva LED ray set, " + kind;
    const std::string emitter = ", " + std::string(spatialLawOf(p.spatialType).title) + " emitter";
    if (p.components.empty() && p.spatialType != SpatialType::Uniform &&
        source.description.size() + emitter.size() <= 100)
        source.description.insert(start.size(), emitter);
    constexpr double kDegrees = 180 / kPi;
    source.inclination[1] = static_cast<float>(thetaMax * kDegrees);
    source.azimuth[1] = static_cast<float>(extent * kDegrees);
    return source;
}

}  // namespace

std::string fluxWarning(const RunSummary& summary) {
    const FluxTally& f = summary.flux;
    const std::string ofAll = " of the " + std::to_string(summary.rays) + " rays have ";
    std::string warning;
    const auto add = [&warning](const std::string& text) {
        warning += (warning.empty() ? "" : "; ") + text;
    };
    if (f.notFinite > 0)
        add(std::to_string(f.notFinite) + ofAll + "a flux that is not a finite number");
    if (f.negative > 0) add(std::to_string(f.negative) + ofAll + "a negative flux");
    if (f.zero == summary.rays) add("every ray has a flux of 0");
    // The cut to whole numbers stays (files are written and read so), but what it takes from
    // profiles in fractions of 1 or with values below 1 % should not pass unnoticed.
    if (f.uncutSum > 0 && (f.uncutSum - f.cutSum) >= 0.01 * f.uncutSum)
        add("the Y profile's values cut to whole numbers took " +
            shortText(std::round(1000 * (f.uncutSum - f.cutSum) / f.uncutSum) / 10) +
            " % of the flux (profile values in percent keep it, and so do equal-flux rays, "
            "lumiva-gen --equal-flux)");
    return warning;
}

double fluxShareOutsideAperture(const RunParameters& p) {
    if (p.angularType != AngularType::UserDefined || p.profileReading != ProfileReading::Linear ||
        p.ax == 0 || p.ay == 0)
        return 0;
    return shareOutsideAperture(
        RelativeIntensity(p, distributionOf(p, kAngularY), distributionOf(p, kAngularX)));
}

std::string outsideApertureWarning(const RunParameters& p, double share) {
    if (!(share >= kWarnedShareOutside)) return "";
    return shortText(std::round(1000 * share) / 10) +
           " % of the source's flux goes outside the directions the aperture limits allow (" +
           (p.naLimits == NaLimits::Ellipse ? "ellipse" : "rectangle") + ", NAx " +
           shortText(std::sin(p.ax)) + ", NAy " + shortText(std::sin(p.ay)) +
           "): no ray carries it";
}

namespace {

// The parts of a run's source: its components, each its model drawn with the run's
// settings; or the run's own model alone.
struct RunParts {
    std::vector<RunParameters> parameters;
    std::vector<double> shares, xOffsets, yOffsets;
};

RunParts partsOf(const RunParameters& p) {
    RunParts parts;
    const std::vector<SourceComponent> components = componentsOf(p);
    double total = 0;
    for (const SourceComponent& c : components) total += c.share;
    for (const SourceComponent& c : components) {
        parts.parameters.push_back(partRun(p, *c.source));
        parts.shares.push_back(c.share / total);
        parts.xOffsets.push_back(c.xOffset);
        parts.yOffsets.push_back(c.yOffset);
    }
    return parts;
}

// Whether every part's spectrum is the same single wavelength.
bool singleWavelength(const RunParts& parts) {
    for (const RunParameters& part : parts.parameters)
        if (!part.spectrum || !part.spectrum->single() ||
            part.spectrum->nanometres != parts.parameters[0].spectrum->nanometres)
            return false;
    return true;
}

// The luminous efficacy of the parts' light, lm/W: their spectra's, weighted by their
// shares; 0 when a part has no spectrum or no visible light.
double luminousEfficacyOf(const RunParts& parts) {
    double efficacy = 0;
    for (std::size_t c = 0; c < parts.parameters.size(); ++c) {
        if (!parts.parameters[c].spectrum) return 0;
        efficacy += parts.shares[c] * luminousEfficacy(*parts.parameters[c].spectrum);
    }
    return efficacy;
}

// What every run decides before it reads a table: its parts, whether they carry
// wavelengths, the format's writer and the source's total.
struct RunPlan {
    RunParts parts;
    bool spectral = false;
    bool luminous = false;  // lumens without a spectrum, written as lumens
    std::optional<double> total;
};

RunPlan planOf(const RunParameters& p) {
    if (p.rayCount < 1) throw Failure("The number of rays must be at least 1");
    if (p.firstRay < 0 || p.writtenRays < 0 || p.firstRay + raysWritten(p) > p.rayCount ||
        raysWritten(p) < 1)
        throw Failure("The rays asked for (" + std::to_string(raysWritten(p)) + " from ray " +
                      std::to_string(p.firstRay) + ") do not lie within the run's " +
                      std::to_string(p.rayCount));
    RunPlan plan;
    plan.parts = partsOf(p);
    bool plain = false;
    for (const RunParameters& part : plan.parts.parameters) {
        refuseToOverwriteInputs(part);
        (part.spectrum ? plan.spectral : plain) = true;
    }
    if (plan.spectral && plain)
        throw Failure(
            "Some components of the source have a spectrum and some have none: give "
            "every component a spectrum, or none");
    plan.luminous = p.lumens && !plan.spectral;
    if (p.power) plan.total = *p.power;
    if (p.lumens) {
        if (plan.spectral) {
            const double efficacy = luminousEfficacyOf(plan.parts);
            if (!(efficacy > 0))
                throw Failure(
                    "The source's spectrum has no visible light (V(λ) is 0 over all of "
                    "it): --lumens cannot be met; give --power in watts");
            plan.total = *p.lumens / efficacy;
            // Light all but invisible would take more watts than a ray set holds.
            if (!(*plan.total <= kLargestTotal))
                throw Failure("The source's spectrum has so little visible light (" +
                              shortText(efficacy) + " lm/W) that --lumens " + shortText(*p.lumens) +
                              " takes " + shortText(*plan.total) +
                              " W, more than the largest total (" + shortText(kLargestTotal) +
                              " W): ask for fewer lumens, or give --power in watts");
        } else {
            plan.total = *p.lumens;
        }
    }
    return plan;
}

// The writer of a run's rays in the format it names.
const RaySetFormat& fileFormatOf(const RunParameters& p, const RunPlan& plan) {
    const RaySetFormatEntry& entry = formatEntry(p.format);
    if (plan.spectral && !entry.wavelengthPerRay)
        throw Failure(std::string(entry.title) +
                      " holds no wavelength: a source with a spectrum is written as " +
                      wavelengthFormatsText(false));
    return entry.writer({.wavelengthPerRay = plan.spectral,
                         .luminous = plan.luminous,
                         .singleWavelength = plan.spectral && singleWavelength(plan.parts)});
}

// A run's parts as writeRays draws them, from its tables read, with what they own.
struct DrawnSource {
    std::vector<std::unique_ptr<EqualFluxDirections>> means;
    std::vector<SourcePart> parts;
    double equalFlux = 0;
    // Parts of a spatial law other than Uniform: their emittance, and at equal flux their
    // points.
    std::vector<std::unique_ptr<Emittance>> emittances;
    std::vector<std::unique_ptr<SpatialPoints>> spatialPoints;
};

// A part's emittance, and at equal flux its points, when its spatial law is not Uniform;
// its mean over the emitter (1 for Uniform), by which its rays' fluxes are scaled. Throws,
// before any ray, for an emittance that cannot be drawn at equal flux or, when `scaled`,
// whose rays could carry no share of the source's flux.
double preparedSpatialLaw(const RunParameters& p, bool scaled,
                          std::unique_ptr<Emittance>& emittance,
                          std::unique_ptr<SpatialPoints>& points) {
    if (p.spatialType == SpatialType::Uniform) return 1;
    emittance =
        std::make_unique<Emittance>(p, distributionOf(p, kSpatialY), distributionOf(p, kSpatialX));
    if (p.equalFlux) points = std::make_unique<SpatialPoints>(*emittance);
    const double mean = emittance->mean();
    if (scaled && !(std::isfinite(mean) && mean > 0))
        throw Failure("The " + std::string(emittance->law().title) +
                      " emittance is 0 all over the emitter, or not a finite number: its rays "
                      "cannot carry their share of the source's flux");
    return mean;
}

// Throws, before any ray, for a source that cannot be drawn with equal flux. The same table
// gives a part's mean intensity over its domain, which scales its weights to a total or to
// the other parts.
DrawnSource drawnSourceOf(const RunParameters& p, const RunPlan& plan) {
    const std::size_t count = plan.parts.parameters.size();
    DrawnSource drawn;
    const bool scaled = plan.total.has_value() || count > 1;
    drawn.means.resize(count);
    for (std::size_t c = 0; c < count; ++c)
        if (p.equalFlux || scaled)
            drawn.means[c] = std::make_unique<EqualFluxDirections>(RelativeIntensity(
                plan.parts.parameters[c], distributionOf(plan.parts.parameters[c], kAngularY),
                distributionOf(plan.parts.parameters[c], kAngularX)));
    const double n = static_cast<double>(p.rayCount);
    // Per ray: the total over N, or a mean of 1 for parts without a total.
    const double perRay = plan.total ? *plan.total / n : 1;
    drawn.parts.resize(count);
    drawn.emittances.resize(count);
    drawn.spatialPoints.resize(count);
    std::vector<double> meanEmittance(count);
    for (std::size_t c = 0; c < count; ++c)
        meanEmittance[c] = preparedSpatialLaw(plan.parts.parameters[c], scaled, drawn.emittances[c],
                                              drawn.spatialPoints[c]);
    for (std::size_t c = 0; c < count; ++c) {
        SourcePart& part = drawn.parts[c];
        part.p = &plan.parts.parameters[c];
        part.angularY = &distributionOf(plan.parts.parameters[c], kAngularY);
        part.angularX = &distributionOf(plan.parts.parameters[c], kAngularX);
        part.share = plan.parts.shares[c];
        part.xOffset = plan.parts.xOffsets[c];
        part.yOffset = plan.parts.yOffsets[c];
        part.equalFlux = p.equalFlux ? drawn.means[c].get() : nullptr;
        part.fluxScale = scaled ? perRay / drawn.means[c]->flux() : 1;
        part.seed = partSeed(p.seed, c);
        part.ownSobol = c > 0;
        part.sobolShift = partSobolShift(p.seed, c);
        part.emittance = drawn.emittances[c].get();
        part.spatialPoints = drawn.spatialPoints[c].get();
        // A weighted part's rays carry its mean emittance on average.
        if (scaled && part.emittance) part.fluxScale /= meanEmittance[c];
    }
    drawn.equalFlux = !p.equalFlux ? 0 : scaled ? perRay : drawn.means[0]->flux();
    // Unscaled, an equal-flux ray carries what a weighted ray of the part does on average.
    if (p.equalFlux && !scaled && drawn.emittances[0]) drawn.equalFlux *= meanEmittance[0];
    return drawn;
}

// Refuses, before any ray, a run whose rays could carry a flux (or, beside watts, lumens)
// beyond single precision's largest, where a binary format or TM-25 would hold it as
// infinite. Only a User Defined run's profile values can take it there (a total is at most
// kLargestTotal). A text format writes any double, and a flux that is not one as INF or
// NAN, which the run then warns of (fluxWarning).
void refuseFluxesBeyondTheFormat(const RunParameters& p, const RunPlan& plan,
                                 const DrawnSource& drawn, const RaySetFormat& format) {
    if (!formatEntry(p.format).singlePrecision) return;
    // The smallest magnitude that rounds to infinity in single precision.
    constexpr double kBeyondSinglePrecision = 0x1.ffffffp127;
    for (std::size_t c = 0; c < drawn.parts.size(); ++c) {
        const RunParameters& part = plan.parts.parameters[c];
        double flux =
            p.equalFlux
                ? drawn.equalFlux
                : angularLawOf(part).largestWeight(angularFormOf(
                      part, distributionOf(part, kAngularY), distributionOf(part, kAngularX))) *
                      drawn.parts[c].fluxScale;
        if (!p.equalFlux && drawn.parts[c].emittance) flux *= drawn.parts[c].emittance->largest();
        const double lumens = format.takesLumens() ? flux * kMaximumLuminousEfficacy : 0;
        if (flux < kBeyondSinglePrecision && lumens < kBeyondSinglePrecision) continue;
        // What gives it, in the window's words and in the batch tools'.
        std::string cause = "The source", quotedCause = cause;
        if (part.angularType == AngularType::UserDefined) {
            cause = quotedCause = "The values of the angular profiles";
            for (const DistributionSlot slot : {kAngularY, kAngularX}) {
                if (!part.distributionFiles[slot]) continue;
                const char* joint = slot == kAngularY ? " " : " and ";
                cause += joint + escaped(*part.distributionFiles[slot]);
                quotedCause += joint + quotedPath(*part.distributionFiles[slot]);
            }
        }
        const std::string beyond =
            " could give a ray " +
            (flux < kBeyondSinglePrecision
                 ? shortText(lumens) + " lm beside its " + shortText(flux) + " W"
                 : "a flux of " + shortText(flux)) +
            ", beyond the range of " + formatEntry(p.format).title +
            "'s single-precision numbers (3.4e+38)";
        throw Failure(cause + beyond).inBatchWords(quotedCause + beyond);
    }
}

void refuseUnreadTables(const RunPlan& plan) {
    for (const RunParameters& part : plan.parts.parameters) refuseUnreadTables(part);
}

// The rays as float64 records in memory: x y z L M N flux, and the wavelength in nm.
class DoubleRecordFormat final : public RaySetFormat {
public:
    explicit DoubleRecordFormat(bool wavelength) : fields_(wavelength ? 8 : 7) {}
    std::string header(const RaySetFacts&) const override { return {}; }
    std::size_t maxRecordBytes() const override { return fields_ * sizeof(double); }
    double typicalRecordBytes() const override { return static_cast<double>(maxRecordBytes()); }
    std::size_t encode(std::span<const RayRecord> rays, char* out) const override {
        double* values = reinterpret_cast<double*>(out);
        for (const RayRecord& ray : rays) {
            std::memcpy(values, ray.fields, sizeof ray.fields);
            if (fields_ == 8) values[7] = ray.wavelength * 1000;  // as TM-25 writes nm
            values += fields_;
        }
        return rays.size() * maxRecordBytes();
    }

private:
    std::size_t fields_;
};

class MemoryRaySink final : public RaySink {
public:
    explicit MemoryRaySink(double* out) : out_(reinterpret_cast<char*>(out)) {}
    void write(const char* bytes, std::size_t size) override {
        std::memcpy(out_, bytes, size);
        out_ += size;
    }

private:
    char* out_;
};

}  // namespace

bool producesWavelengths(const RunParameters& p) { return planOf(p).spectral; }

FluxTally drawRays(const RunParameters& p, double* out,
                   const std::function<void(int permille)>& progress, const RunEngine& engine) {
    const RunPlan plan = planOf(p);
    refuseUnreadTables(plan);
    const DrawnSource drawn = drawnSourceOf(p, plan);
    const DoubleRecordFormat format(plan.spectral);
    MemoryRaySink sink(out);
    return writeRays(p, drawn.parts, drawn.equalFlux, format, sink, progress, engine);
}

RunSummary generateRaySet(const RunParameters& p, const RunCallbacks& callbacks,
                          const RunEngine& engine) {
    RunPlan plan = planOf(p);
    const RaySetFormat& format = fileFormatOf(p, plan);
    const std::int64_t written = raysWritten(p);
    RaySetFile file(p.outputPath, kFileBufferSize, {p.syncToDisk});
    file.checkRoom(
        static_cast<std::uint64_t>(static_cast<double>(written) * format.typicalRecordBytes()));
    // A failure from here to the header removes only the temporary file. The parts hold
    // every table the run draws from.
    if (callbacks.readTables)
        for (SourceModel& part : plan.parts.parameters) callbacks.readTables(part);
    const std::size_t count = plan.parts.parameters.size();
    refuseUnreadTables(plan);
    const RunParameters& first = plan.parts.parameters[0];
    FluxTally tally;
    writeRaySet(file, [&](RaySetWriting& writing) {
        // Before the header: a source that cannot be drawn with equal flux writes nothing,
        // even into a pipe.
        const DrawnSource drawn = drawnSourceOf(p, plan);
        refuseFluxesBeyondTheFormat(p, plan, drawn, format);
        RaySetFacts facts;
        facts.rayCount = written;
        facts.counts = {static_cast<std::int64_t>(distributionOf(first, kSpatialX).count()),
                        static_cast<std::int64_t>(distributionOf(first, kSpatialY).count()),
                        static_cast<std::int64_t>(distributionOf(first, kAngularY).count())};
        const std::optional<RunSlice> slice = sliceOf(p, plan.parts.parameters);
        facts.source = sourceFactsOf(p, slice);
        if (plan.luminous) facts.source.fluxType = kLumens;
        facts.tm25 = tm25HeaderOf(p, slice);
        if (plan.spectral) {
            for (std::size_t c = 0; c < count; ++c) {
                // Every ray's wavelength lies in its spectrum's table, in micrometres.
                const std::vector<double>& nm = plan.parts.parameters[c].spectrum->nanometres;
                const double shortest = nm.front() / 1000, longest = nm.back() / 1000;
                facts.wavelengthRange[0] =
                    c == 0 ? shortest : std::min(facts.wavelengthRange[0], shortest);
                facts.wavelengthRange[1] =
                    c == 0 ? longest : std::max(facts.wavelengthRange[1], longest);
            }
        }
        writing.header(format.header(facts));
        if (callbacks.writingStarted) callbacks.writingStarted();
        FileRaySink sink(file);
        tally =
            writeRays(p, drawn.parts, drawn.equalFlux, format, sink, callbacks.progress, engine);
        facts.fluxSum = tally.sum;
        facts.luminousSum = tally.luminousSum;
        writing.finish(format, facts);
    });
    return RunSummary{written, file.bytesWritten(), tally};
}

}  // namespace lumiva
