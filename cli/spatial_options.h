#pragma once
// The emitter's spatial law as options (generation/spatial_law.h): --spatial, the Gaussian's
// --spatial-gx and --spatial-gy, and the spatial files --spatial-y and --spatial-x, which
// lumiva-gen has always taken (read, and counted in a TracePro header, whatever the law).
// lumiva-gen, lumiva-check and a source file's [component.emitter] take them alike.

#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/source_options.h"
#include "settings/run_entries.h"

namespace lumiva {

// The laws by the names the options take: the table's.
const Choices<SpatialType>& spatialChoices();

// --spatial, --spatial-gx, --spatial-gy; and --spatial-y, --spatial-x.
std::span<const OptionSpec> spatialLawOptionTable();
std::span<const OptionSpec> spatialFileOptionTable();

// Declares the law's options on `line`, and with `files` the spatial files too.
void addSpatialOptions(CommandLine& line, bool files);

// Applies the options given to `entries`, the spatial files among them (which `line` must
// declare). Throws a UsageError for a width not above 0, and for --spatial user without both
// files (given, or from a configuration). Adds a warning for each width the law ignores.
void applySpatialOptions(const CommandLine& line, RunEntries& entries,
                         std::vector<std::string>& warnings);

// With --source given: throws a UsageError for a law option beside it, which the source
// file's components give.
void refuseSpatialBesideSourceFile(const CommandLine& line);

// The law's options as a run's description repeats them (" --spatial gaussian
// --spatial-gx 0.4 --spatial-gy 0.4"); empty for Uniform. The files are the caller's.
std::string spatialDescription(const RunEntries& entries);

}  // namespace lumiva
