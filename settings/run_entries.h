#pragma once
// The run's entries: what a user sets for one run, in the units the user sets it in, with
// the window's start values. The window fills them from its controls, lumiva-gen from its
// flags and a configuration file; toRunParameters is the one way either builds a run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "generation/run_parameters.h"

namespace lumiva {

inline const std::string kStartTraceProPath = "C:\\ray1.txt";
inline const std::string kStartZemaxPath = "D:\\Program files\\ZEMAX\\Objects\\ray.dat";

struct RunEntries : RunChoices {
    std::int64_t rayCount = kStartRayCount;
    double xSize = 0.001;  // mm
    double ySize = 0.001;  // mm
    // Numerical apertures as entered: 0 ... 1 in single precision, so a value just above 1
    // in double precision ("1.00000001") can reach the run; toRunParameters takes it as 1.
    double naX = 0;
    double naY = 0;
    double gxDegrees = 60;
    double gyDegrees = 60;
    double sgx = 1;
    double sgy = 1;
    std::int32_t extentDegrees = 360;
    std::string traceProPath = kStartTraceProPath;
    std::string zemaxPath = kStartZemaxPath;
    // By DistributionSlot; a file that is not given is not read and counts 0.
    std::array<std::optional<std::string>, 4> distributionFiles;
    // Tables already read for a slot (a photometric file's profiles, named by that file);
    // a slot with a file and no table is read by loadDistributionTables.
    std::array<std::shared_ptr<const Distribution>, 4> distributionTables;
    // The configuration file the entries started from, if any.
    std::optional<std::string> configurationFile;
    std::uint32_t seed = 0;
    // A Gaussian emittance's widths in mm (RunParameters::spatialGx), the start values of the
    // window's spatial "Gx" and "Gy".
    double spatialGx = 1;
    double spatialGy = 1;

    bool operator==(const RunEntries&) const = default;
};

// The output path of the chosen format.
const std::string& outputPathOf(const RunEntries& entries);
std::string& outputPathOf(RunEntries& entries);

RunParameters toRunParameters(const RunEntries& entries);

}  // namespace lumiva
