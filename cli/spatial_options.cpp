/*
 * Reads the emitter's spatial law, its Gaussian widths and the spatial distribution files into
 * RunEntries, and writes a non-uniform law back as flags for a run's description. The choices come
 * from spatialLaws() and are built once. applySpatialOptions sets the law before it reads the
 * widths, so it can warn of widths that law ignores. It checks last that a user law has both
 * files, from the flags or already in the entries.
 */
#include "cli/spatial_options.h"

#include "base/number_text.h"
#include "generation/spatial_law.h"

namespace lumiva {

namespace {

const OptionSpec kSpatialLawOptions[] = {
    {"--spatial", "L", "a spatial law (uniform, gaussian, user)",
     "emittance over the emitter uniform | gaussian | user (uniform)", OptionKind::Choice},
    {"--spatial-gx", "MM", "a width in mm (above 0)",
     "Gaussian emittance width towards X in mm: exp(-2 (x/Gx)^2 - 2 (y/Gy)^2) (1)",
     OptionKind::Number},
    {"--spatial-gy", "MM", "a width in mm (above 0)",
     "Gaussian emittance width towards Y in mm (1)", OptionKind::Number},
};

const OptionSpec kSpatialFileOptions[] = {
    {"--spatial-y", "FILE", "a file", "spatial Y distribution file (.spa)", OptionKind::File},
    {"--spatial-x", "FILE", "a file", "spatial X distribution file (.spa)", OptionKind::File},
};

// Wider than any emitter a ray set's format holds.
constexpr double kWidestSpatialWidth = 1e30;

}  // namespace

const Choices<SpatialType>& spatialChoices() {
    // Built on the first call, in the order of spatialLaws(), and shared afterwards.
    static const Choices<SpatialType> choices = [] {
        Choices<SpatialType> all;
        for (const SpatialLaw& law : spatialLaws()) all.emplace_back(law.name, law.type);
        return all;
    }();
    return choices;
}

std::span<const OptionSpec> spatialLawOptionTable() { return kSpatialLawOptions; }
std::span<const OptionSpec> spatialFileOptionTable() { return kSpatialFileOptions; }

void addSpatialOptions(CommandLine& line, bool files) {
    for (const OptionSpec& option : kSpatialLawOptions) line.option(option);
    // Without `files` the file flags are not declared at all.
    if (files)
        for (const OptionSpec& option : kSpatialFileOptions) line.option(option);
}

void applySpatialOptions(const CommandLine& line, RunEntries& s,
                         std::vector<std::string>& warnings) {
    if (line.given("spatial"))
        s.spatialType = line.choice<SpatialType>("spatial", spatialChoices());
    for (const auto& [name, width] :
         {std::pair{"spatial-gx", &s.spatialGx}, std::pair{"spatial-gy", &s.spatialGy}}) {
        if (!line.given(name)) continue;
        *width = line.number(name, 0, kWidestSpatialWidth);
        if (!(*width > 0))
            throw UsageError(std::string("--") + name + ": the width must be above 0 mm, not '" +
                             echoed(line.text(name)) + "'");
        // The law here is the one after --spatial, or the entries' own when the flag is absent.
        if (s.spatialType != SpatialType::Gaussian)
            warnings.push_back(std::string("--") + name + " is ignored by --spatial " +
                               choiceName(spatialChoices(), s.spatialType));
    }
    // The files are taken whatever the law, as lumiva-gen always took them; only the user
    // law shapes the rays with them.
    for (const auto& [name, slot] : {std::pair{"spatial-y", kSpatialY}, {"spatial-x", kSpatialX}})
        if (line.given(name)) s.distributionFiles[slot] = line.text(name);
    // A slot counts whenever it holds a value, whether it came from a flag or earlier entries.
    if (s.spatialType == SpatialType::UserDefined &&
        !(s.distributionFiles[kSpatialY] && s.distributionFiles[kSpatialX]))
        throw UsageError("--spatial user needs both --spatial-y and --spatial-x");
}

void refuseSpatialBesideSourceFile(const CommandLine& line) {
    if (!line.given("source")) return;
    // Only the law and width flags are refused here; the file flags are not in this table.
    for (const OptionSpec& option : kSpatialLawOptions)
        if (line.given(optionName(option.names)))
            throw UsageError("--source and " + std::string(option.names) +
                             " both describe the source: give the emitter's law in the source "
                             "file's [component.emitter]");
}

std::string spatialDescription(const RunEntries& e) {
    // Uniform writes nothing; a user law writes only its name, and only Gaussian adds the two
    // widths.
    if (e.spatialType == SpatialType::Uniform) return "";
    std::string text = " --spatial " + choiceName(spatialChoices(), e.spatialType);
    if (e.spatialType == SpatialType::Gaussian)
        text += " --spatial-gx " + roundTripText(e.spatialGx) + " --spatial-gy " +
                roundTripText(e.spatialGy);
    return text;
}

}  // namespace lumiva
