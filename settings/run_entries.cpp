#include "settings/run_entries.h"

#include <algorithm>
#include <cmath>

#include "base/angles.h"

namespace lumiva {

namespace {

// The arc sine of an aperture entry. An entry such as "1.00000001" passes its
// single-precision bound check unchanged; as a double it is just above 1, where the arc
// sine is not a number, so it is taken as 1.
double apertureAngle(double numericalAperture) {
    return std::asin(std::min(numericalAperture, 1.0));
}

}  // namespace

const std::string& outputPathOf(const RunEntries& e) {
    return e.format == OutputFormat::TracePro ? e.traceProPath : e.zemaxPath;
}

std::string& outputPathOf(RunEntries& e) {
    return e.format == OutputFormat::TracePro ? e.traceProPath : e.zemaxPath;
}

RunParameters toRunParameters(const RunEntries& e) {
    RunParameters p;
    static_cast<SourceChoices&>(p) = e;
    static_cast<RunModes&>(p) = e;
    p.rayCount = e.rayCount;
    p.xSize = e.xSize;
    p.ySize = e.ySize;
    p.ax = apertureAngle(e.naX);
    p.ay = apertureAngle(e.naY);
    p.thetaMax = p.ay > p.ax ? p.ay : p.ax;
    if (e.naLimits == NaLimits::Rectangle) p.thetaMax = std::sqrt(p.ax * p.ax + p.ay * p.ay);
    p.gx = e.gxDegrees * kPi * (1.0 / 180);
    p.gy = e.gyDegrees * kPi * (1.0 / 180);
    p.sgx = e.sgx;
    p.sgy = e.sgy;
    p.extent = e.extentDegrees * kRadiansPerDegree;
    p.outputPath = outputPathOf(e);
    p.distributionFiles = e.distributionFiles;
    p.distributions = e.distributionTables;
    p.configurationFile = e.configurationFile;
    p.seed = e.seed;
    p.spatialGx = e.spatialGx;
    p.spatialGy = e.spatialGy;
    return p;
}

}  // namespace lumiva
