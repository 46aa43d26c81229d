/*
 * Turns a CheckResult into the summary's text lines, in a fixed order: the ray set and any TM-25
 * header, the target and how it was judged, the counts and flux figures, the structural findings
 * and warnings, the far-field comparison, any near-field test judged alone, the beam's figures,
 * the spectral figures, and finally the verdict. Optional parts add lines only when present. The
 * helpers in the unnamed namespace format one number each through a printf pattern. They also keep
 * shares that are not quite all or none from reading as either.
 */
#include "verification/check_summary.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "base/failure.h"
#include "base/number_text.h"
#include "raysets/tm25.h"
#include "verification/light_sums.h"

namespace lumiva {

namespace {

// Formats one double through a printf pattern; text longer than the 64-character buffer is cut by
// snprintf, not overrun.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A share that is not quite all or none is never shown as 100 % or 0 %.
std::string percent(double share) {
    // With %.4g a share of 0.999995 would print as "100 %", so such shares show as a bound
    // instead.
    if (share > 0.99999 && share < 1) return "> 99.999 %";
    if (share > 0 && share < 1e-5) return "< 0.001 %";
    return format("%.4g %%", share * 100);
}

// A test's line: beyond the noise or not, and how large in the tolerance's measure.
std::string testLine(const FarFieldTest& t) {
    // Reads as "test name: significance (limit, significant or within noise), measure deviation ±
    // uncertainty", then where the deviation is largest when that is given.
    return "test " + t.name + ": " + format("%.4g", t.significance) + " (limit " +
           format("%.3f", t.limit) + ", " + (t.significant ? "significant" : "within noise") +
           "), " + t.measure + " " + format("%.4g", t.deviation) + " ± " +
           format("%.2g", t.estimate.uncertainty()) +
           (t.where.empty() ? std::string() : " " + t.where);
}

std::string findingLine(const StructuralFinding& f) {
    std::string line = f.rule + ": ";
    // A rule no ray breaks reads "ok", with no count or share.
    if (f.offending == 0) return line + "ok";
    line += std::to_string(f.offending) + (f.offending == 1 ? " ray" : " rays") +
            " (the first is ray " + std::to_string(f.firstRay) +
            (f.kinds.empty() ? "" : "; " + f.kinds) + ")";
    // The flux share is left off when it is 0, as when only rays of zero flux offend.
    if (f.offendingFluxShare > 0) line += ", " + percent(f.offendingFluxShare) + " of the flux";
    line += f.failed ? ": FAILED" : ": reported";
    return line;
}

// Indexed by the header's spectral identifier, 0 ... 4.
const char* const kSpectralIdentifiers[] = {"none", "one wavelength", "a wavelength per ray",
                                            "one spectrum table", "a table index per ray"};

// NaN, infinity and 0 all mean the header gave no value.
std::string statedTotal(double stated) {
    return std::isfinite(stated) && stated != 0 ? shortText(stated) : "not stated";
}

// What a TM-25 header says, so that "what is in this file" has its answer before any
// target: each text cut to 64 characters (whole in summary.json).
void tm25Lines(const Tm25Facts& t, std::vector<std::string>& lines) {
    // An identifier outside 0 ... 4 still prints its own number but takes entry 0's text; e.g. 7
    // reads "7 (none)".
    const int id = t.spectralIdentifier;
    lines.push_back("TM-25 version " + std::to_string(t.version) + ", creation method " +
                    std::to_string(t.creationMethod) +
                    (t.creationMethod == 0   ? " (simulation)"
                     : t.creationMethod == 1 ? " (measurement)"
                                             : "") +
                    ", date " + (t.date.empty() ? "none" : "'" + escaped(t.date) + "'") +
                    ", spectral identifier " + std::to_string(id) + " (" +
                    kSpectralIdentifiers[id >= 0 && id <= 4 ? id : 0] + ")" +
                    (t.spectrumTables > 0 ? ", " + counted(t.spectrumTables, "spectrum table") : ""));
    for (const auto& [name, value] : t.texts)
        lines.push_back("TM-25 " + name + ": " + escaped(cutText(value, 64)));
    // The columns are joined with commas; with none, the line ends at its colon.
    std::string columns;
    for (const std::string& column : t.columns)
        columns += (columns.empty() ? "" : ", ") + escaped(cutText(column, 64));
    lines.push_back("TM-25 columns besides position and direction: " + columns);
    std::string totals = "TM-25 flux totals, header / rays:";
    // A flux kind is listed when the rays carry its column or the header states a nonzero total
    // for it.
    if (t.radiantSum || (std::isfinite(t.statedRadiant) && t.statedRadiant != 0))
        totals += " radiant " + statedTotal(t.statedRadiant) + " / " +
                  (t.radiantSum ? shortText(*t.radiantSum) : "no column") + " W;";
    if (t.luminousSum || (std::isfinite(t.statedLuminous) && t.statedLuminous != 0))
        totals += " luminous " + statedTotal(t.statedLuminous) + " / " +
                  (t.luminousSum ? shortText(*t.luminousSum) : "no column") + " lm;";
    // Drops the last part's trailing ';'; with neither part added, it drops the heading's ':'
    // instead.
    totals.pop_back();
    lines.push_back(totals);
    // Only rays with wavelengths have a range; maxWavelength is read on the assumption that it is
    // set whenever minWavelength is.
    if (t.minWavelength)
        lines.push_back("TM-25 wavelengths, header / rays: " + statedTotal(t.statedMinWavelength) +
                        " ... " + statedTotal(t.statedMaxWavelength) + " / " +
                        shortText(*t.minWavelength) + " ... " + shortText(*t.maxWavelength) + " nm");
}

// One decimal with a degree sign, or "none" where the curve gave no angle.
std::string degrees(std::optional<double> angle) {
    return angle ? format("%.1f°", *angle) : std::string("none");
}

// The beam and field angles in both planes, then where the beam points.
void beamLines(const BeamFigures& b, bool withTarget, std::vector<std::string>& lines) {
    // Pointers to members let one body write both the beam-angle and the field-angle lines. It
    // builds the plane names, the measured angles and the target angles side by side. For two
    // planes, e.g. "beam angle (50 %), C0-C180 (x-z) / C90-C270 (y-z): 24.0° / 30.1°".
    const auto angles = [&](const char* kind, std::optional<double> PlaneBeam::*measured,
                            std::optional<double> PlaneBeam::*target) {
        std::string line = kind;
        std::string measuredText, targetText;
        for (const PlaneBeam& plane : b.planes) {
            // The first plane is joined with ", " and later ones with " / ". This works because
            // measuredText, never empty after a plane, is only filled after this test.
            line += (measuredText.empty() ? ", " : " / ") + plane.name;
            measuredText += (measuredText.empty() ? "" : " / ") + degrees(plane.*measured);
            targetText += (targetText.empty() ? "" : " / ") + degrees(plane.*target);
        }
        line += ": " + measuredText;
        // Target angles appear only when the check had a target.
        if (withTarget) line += " (target " + targetText + ")";
        lines.push_back(line);
    };
    angles("beam angle (50 %)", &PlaneBeam::beamAngle, &PlaneBeam::targetBeamAngle);
    angles("field angle (10 %)", &PlaneBeam::fieldAngle, &PlaneBeam::targetFieldAngle);
    // Only peakX is tested; peakY is shown beside it.
    if (b.peakX)
        lines.push_back("peak direction: x " + degrees(b.peakX) + ", y " + degrees(b.peakY));
    // The offset is measured from the target's centroid when there is one, and from the axis
    // otherwise.
    lines.push_back("flux centroid: x " + format("%.2f°", b.centroidX) + ", y " +
                    format("%.2f°", b.centroidY) + " (offset from the " +
                    (b.targetCentroidX ? "target's" : "axis") + ": x " +
                    format("%.2f°", b.offsetX) + ", y " + format("%.2f°", b.offsetY) + ")");
    if (b.outsideBeamShare)
        lines.push_back("flux outside the target's beam (below 1e-4 of its peak): " +
                        percent(*b.outsideBeamShare));
}

std::string colourTemperatureText(const std::optional<ColourTemperature>& cct) {
    return cct ? format("%.0f K", cct->kelvin) + ", Duv " + format("%.4f", cct->duv)
               : std::string("n/a");
}

// The light of rays with wavelengths, the target's beside it in brackets.
void spectralLines(const SpectralFigures& f, std::vector<std::string>& lines) {
    // A target is taken to exist exactly when its spectrum has a name.
    const bool target = !f.targetName.empty();
    const auto beside = [target](const std::string& text) {
        return target ? " (target " + text + ")" : std::string();
    };
    // The bins are 1 nm apart, so the last lies at from + size − 1; e.g. from 380 with 401 bins
    // gives 780.
    lines.push_back("spectrum: " + format("%.0f", f.from) + " ... " +
                    format("%.0f", f.from + static_cast<double>(f.measured.size()) - 1) +
                    " nm, peak " + format("%.0f", f.peak) + " nm, centroid " +
                    format("%.1f", f.centroid) + " nm" +
                    (target ? " (target " + f.targetName + ": peak " +
                                  format("%.0f", f.targetPeak.value_or(0)) + " nm, centroid " +
                                  format("%.1f", f.targetCentroid.value_or(0)) + " nm)"
                            : std::string()));
    lines.push_back("chromaticity x, y: " + format("%.4f", f.x) + ", " + format("%.4f", f.y) +
                    " (σ " + format("%.1e", f.sigmaX) + ", " + format("%.1e", f.sigmaY) + ")" +
                    beside(format("%.4f", f.targetX.value_or(0)) + ", " +
                           format("%.4f", f.targetY.value_or(0))));
    lines.push_back("correlated colour temperature (Ohno 2013): " + colourTemperatureText(f.cct) +
                    beside(colourTemperatureText(f.targetCct)));
    lines.push_back("luminous efficacy of radiation: " + format("%.1f", f.efficacy) + " lm/W" +
                    beside(format("%.1f", f.targetEfficacy.value_or(0)) + " lm/W"));
    // Picks the ring whose colour is furthest from the mean among rings with at least kColourRays
    // effective rays. On a tie the first such ring is kept, and with no such ring no line is
    // written.
    const ColourRing* widest = nullptr;
    for (const ColourRing& ring : f.rings)
        if (ring.effectiveRays >= kColourRays && (!widest || ring.shift > widest->shift))
            widest = &ring;
    if (widest)
        lines.push_back("colour over angle: largest du'v' from the mean " +
                        format("%.4f", widest->shift) + " ± " + format("%.4f", widest->sigmaShift) +
                        " at θ = " +
                        format("%.1f", (widest->from + widest->to) / 2) + "°" +
                        (widest->targetShift ? beside(format("%.4f", *widest->targetShift))
                                             : std::string()));
}

}  // namespace

std::string readingText(const TargetReading& t) {
    // A smooth reading gives only its reason; the window's reading also lists the means it carries
    // over.
    if (!t.window) return "read smoothly (" + t.why + ")";
    std::string line = "read the window's way (" + t.why +
                       "): Y values and X steps cut to whole numbers, values carried over at "
                       "their mean (Y " +
                       format("%.4g", t.carriedY) + ", X " + format("%.4g", t.carriedX) + ")";
    // The cost appears only when it was measured; the flux difference shows as a signed
    // percentage, e.g. −0.0123 as "-1.23 %".
    if (t.cost)
        line += "; against the profiles read smoothly: RMS " + format("%.4f", t.cost->rmsOverPeak) +
                " of the peak, flux " + format("%+.2f", t.cost->fluxDifference * 100) + " %";
    return line;
}

std::string judgedText(const CheckResult& r) {
    const std::string light = "the light (far field, rings, spectrum)";
    const std::string emitter = "the emitter (z = 0, points inside the emitter, near field)";
    // The text names what was judged when the emitter was judged, and what was not judged
    // otherwise, with judgedWhy as the reason either way.
    return r.emitterJudged ? light + " and " + emitter + ", as " + r.judgedWhy
                           : light + ", not " + emitter + ": " + r.judgedWhy;
}

// `seconds` is used only for the read line's timing, together with the ray count.
std::vector<std::string> summaryLines(const CheckResult& r, double seconds) {
    std::vector<std::string> lines;
    lines.push_back("ray set: " + quotedPath(r.path) + " (" + r.format + ")");
    if (r.headerLines > 0)
        lines.push_back("header lines that are not rays: " + std::to_string(r.headerLines));
    if (r.tm25) tm25Lines(*r.tm25, lines);
    lines.push_back("target: " + (r.target.empty() ? std::string("none") : r.target));
    // How the set was judged is said only against a target.
    if (!r.target.empty()) lines.push_back("judged: " + judgedText(r));
    if (r.reading) lines.push_back("profiles: " + readingText(*r.reading));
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
    // The comparison's figures appear only when it could be compared; otherwise farFieldNote,
    // written below, gives the reason.
    if (r.comparison && r.comparison->comparable) {
        const FarFieldComparison& c = *r.comparison;
        lines.push_back("far-field bins compared: " + std::to_string(c.wellSampledBins) +
                        " (bright: " + std::to_string(c.brightBins) + ")" +
                        (c.excludedBins > 0
                             ? ", left out beyond the profiles: " + std::to_string(c.excludedBins)
                             : std::string()));
        lines.push_back("far-field RMS deviation: " + format("%.4f", c.rmsDeviation) + " ± " +
                        format("%.4f", c.rmsUncertainty) +
                        " of the peak, noise removed (tolerance " + shortText(r.tolerance) +
                        "; with noise " + format("%.4f", c.plainRms) + ")");
        lines.push_back("far-field reduced chi-square: " + format("%.4g", c.reducedChiSquare) +
                        " (limit " + format("%.3f", c.chiSquareLimit) + ", " +
                        std::to_string(c.degreesOfFreedom) + " degrees of freedom)");
        for (const FarFieldTest& t : c.tests) lines.push_back(testLine(t));
        // The Bonferroni line needs at least one test, since it reports the share over all of
        // them.
        if (!c.tests.empty())
            lines.push_back("false-alarm rate of the " + std::to_string(c.tests.size()) +
                            " tests together (Bonferroni): " + shortText(c.falseAlarm) +
                            (r.strict ? "; strict: within the noise only" : ""));
        lines.push_back("flux scale, target over rays: " + shortText(c.fluxScale));
    }
    if (!r.farFieldNote.empty()) lines.push_back("far field: " + r.farFieldNote);
    // A near field judged alone has its own tests and false-alarm rate, which are kept apart from
    // the far field's.
    if (r.nearAlone) {
        const FarFieldComparison& c = *r.nearAlone;
        for (const FarFieldTest& t : c.tests) lines.push_back(testLine(t));
        lines.push_back(
            "false-alarm rate of the near field's test alone: " + shortText(c.falseAlarm) +
            (r.strict ? "; strict: within the noise only" : ""));
    }
    if (r.beam) beamLines(*r.beam, !r.target.empty(), lines);
    if (r.spectral) spectralLines(*r.spectral, lines);
    // The verdict always comes last, with its reason in brackets.
    lines.push_back(std::string("verdict: ") + verdictHeadline(r.verdict) + " (" + r.verdictReason +
                    ")");
    return lines;
}

}  // namespace lumiva
