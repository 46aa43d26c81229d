#pragma once
// The options that describe a source: shape and size, angular type, apertures, limits,
// extent, Gaussian widths and exponents, symmetry, angular files and --config. lumiva-gen
// writes the source they describe; lumiva-check takes it as the target of a ray set. Both
// go through this one parser, so they read a source alike, with the same messages.

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "settings/run_entries.h"

namespace lumiva {

struct Spectrum;

// The names of the source options' choices, as they are typed and as a run's description
// writes them back.
template <typename Value>
using Choices = std::vector<std::pair<std::string, Value>>;
extern const Choices<AngularType> kTypeChoices;
extern const Choices<Shape> kShapeChoices;
extern const Choices<Symmetry> kSymmetryChoices;
extern const Choices<NaLimits> kNaLimitsChoices;

template <typename Value>
std::string choiceName(const Choices<Value>& choices, Value value) {
    for (const auto& [name, each] : choices)
        if (each == value) return name;
    return "";
}

// Declares the source options on `line`, in the order --help shows them.
void addSourceOptions(CommandLine& line);
// Those options themselves, for a caller that takes them by another name (the Python
// module's keywords).
std::span<const OptionSpec> sourceOptionTable();

// Whether any source option (or --config) was given.
bool sourceOptionsGiven(const CommandLine& line);
// The first source option given, as typed ("--gx"); empty when none is.
std::string firstSourceOptionGiven(const CommandLine& line);

struct SourceOptions {
    // What the user may not have meant: options the type ignores, a collimated beam.
    std::vector<std::string> warnings;
};

// sin(90°/√2): with rectangle limits and this aperture on both axes, the corners of the
// limits lie at 90° from the axis.
inline constexpr double kRectangleHemisphereAperture = 0.8961;

// Applies --config, when given, to `entries`: the start of a source, which the other
// options then change.
// Its distribution files (lines 3, 4, 16 and 17) are looked for in the working folder, then
// beside the configuration file, so that `--config examples/lumiva.cfg` runs from anywhere;
// one found in neither fails, naming the configuration file and the line. Output paths
// stay relative to the working folder.
void applyConfigurationOption(const CommandLine& line, RunEntries& entries, char decimalSeparator);

// The lookup of applyConfigurationOption, for `entries` just read from `configuration`.
void findConfigurationFiles(const std::string& configuration, RunEntries& entries);

// Refuses an input the run reads before it writes, and which the run itself does not
// guard, when it is the ray set being written (`guardedPath`, none when empty).
void guardInput(const std::string& guardedPath, const std::string& input);

// Applies every other source option given. Apertures: --nax (--nay) when given; else,
// with --type user and the file given as a flag, the estimate of that file, as the window
// sets it; else the configuration's; else, for the analytic types, the whole hemisphere
// (1 with ellipse limits, 0.8961 with rectangle ones) or for Gaussian the width's aperture
// (0.9999 without a width). `guardedPath`, when not empty, is a file the photometric file
// must not be (the ray set being written). Throws a Failure in the tool's words for a bad
// option or an unreadable file; warns of options the type ignores and of a collimated beam.
SourceOptions applySourceOptions(const CommandLine& line, RunEntries& entries,
                                 char decimalSeparator, const std::string& guardedPath = {});

// The warnings of a source as `line` and `entries` give it, added to `warnings`.
void warnOfSource(const CommandLine& line, const RunEntries& entries,
                  std::vector<std::string>& warnings);

// --spectrum FILE|NAME and --wavelength NM: a source's light. `spectrumHelp` says what it
// is for (every ray's wavelength drawn from it, or the light a ray set should carry).
void addSpectrumOptions(CommandLine& line, const char* spectrumHelp, const char* wavelengthHelp);
std::array<OptionSpec, 2> spectrumOptionTable(const char* spectrumHelp, const char* wavelengthHelp);

struct SpectrumOption {
    std::shared_ptr<const Spectrum> spectrum;  // none: neither option given
    std::string option;  // as a run's description repeats it: " --spectrum LED-B3"
    std::string name;    // as a summary names it: "LED-B3", "'lamp.csv'", "550 nm"
};

// Whether --spectrum's argument names a spectrum rather than a file: an existing file wins,
// and a path or a name ending in .csv or .txt is a file. Throws a UsageError, with every
// name and its colour temperature, for one that is neither.
bool spectrumIsNamed(const std::string& spectrum);
// What --spectrum list prints: each name with its colour temperature and Duv; whether it
// is asked for (a file named "list" is a spectrum file).
std::string spectrumListText();
bool spectrumListAsked(const CommandLine& line);

// With --source given: throws a UsageError naming it and the first source option,
// --spectrum or --wavelength given beside it, which would describe the source again.
void refuseBesideSourceFile(const CommandLine& line);

// The spectrum the options give. Throws a UsageError for both given, a wavelength out of
// range, and the spectrum's Failures (an unknown name, a file that cannot be read).
SpectrumOption applySpectrumOptions(const CommandLine& line);

}  // namespace lumiva
