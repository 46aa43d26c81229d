#include "generation/ray_run.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/distribution_file.h"
#include "generation/equal_flux.h"
#include "generation/relative_intensity.h"
#include "generation/wavelengths.h"
#include "raysets/ray_set_file.h"
#include "raysets/ray_set_format.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"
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

// Read in picker order; a file that is not given counts 0.
std::array<Distribution, 4> readDistributionFiles(const RunParameters& p, char decimalSeparator) {
    std::array<Distribution, 4> tables;
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        if (p.distributionFiles[slot])
            tables[slot] = readDistributionFile(*p.distributionFiles[slot], decimalSeparator,
                                                kRunTableCapacity);
    return tables;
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

// What a binary header says of the run: its type and seed, so that it can be repeated,
// and the angles it drew the rays within.
SourceFacts sourceFactsOf(const RunParameters& p) {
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

double fluxShareOutsideAperture(const RunParameters& p, char decimalSeparator) {
    if (p.angularType != AngularType::UserDefined ||
        p.profileReading != ProfileReading::Linear || p.ax == 0 || p.ay == 0)
        return 0;
    RunParameters angular = p;
    angular.distributionFiles[kSpatialY].reset();
    angular.distributionFiles[kSpatialX].reset();
    const std::array<Distribution, 4> tables = readDistributionFiles(angular, decimalSeparator);
    return shareOutsideAperture(RelativeIntensity(p, tables[kAngularY], tables[kAngularX]));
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

// The parts of a run's source: its components, each a run of its own parameters with the
// run's count, seed and choices of output; or the run's own source alone.
struct RunParts {
    std::vector<RunParameters> parameters;
    std::vector<double> shares, xOffsets, yOffsets;
};

RunParts partsOf(const RunParameters& p) {
    RunParts parts;
    if (p.components.empty()) {
        parts.parameters.push_back(p);
        parts.shares.push_back(1);
        parts.xOffsets.push_back(0);
        parts.yOffsets.push_back(0);
        return parts;
    }
    double total = 0;
    for (const SourceComponent& c : p.components) total += c.share;
    for (const SourceComponent& c : p.components) {
        RunParameters part = *c.source;
        part.rayCount = p.rayCount;
        part.seed = p.seed;
        part.equalFlux = p.equalFlux;
        part.format = p.format;
        part.outputPath = p.outputPath;
        part.sobolStartSeed = p.sobolStartSeed;
        part.spatialSmoothing = p.spatialSmoothing;
        part.angularSmoothing = p.angularSmoothing;
        part.syncToDisk = p.syncToDisk;
        part.components.clear();
        parts.parameters.push_back(std::move(part));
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

}  // namespace

RunSummary generateRaySet(const RunParameters& p, char decimalSeparator,
                          const RunCallbacks& callbacks, const RunEngine& engine) {
    if (p.rayCount < 1) throw Failure("The number of rays must be at least 1");
    const RunParts parts = partsOf(p);
    const std::size_t count = parts.parameters.size();
    bool spectral = false, plain = false;
    for (const RunParameters& part : parts.parameters) {
        refuseToOverwriteInputs(part);
        (part.spectrum ? spectral : plain) = true;
    }
    if (spectral && plain)
        throw Failure("Some components of the source have a spectrum and some have none: give "
                      "every component a spectrum, or none");
    const RaySetFormatEntry& entry = formatEntry(p.format);
    if (spectral && !entry.wavelengthPerRay)
        throw Failure(std::string(entry.title) +
                      " holds no wavelength: a source with a spectrum is written as Zemax binary "
                      "(its spectral form) or TM-25");
    // Lumens without a spectrum are written as lumens; with one, the rays carry watts.
    const bool luminous = p.lumens && !spectral;
    const bool tm25 = p.format == RaysetFormat::Tm25;
    const RaySetFormat& format =
        spectral && tm25 && singleWavelength(parts) ? tm25SingleWavelengthFormat()
        : spectral                                  ? entry.writer(true)
        : luminous && tm25                          ? tm25Format(false, true)
                                                    : raySetFormat(p.format);
    std::optional<double> total;
    if (p.power) total = *p.power;
    if (p.lumens) {
        if (spectral) {
            const double efficacy = luminousEfficacyOf(parts);
            if (!(efficacy > 0))
                throw Failure("The source's spectrum has no visible light (V(λ) is 0 over all of "
                              "it): --lumens cannot be met; give --power in watts");
            total = *p.lumens / efficacy;
        } else {
            total = *p.lumens;
        }
    }
    RaySetFile file(p.outputPath, kFileBufferSize, {p.syncToDisk});
    file.checkRoom(
        static_cast<std::uint64_t>(static_cast<double>(p.rayCount) * format.typicalRecordBytes()));
    // A failure here removes only the temporary file: the target is as it was.
    std::vector<std::array<Distribution, 4>> tables;
    for (const RunParameters& part : parts.parameters)
        tables.push_back(readDistributionFiles(part, decimalSeparator));
    FluxTally tally;
    bool writing = false;
    try {
        // Before the header: a source that cannot be drawn with equal flux writes nothing,
        // even into a pipe. The same table gives a part's mean intensity over its domain,
        // which scales its weights to a total or to the other parts.
        const bool scaled = total.has_value() || count > 1;
        std::vector<std::unique_ptr<EqualFluxDirections>> means(count);
        for (std::size_t c = 0; c < count; ++c)
            if (p.equalFlux || scaled)
                means[c] = std::make_unique<EqualFluxDirections>(
                    RelativeIntensity(parts.parameters[c], tables[c][kAngularY], tables[c][kAngularX]));
        const double n = static_cast<double>(p.rayCount);
        // Per ray: the total over N, or a mean of 1 for parts without a total.
        const double perRay = total ? *total / n : 1;
        std::vector<SourcePart> sourceParts(count);
        for (std::size_t c = 0; c < count; ++c) {
            SourcePart& part = sourceParts[c];
            part.p = &parts.parameters[c];
            part.angularY = &tables[c][kAngularY];
            part.angularX = &tables[c][kAngularX];
            part.share = parts.shares[c];
            part.xOffset = parts.xOffsets[c];
            part.yOffset = parts.yOffsets[c];
            part.equalFlux = p.equalFlux ? means[c].get() : nullptr;
            part.fluxScale = scaled ? perRay / means[c]->flux() : 1;
            part.seed = partSeed(p.seed, c);
            part.ownSobol = c > 0;
            part.sobolShift = partSobolShift(p.seed, c);
        }
        const double equalFlux = !p.equalFlux ? 0 : scaled ? perRay : means[0]->flux();
        RaySetFacts facts;
        facts.rayCount = p.rayCount;
        facts.counts = {static_cast<std::int64_t>(tables[0][kSpatialX].count()),
                        static_cast<std::int64_t>(tables[0][kSpatialY].count()),
                        static_cast<std::int64_t>(tables[0][kAngularY].count())};
        facts.source = sourceFactsOf(p);
        if (luminous) facts.source.fluxType = kLumens;
        facts.tm25 = p.tm25;
        if (spectral) {
            for (std::size_t c = 0; c < count; ++c) {
                const RayWavelengths range(*parts.parameters[c].spectrum, partSeed(p.seed, c),
                                           parts.parameters[c].angularSmoothing);
                facts.wavelengthRange[0] = c == 0 ? range.shortest()
                                                  : std::min(facts.wavelengthRange[0], range.shortest());
                facts.wavelengthRange[1] = c == 0 ? range.longest()
                                                  : std::max(facts.wavelengthRange[1], range.longest());
            }
        }
        writing = true;
        file.write(format.header(facts));
        if (callbacks.writingStarted) callbacks.writingStarted();
        FileRaySink sink(file);
        tally = writeRays(p, sourceParts, equalFlux, format, sink, callbacks.progress, engine);
        facts.fluxSum = tally.sum;
        facts.luminousSum = tally.luminousSum;
        format.finish(file, facts);
        file.commit();
    } catch (const Failure& failure) {
        const bool replacedWhole = file.discard();
        // A device or a pipe holds what was written so far: nothing, before the header.
        const auto outcome = [&](const std::string& path) {
            return !replacedWhole && writing ? "; the ray set " + path + " is incomplete"
                   : file.replacesAFile()    ? "; " + path + " was left unchanged"
                                             : "; no ray set was written to " + path;
        };
        throw failure.followedBy(outcome(escaped(p.outputPath)), outcome(quotedPath(p.outputPath)));
    }
    return RunSummary{p.rayCount, file.bytesWritten(), tally};
}

}  // namespace lumiva
