#pragma once
// lumiva-ies: the two angular profiles of a photometric file (IES LM-63 or EULUMDAT) as the
// angular distribution files PREFIX-y.ang and PREFIX-x.ang (written by
// settings/angular_files.h, which also serves lumiva-gen --angular-ies).

#include <string>
#include <vector>

#include "settings/angular_files.h"

namespace lumiva {

struct IesCommand {
    std::string input;
    std::string prefix;  // PREFIX of PREFIX-y.ang and PREFIX-x.ang
    bool quiet = false;
    bool helpShown = false;  // --help or --version: `helpText` holds what to print
    std::string helpText;
};

// Parses the arguments after the program name. PREFIX defaults to the input's name without
// its folder and extension, so the files land in the working folder, where the window's
// pickers list them. Throws a Failure with a message for the user on any bad argument.
IesCommand parseIesLine(const std::vector<std::string>& args);

// The whole program: parse, convert, write, report. Returns the process exit status.
int runLumivaIes(int argc, char** argv);

}  // namespace lumiva
