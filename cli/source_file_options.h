#pragma once
// A source file's components (settings/source_file.h) as a run's: each component's
// emitter and angular keys go through lumiva-gen's own source-option parser, as the flags
// of those names would, so that a file and a command line take the same values with the
// same messages; its spectrum is read as --spectrum or --wavelength reads one.

#include <memory>
#include <string>
#include <vector>

#include "generation/run_parameters.h"
#include "settings/source_file.h"

namespace lumiva {

struct SourceFileComponents {
    // In the file's order, the shares summing to 1. Each component's RunParameters holds
    // its emitter, angular distribution and spectrum; its count, seed, format and output
    // are the defaults, the run's own to set.
    std::vector<SourceComponent> components;
    // What the user may not have meant, as the flags warn of it, each after the file, the
    // component's line and its name.
    std::vector<std::string> warnings;
};

// The components of `description`, their files read. `decimalSeparator` is the regional
// one, for the angular files; `guardedPath`, when not empty, is the ray set being written, which no file the
// source reads may be; `format`, that of the ray set, whose numbers bound the sizes and
// offsets (settings/entry_rules.h; a text format's, the widest, for a check's target).
// Throws a Failure for what the flags would refuse, for an offset beyond its range, for an
// unreadable file or spectrum, prefixed with the source file and the line (and column) of
// the key to blame, or of the component when no one key is.
SourceFileComponents sourceComponentsOf(const SourceFileDescription& description,
                                        char decimalSeparator, const std::string& guardedPath = {},
                                        OutputFormat format = OutputFormat::Zemax);

// The same for the source file at `path` (readSourceFile).
SourceFileComponents readSourceComponents(const std::string& path, char decimalSeparator,
                                          const std::string& guardedPath = {},
                                          OutputFormat format = OutputFormat::Zemax);

}  // namespace lumiva
