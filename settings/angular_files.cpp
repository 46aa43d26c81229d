/*
 * Writes a photometric file's Y and X profiles as a pair of .ang text files named from one prefix,
 * and derives each profile's aperture. writeAngularFiles builds both texts first, then refuses
 * target paths that are the source file itself or that resolve to one file. Only after those
 * checks does it write both texts through RaySetFile buffers and hand them to commitTogether in
 * one call.
 */
#include "settings/angular_files.h"

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/preview.h"
#include "settings/entry_rules.h"
#include "raysets/ray_set_file.h"

namespace lumiva {

std::string stemOf(const std::string& path) {
    // For example, "/a/b/lamp.ies" gives "lamp". With no slash, rfind returns npos, and npos + 1
    // is 0, so the whole path is kept. A leading dot, as in ".ang", stays.
    std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

AngularFilePaths angularFilePaths(const std::string& prefix) {
    return {prefix + "-y.ang", prefix + "-x.ang"};
}

AngularFilePaths writeAngularFiles(const PhotometricProfiles& profiles, const std::string& prefix,
                                   const std::string& source, char decimalSeparator,
                                   PercentDigits digits) {
    const AngularFilePaths paths = angularFilePaths(prefix);
    const std::string hundred = ", 100 = " + shortText(profiles.peak) + " " + profiles.unit;
    // Both texts are built before any RaySetFile is opened, so an error while building them
    // happens before any write.
    const std::string yText = angularFileText(
        profiles.y, "Y profile (C90/C270) of " + source + ", percent" + hundred, decimalSeparator,
        digits);
    const std::string xText = angularFileText(
        profiles.x, "X profile (C0/C180) of " + source + ", percent" + hundred, decimalSeparator,
        digits);
    // Each of the two outputs is checked against the source, since either could overwrite it.
    for (const std::string& path : {paths.y, paths.x})
        if (sameFile(path, source))
            throw Failure(quotedPath(path) +
                          " is the photometric file itself, which it would replace");
    // Through links, both names may lead to one file, which would then hold one profile.
    if (sameTarget(paths.y, paths.x))
        throw Failure(quotedPath(paths.y) + " and " + quotedPath(paths.x) +
                      " lead to one file, which cannot hold both profiles");
    constexpr std::size_t kBufferSize = 1 << 16;
    RaySetFile y(paths.y, kBufferSize);
    y.write(yText);
    RaySetFile x(paths.x, kBufferSize);
    x.write(xText);
    RaySetFile* const both[] = {&y, &x};
    commitTogether(both);
    return paths;
}

ProfileApertures aperturesOf(const PhotometricProfiles& profiles) {
    // Each profile's estimated aperture is written as text with a point and read back, so the
    // result holds only what that text form keeps.
    const auto kept = [](const Distribution& profile) {
        return apertureOfText(apertureEstimateText(photometricEstimate(profile).aperture, '.'),
                              '.');
    };
    return {kept(profiles.y), kept(profiles.x)};
}

}  // namespace lumiva
