#pragma once
// The command line of lumiva-gen: one run per process, every run parameter a flag, the
// window's start values as defaults. All options are validated before any work starts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "generation/run_parameters.h"
#include "settings/run_entries.h"

namespace lumiva {

struct Spectrum;

struct CliRequest {
    RunEntries entries;
    bool quiet = false;
    bool sync = false;              // flush the ray set to the disk before it replaces one
    bool equalFlux = false;         // every ray the same flux (RunParameters::equalFlux)
    bool continuousDraws = false;   // --draws continuous (RunParameters::continuousDraws)
    bool toStandardOutput = false;  // -o -
    bool helpShown = false;         // --help was asked for; `helpText` holds it
    std::string helpText;
    // Printed before the run: options the type ignores, a collimated beam.
    std::vector<std::string> warnings;
    // A TM-25 output's text fields.
    std::shared_ptr<const Tm25Header> tm25;
    // --spectrum or --wavelength: every ray gets a wavelength drawn from it.
    std::shared_ptr<const Spectrum> spectrum;
    // --power W or --lumens LM: the source's total flux.
    std::optional<double> power, lumens;
    // --first-ray K and --run-rays R: the entries' count of rays from ray K of a run of R.
    std::int64_t firstRay = 0;
    std::optional<std::int64_t> runRays;
    // --source: the components of the source.
    std::vector<SourceComponent> components;
};

// The run's source parameters and seed as lumiva-gen options, in one line: a TM-25 set's
// data reference, from which the run can be repeated. `photometricFile`, when not empty,
// is the --angular-ies file the angular profiles come from.
// The run's choices the line repeats beside the entries.
struct RunOptions {
    bool equalFlux = false;
    bool continuousDraws = false;
};
std::string runDescription(const RunEntries& entries, const RunOptions& run,
                           const std::string& photometricFile = {},
                           const std::string& spectrumOption = {});

// lumiva-gen's options that describe the source (not the run or its output), in --help
// order: the source options, the spatial files, --smooth, --source, --spectrum and
// --wavelength.
std::vector<OptionSpec> sourceDescribingOptions();

// Parses the arguments after the program name. Numbers in flags use a point whatever
// the locale; `decimalSeparator` is the regional one, for the configuration and
// distribution files. Throws a Failure with a message for the user on any bad option.
CliRequest parseCommandLine(const std::vector<std::string>& args, char decimalSeparator,
                            std::uint32_t defaultSeed);

// The run a request asks for.
RunParameters runParametersOf(const CliRequest& request);

// The whole program: parse, run, report. Returns the process exit status.
int runLumivaGen(int argc, char** argv);

}  // namespace lumiva
