#include "verification/check_summary.h"

#include <cstdio>

#include "base/failure.h"
#include "base/number_text.h"

namespace lumiva {

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A share that is not quite all or none is never shown as 100 % or 0 %.
std::string percent(double share) {
    if (share > 0.99999 && share < 1) return "> 99.999 %";
    if (share > 0 && share < 1e-5) return "< 0.001 %";
    return format("%.4g %%", share * 100);
}

std::string findingLine(const StructuralFinding& f) {
    std::string line = f.rule + ": ";
    if (f.offending == 0) return line + "ok";
    line += std::to_string(f.offending) + (f.offending == 1 ? " ray" : " rays") +
            " (the first is ray " + std::to_string(f.firstRay) + ")";
    if (f.offendingFluxShare > 0) line += ", " + percent(f.offendingFluxShare) + " of the flux";
    line += f.failed ? ": FAILED" : ": reported";
    return line;
}

}  // namespace

std::vector<std::string> summaryLines(const CheckResult& r, double seconds) {
    std::vector<std::string> lines;
    lines.push_back("ray set: " + quotedPath(r.path) + " (" + r.format + ")");
    if (r.headerLines > 0)
        lines.push_back("header lines that are not rays: " + std::to_string(r.headerLines));
    lines.push_back("target: " + (r.target.empty() ? std::string("none") : r.target));
    lines.push_back("rays: " + std::to_string(r.rays));
    lines.push_back("read: " + std::to_string(r.bytesRead) + " bytes in " +
                    durationText(seconds, r.rays));
    lines.push_back("total flux: " + shortText(r.totalFlux));
    lines.push_back("flux min / mean / max: " + shortText(r.minFlux) + " / " +
                    shortText(r.meanFlux) + " / " + shortText(r.maxFlux));
    lines.push_back("rays of zero flux: " + percent(r.zeroFluxShare));
    lines.push_back("effective rays (sum of flux)^2 / sum of flux^2: " +
                    format("%.0f", r.effectiveRays));
    if (r.fillUniformity)
        lines.push_back("emitter fill uniformity: " + format("%.4f", *r.fillUniformity) +
                        " (counting noise alone: " + format("%.4f", *r.fillUniformityNoise) + ")");
    for (const StructuralFinding& f : r.structure) lines.push_back(findingLine(f));
    for (const std::string& warning : r.warnings) lines.push_back("warning: " + warning);
    if (r.comparison && r.comparison->comparable) {
        const FarFieldComparison& c = *r.comparison;
        lines.push_back("far-field bins compared: " + std::to_string(c.wellSampledBins) +
                        " (bright: " + std::to_string(c.brightBins) + ")" +
                        (c.excludedBins > 0
                             ? ", left out beyond the profiles: " + std::to_string(c.excludedBins)
                             : std::string()));
        lines.push_back("far-field RMS deviation: " + format("%.4f", c.rmsDeviation) +
                        " of the peak, noise removed (tolerance " + shortText(r.tolerance) +
                        "; with noise " + format("%.4f", c.plainRms) + ")");
        lines.push_back("far-field reduced chi-square: " + format("%.4g", c.reducedChiSquare) +
                        " (limit " + format("%.3f", c.chiSquareLimit) + ", " +
                        std::to_string(c.degreesOfFreedom) + " degrees of freedom)");
        lines.push_back("flux scale, target over rays: " + shortText(c.fluxScale));
    }
    if (!r.farFieldNote.empty()) lines.push_back("far field: " + r.farFieldNote);
    lines.push_back(std::string("verdict: ") + verdictHeadline(r.verdict) + " (" + r.verdictReason +
                    ")");
    return lines;
}

}  // namespace lumiva
