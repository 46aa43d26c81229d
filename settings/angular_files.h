#pragma once
// The two angular profiles of a photometric file as the angular distribution files
// PREFIX-y.ang and PREFIX-x.ang, which any run reads by path; and the same profiles as
// temporary files, for a run that names the photometric file itself.

#include <string>

#include "distributions/photometric.h"

namespace lumiva {

struct AngularFilePaths {
    std::string y, x;
};
AngularFilePaths angularFilePaths(const std::string& prefix);

// "lamp" of "photometry/lamp.ies": the default prefix of the two files.
std::string stemOf(const std::string& path);

// Writes both files, both replaced or neither: neither replaces a file before both are
// written out in full, and a failed second rename gives the first file back. Two names
// that lead to one file are refused. `source` names the photometric file on line 2.
AngularFilePaths writeAngularFiles(const PhotometricProfiles& profiles, const std::string& prefix,
                                   const std::string& source, char decimalSeparator,
                                   PercentDigits digits = PercentDigits::Four);

// The apertures (NAy, NAx) a run from the two files should be given, as a run from the
// photometric file itself (--angular-ies) estimates them (photometricEstimate, kept to six
// decimals as an aperture edit keeps it). A run given the .ang files estimates by the
// window's rule instead, which takes a profile that stays lit past 90° for a narrow beam.
struct ProfileApertures {
    double y = 0, x = 0;
};
ProfileApertures aperturesOf(const PhotometricProfiles& profiles);

// The profiles of a photometric file written as .ang files into a private temporary folder
// (under TMPDIR, else /tmp), which lives as long as this object. The percentages are
// written exactly, so that a run reads the profiles as the photometric file gives them.
class TemporaryAngularFiles {
public:
    TemporaryAngularFiles(const std::string& photometricPath, char decimalSeparator);
    ~TemporaryAngularFiles();
    TemporaryAngularFiles(const TemporaryAngularFiles&) = delete;
    TemporaryAngularFiles& operator=(const TemporaryAngularFiles&) = delete;

    const AngularFilePaths& paths() const { return paths_; }

private:
    void removeAll() const;

    std::string folder_;
    AngularFilePaths paths_;
    int scratchTicket_ = 0;  // of the folder's registering for an interruption
};

}  // namespace lumiva
