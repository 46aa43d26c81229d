#include "generation/ray_run.h"

#include <array>
#include <cmath>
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
    source.description = std::string("Lumiva LED ray set, ") + angularTypeName(p.angularType) +
                         (p.equalFlux ? ", equal flux" : "") + ", seed " + std::to_string(p.seed);
    constexpr double kDegrees = 180 / kPi;
    source.inclination[1] = static_cast<float>(p.thetaMax * kDegrees);
    source.azimuth[1] = static_cast<float>(p.extent * kDegrees);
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

RunSummary generateRaySet(const RunParameters& p, char decimalSeparator,
                          const RunCallbacks& callbacks, const RunEngine& engine) {
    if (p.rayCount < 1) throw Failure("The number of rays must be at least 1");
    refuseToOverwriteInputs(p);
    const RaySetFormatEntry& entry = formatEntry(p.format);
    if (p.spectrum && !entry.wavelengthPerRay)
        throw Failure(std::string(entry.title) +
                      " holds no wavelength: a source with a spectrum is written as Zemax binary "
                      "(its spectral form) or TM-25");
    const RaySetFormat& format = p.spectrum ? entry.writer(true) : raySetFormat(p.format);
    RaySetFile file(p.outputPath, kFileBufferSize, {p.syncToDisk});
    file.checkRoom(
        static_cast<std::uint64_t>(static_cast<double>(p.rayCount) * format.typicalRecordBytes()));
    // A failure here removes only the temporary file: the target is as it was.
    const std::array<Distribution, 4> tables = readDistributionFiles(p, decimalSeparator);
    FluxTally tally;
    bool writing = false;
    try {
        // Before the header: a source that cannot be drawn with equal flux writes nothing,
        // even into a pipe.
        std::optional<EqualFluxDirections> equalFlux;
        if (p.equalFlux)
            equalFlux.emplace(RelativeIntensity(p, tables[kAngularY], tables[kAngularX]));
        RaySetFacts facts;
        facts.rayCount = p.rayCount;
        facts.counts = {static_cast<std::int64_t>(tables[kSpatialX].count()),
                        static_cast<std::int64_t>(tables[kSpatialY].count()),
                        static_cast<std::int64_t>(tables[kAngularY].count())};
        facts.source = sourceFactsOf(p);
        facts.tm25 = p.tm25;
        std::optional<RayWavelengths> range;
        if (p.spectrum) {
            range.emplace(*p.spectrum, p.seed, p.angularSmoothing);
            facts.wavelengthRange[0] = range->shortest();
            facts.wavelengthRange[1] = range->longest();
        }
        writing = true;
        file.write(format.header(facts));
        if (callbacks.writingStarted) callbacks.writingStarted();
        FileRaySink sink(file);
        tally = writeRays(p, tables[kAngularY], tables[kAngularX], format, sink, callbacks.progress,
                          engine, equalFlux ? &*equalFlux : nullptr);
        facts.fluxSum = tally.sum;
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
