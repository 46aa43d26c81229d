#pragma once
// The two angular profiles of a photometric file as the angular distribution files
// PREFIX-y.ang and PREFIX-x.ang, which the window and any run can read.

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

}  // namespace lumiva
