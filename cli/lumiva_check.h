#pragma once
// The command line of lumiva-check: reads one ray set, checks its structure and, given a
// target source (lumiva-gen's source options), whether the rays describe it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/source_file_options.h"
#include "cli/source_options.h"
#include "settings/run_entries.h"
#include "verification/check_target.h"

namespace lumiva {

struct CheckCommand {
    std::string rayset;
    std::optional<RunEntries> target;  // none: the structure alone
    SourceOptions source;              // keeps the files made from --angular-ies
    SpectrumOption light;              // --spectrum or --wavelength: the target's light
    // --source: the target is the file's components (their spectra its light); its path.
    std::optional<std::string> sourceFile;
    SourceFileComponents sourceComponents;
    std::optional<std::string> reportFolder;
    // Photometric files of the ray set's intensity, and their grid's step in degrees (none:
    // one that follows the number of rays).
    std::optional<std::string> iesPath, ldtPath;
    std::optional<double> angleStep;
    std::vector<std::string> warnings;
    double tolerance = 0.02;
    bool quiet = false;
    bool strict = false;  // within the sampling noise only
    bool nearField = false;  // judge the emitter and the near field whatever wrote the set
    bool helpShown = false;  // --help or --version: `helpText` holds what to print
    std::string helpText;
};

// Parses the arguments after the program name. Throws a Failure with a message for the
// user on any bad argument or unreadable target file.
CheckCommand parseCheckLine(const std::vector<std::string>& args, char decimalSeparator);

// The target the command names (none: the structure alone), from the tables its parsing
// read.
std::optional<CheckTarget> checkTargetOf(const CheckCommand& command);

// Exit statuses: the rays match the target (or are sound, without one); they do not; the
// file cannot be read, is malformed, or the command line is wrong.
inline constexpr int kCheckPassed = 0;
inline constexpr int kCheckMismatch = 1;
inline constexpr int kCheckUnusable = 2;

// The whole program: parse, check, report. Returns the exit status.
int runLumivaCheck(int argc, char** argv);

}  // namespace lumiva
