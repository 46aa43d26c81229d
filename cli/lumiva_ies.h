#pragma once
// lumiva-ies: the two angular profiles of a photometric file (IES LM-63 or EULUMDAT) as the
// angular distribution files PREFIX-y.ang and PREFIX-x.ang; and the same profiles as
// temporary files for lumiva-gen --angular-ies, whose run reads its profiles by path.

#include <string>
#include <vector>

#include "distributions/photometric.h"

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

struct AngularFilePaths {
    std::string y, x;
};
AngularFilePaths angularFilePaths(const std::string& prefix);

// Writes both files, each replaced whole or not at all: neither replaces a file before
// both are written out in full. `source` names the photometric file on line 2.
AngularFilePaths writeAngularFiles(const PhotometricProfiles& profiles, const std::string& prefix,
                                   const std::string& source, char decimalSeparator);

// The profiles of a photometric file written as .ang files into a private temporary folder
// (under TMPDIR, else /tmp), which lives as long as this object.
class TemporaryAngularFiles {
public:
    TemporaryAngularFiles(const std::string& photometricPath, char decimalSeparator);
    ~TemporaryAngularFiles();
    TemporaryAngularFiles(const TemporaryAngularFiles&) = delete;
    TemporaryAngularFiles& operator=(const TemporaryAngularFiles&) = delete;

    const AngularFilePaths& paths() const { return paths_; }

private:
    std::string folder_;
    AngularFilePaths paths_;
};

// The whole program: parse, convert, write, report. Returns the process exit status.
int runLumivaIes(int argc, char** argv);

}  // namespace lumiva
