#pragma once
// The command line of lumiva-convert: one ray set in, one out, in any of our formats,
// optionally thinned to M rays or shuffled. All options are validated before any work.

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/ray_conversion.h"
#include "conversion/ray_join.h"

namespace lumiva {

struct ConvertCommand {
    ConversionRequest request;
    bool quiet = false;
    bool seedGiven = false;
    bool toStandardOutput = false;  // -o -
    bool helpShown = false;         // --help or --version: `helpText` holds what to print
    std::string helpText;
    // --join IN...: the ray sets joined into the output instead of one converted.
    std::vector<std::string> join;
    bool joinUnchecked = false;  // --unchecked: text sets joined as they are
};

// Parses the arguments after the program name. Throws a Failure with a message for the
// user on any bad argument.
ConvertCommand parseConvertLine(const std::vector<std::string>& args, std::uint32_t defaultSeed);

// The whole program: parse, convert, report. Returns the process exit status.
int runLumivaConvert(int argc, char** argv);

}  // namespace lumiva
