/*
 * Builds the check's HTML page as one string: a head with the style sheet, the verdict and its
 * reason, the ray set's identity and figures, then the sections for structure, far field, near
 * field, beam, and spectrum and colour, and last the pictures. Each section helper appends to the
 * same string, in that fixed order, and the near field, beam and spectrum sections write nothing
 * when the result lacks their part. Values from the result go through htmlEscaped; the fixed names
 * are written as they stand, so they carry their own entities such as &#39;.
 */
#include "report/report_page.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "report/pictures.h"
#include "report/report_text.h"
#include "verification/check_summary.h"

namespace lumiva {

namespace {

// Every class the page uses is defined here: number and path for cells, verdict with pass,
// mismatch, undecided or cut, and reason, note and failed; cut and undecided share the amber.
constexpr std::string_view kStyle =
    R"(body { font-family: "DejaVu Sans", Verdana, sans-serif; color: #222;
  max-width: 1340px; margin: 1.5em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.3em; }
h2 { font-size: 1.25em; margin-top: 1.8em; border-bottom: 1px solid #ccc; padding-bottom: 0.2em; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { border: 1px solid #d0d0d0; padding: 0.25em 0.7em; text-align: left; vertical-align: top; }
th { background: #f3f3f3; font-weight: 600; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td.path { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
.verdict { font-size: 3.2em; font-weight: bold; letter-spacing: 0.04em; margin: 0.3em 0 0; }
.reason { font-size: 1.15em; margin: 0.2em 0 1em; }
.pass { color: #1a7f37; }
.cut, .undecided { color: #b26a00; }
.mismatch, .failed { color: #c62828; }
.failed { font-weight: bold; }
.note { background: #fff8e1; border-left: 4px solid #f0b400; padding: 0.5em 0.8em; }
figure { display: inline-block; margin: 0.6em 1em 0.6em 0; vertical-align: top; }
img { max-width: 100%; height: auto; border: 1px solid #e0e0e0; }
figcaption { max-width: 640px; font-size: 0.92em; color: #444; }
)";

// Six significant digits, for the figures' numbers and the tests' values.
std::string number(double value) { return significantText(value, 6); }

// `share` is a fraction: 0.0123 becomes 1.23, given four significant digits and a " %"; a
// non-finite share gives n/a.
std::string percent(double share) {
    return std::isfinite(share) ? significantText(share * 100, 4) + " %" : "n/a";
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

// A row of the figures' tables: a name and a number (already text).
void figureRow(std::string& page, std::string_view name, const std::string& value) {
    page += "<tr><th>";
    page += name;
    page += "</th><td class=\"number\">";
    // The name goes in raw, so it may hold markup or entities; only the value is escaped.
    page += htmlEscaped(value);
    page += "</td></tr>\n";
}

// Like figureRow but with a plain left-aligned cell, given a class only when cellClass is not
// empty, as with "path" for the monospace cell.
void textRow(std::string& page, std::string_view name, const std::string& value,
             std::string_view cellClass = "") {
    page += "<tr><th>";
    page += name;
    page += "</th><td";
    if (!cellClass.empty()) {
        page += " class=\"";
        page += cellClass;
        page += '"';
    }
    page += '>';
    page += htmlEscaped(value);
    page += "</td></tr>\n";
}

// The heading and the sound-or-broken line are always written, each warning as a note, and the
// findings table only when there are findings.
void structureTable(std::string& page, const CheckResult& result) {
    page += "<h2>Structure</h2>\n";
    page += result.structureSound ? "<p>The ray set is sound.</p>\n"
                                  : "<p class=\"failed\">The ray set breaks a rule.</p>\n";
    for (const std::string& warning : result.warnings)
        page += "<p class=\"note\">Warning: " + htmlEscaped(warning) + "</p>\n";
    // Returning here leaves no empty table when the ray set had no findings.
    if (result.structure.empty()) return;
    page += "<table>\n<tr><th>Rule</th><th>Offending rays</th><th>First ray</th>"
            "<th>Flux share</th><th>Kind</th><th>Result</th></tr>\n";
    for (const StructuralFinding& f : result.structure) {
        page += "<tr><td>" + htmlEscaped(f.rule) + "</td>";
        page += "<td class=\"number\">" + std::to_string(f.offending) + "</td>";
        // A first ray of 0 is shown as a dash.
        page += "<td class=\"number\">" + (f.firstRay > 0 ? std::to_string(f.firstRay) : "–") +
                "</td>";
        page += "<td class=\"number\">" + htmlEscaped(percent(f.offendingFluxShare)) + "</td>";
        page += std::string("<td>") + (f.judged ? "judged" : "reported") + "</td>";
        page += f.failed ? "<td class=\"failed\">failed</td>" : "<td>ok</td>";
        page += "</tr>\n";
    }
    page += "</table>\n";
}

// One row a test: its significance beside its limit, its deviation in the tolerance's
// measure, and where.
void testsTable(std::string& page, const std::vector<FarFieldTest>& tests) {
    page += "<table>\n<tr><th>Test</th><th>Significance</th><th>Limit</th><th>Deviation</th>"
            "<th>Where</th><th>Significant</th></tr>\n";
    // The deviation cell joins the tolerance's measure, the deviation and its estimate's
    // uncertainty in one cell.
    for (const FarFieldTest& t : tests)
        page += "<tr><td>" + htmlEscaped(t.name) + "</td><td>" + number(t.significance) +
                "</td><td>" + number(t.limit) + "</td><td>" + htmlEscaped(t.measure) + " " +
                number(t.deviation) + " ± " + number(t.estimate.uncertainty()) + "</td><td>" +
                htmlEscaped(t.where) + "</td><td>" + yesNo(t.significant) + "</td></tr>\n";
    page += "</table>\n";
}

void comparisonTable(std::string& page, const CheckResult& result) {
    page += "<h2>Far field</h2>\n";
    if (!result.farFieldNote.empty())
        page += "<p class=\"note\">" + htmlEscaped(result.farFieldNote) + "</p>\n";
    // Without a comparison the note, if any, stands alone; the plain sentence appears only when
    // there is no note, so the section is never left empty.
    if (!result.comparison) {
        if (result.farFieldNote.empty()) page += "<p>The far field was not compared.</p>\n";
        return;
    }
    const FarFieldComparison& c = *result.comparison;
    page += "<table>\n";
    figureRow(page, "Well-sampled bins", std::to_string(c.wellSampledBins));
    // Names are not escaped, so an apostrophe is written as its entity here.
    figureRow(page, "Bins outside the profile&#39;s range", std::to_string(c.excludedBins));
    figureRow(page, "RMS deviation, noise removed (of the target&#39;s peak)",
              percent(c.rmsDeviation) + " ± " + percent(c.rmsUncertainty));
    figureRow(page, "RMS deviation, noise included", percent(c.plainRms));
    figureRow(page, "Tolerance", percent(result.tolerance));
    figureRow(page, "Reduced χ²", number(c.reducedChiSquare));
    figureRow(page, "χ² limit", number(c.chiSquareLimit));
    figureRow(page, "Degrees of freedom", std::to_string(c.degreesOfFreedom));
    figureRow(page, "Flux scale (target / measured)", number(c.fluxScale));
    // The three verdicts on the deviation are yes or no text, so they use textRow rather than the
    // right-aligned number cell.
    textRow(page, "Within the sampling noise", yesNo(c.withinNoise));
    textRow(page, "Within the tolerance", yesNo(c.withinTolerance));
    textRow(page, "Beyond the tolerance", yesNo(c.beyondTolerance));
    page += "</table>\n";
    // The tests' heading and table appear only when there are tests.
    if (c.tests.empty()) return;
    // The tests together keep one false-alarm rate for correct sets.
    page += "<h3>Tests (false-alarm rate " + number(c.falseAlarm) + " together)</h3>\n";
    testsTable(page, c.tests);
}

// The near field's test against the target's spatial law, where one was made.
void nearFieldTable(std::string& page, const CheckResult& result) {
    const FarFieldTest* test = nearFieldTest(result);
    // No near-field test in the result: no section at all.
    if (!test) return;
    page += "<h2>Near field</h2>\n";
    // With a nearAlone result its own false-alarm rate is quoted; otherwise the test shares the
    // far field's.
    page += result.nearAlone
                ? "<p>The far field was not compared: the near field&#39;s test against the "
                  "target&#39;s spatial law is judged alone, at false-alarm rate " +
                      number(result.nearAlone->falseAlarm) + ".</p>\n"
                : std::string(
                      "<p>The near field is tested against the target&#39;s spatial law "
                      "among the far field&#39;s tests, at their false-alarm rate.</p>\n");
    // A one-entry list, so that the near-field test reuses the far field's table.
    testsTable(page, {*test});
}

// Degrees to a hundredth, with a point whatever the locale.
std::string degrees(std::optional<double> angle) {
    // A missing or non-finite angle shows as a dash; to_chars never uses the locale, so 12.5
    // always gives "12.50°".
    if (!angle || !std::isfinite(*angle)) return "–";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, *angle, std::chars_format::fixed, 2);
    return std::string(text, end.ptr) + "°";
}

// The beam's figures: angles per plane, measured beside target, then where it points.
void beamTable(std::string& page, const CheckResult& result) {
    if (!result.beam) return;
    const BeamFigures& b = *result.beam;
    page +=
        "<h2>Beam</h2>\n<table>\n<tr><th>Plane</th><th>Beam angle (50 %)</th>"
        "<th>Target</th><th>Field angle (10 %)</th><th>Target</th></tr>\n";
    for (const PlaneBeam& p : b.planes)
        page += "<tr><td>" + htmlEscaped(p.name) + "</td><td class=\"number\">" +
                degrees(p.beamAngle) + "</td><td class=\"number\">" + degrees(p.targetBeamAngle) +
                "</td><td class=\"number\">" + degrees(p.fieldAngle) +
                "</td><td class=\"number\">" + degrees(p.targetFieldAngle) + "</td></tr>\n";
    page += "</table>\n<table>\n";
    // The peak row appears only when peakX is set; the centroid and offset rows always do.
    if (b.peakX)
        figureRow(page, "Peak direction (x, y)", degrees(b.peakX) + ", " + degrees(b.peakY));
    figureRow(page, "Flux centroid (x, y)", degrees(b.centroidX) + ", " + degrees(b.centroidY));
    // The offset's label follows whether a target centroid exists: from the target's centroid,
    // else from the axis.
    figureRow(page,
              b.targetCentroidX ? "Centroid offset from the target&#39;s (x, y)"
                                : "Centroid offset from the axis (x, y)",
              degrees(b.offsetX) + ", " + degrees(b.offsetY));
    // Shown only when the outside share was computed.
    if (b.outsideBeamShare)
        figureRow(page, "Flux outside the target&#39;s beam (below 10⁻⁴ of its peak)",
                  percent(*b.outsideBeamShare));
    page += "</table>\n";
}

std::string fixedText(double value, int decimals) {
    // Non-finite values show as a dash; otherwise fixed decimals, so 3021.6 with 0 decimals gives
    // "3022".
    if (!std::isfinite(value)) return "–";
    char text[48];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, end.ptr);
}

std::string optionalFixed(const std::optional<double>& value, int decimals) {
    return value ? fixedText(*value, decimals) : "–";
}

// An absent temperature gives n/a; otherwise kelvin to the unit and Duv to four decimals, e.g.
// "3000 K, Duv 0.0012".
std::string temperatureText(const std::optional<ColourTemperature>& cct) {
    return cct ? fixedText(cct->kelvin, 0) + " K, Duv " + fixedText(cct->duv, 4) : "n/a";
}

// The light of rays with wavelengths: the whole set's figures beside the target's, then
// the colour of each ring of polar angle.
void lightTable(std::string& page, const CheckResult& result) {
    if (!result.spectral) return;
    const SpectralFigures& f = *result.spectral;
    // The target column's heading carries the target's name in brackets when it has one.
    page += "<h2>Spectrum and colour</h2>\n<table>\n<tr><th>Figure</th><th>Measured</th>"
            "<th>Target" + (f.targetName.empty() ? std::string() : " (" + htmlEscaped(f.targetName) + ")") +
            "</th></tr>\n";
    // Like figureRow, with a measured and a target number cell side by side.
    const auto row = [&page](std::string_view name, const std::string& measured,
                             const std::string& target) {
        page += "<tr><th>";
        page += name;
        page += "</th><td class=\"number\">" + htmlEscaped(measured) +
                "</td><td class=\"number\">" + htmlEscaped(target) + "</td></tr>\n";
    };
    // The target's chromaticity is shown only when targetX is set; otherwise a dash.
    row("Chromaticity x, y (CIE 1931)",
        fixedText(f.x, 4) + ", " + fixedText(f.y, 4) + " (σ " + fixedText(f.sigmaX, 4) + ", " +
            fixedText(f.sigmaY, 4) + ")",
        f.targetX ? fixedText(*f.targetX, 4) + ", " + fixedText(*f.targetY, 4) : "–");
    row("Correlated colour temperature, Duv (Ohno 2013)", temperatureText(f.cct),
        f.targetName.empty() ? "–" : temperatureText(f.targetCct));
    row("Peak wavelength (nm)", fixedText(f.peak, 0), optionalFixed(f.targetPeak, 0));
    row("Centroid wavelength (nm)", fixedText(f.centroid, 1), optionalFixed(f.targetCentroid, 1));
    row("Luminous efficacy of radiation (lm/W)", fixedText(f.efficacy, 1),
        optionalFixed(f.targetEfficacy, 1));
    page += "</table>\n";
    page += "<table>\n<tr><th>Ring θ (deg)</th><th>Flux share</th><th>x</th><th>y</th>"
            "<th>du&#39;v&#39; from the mean</th><th>Target x</th><th>Target y</th>"
            "<th>du&#39;v&#39; from the target</th><th>Judged</th></tr>\n";
    // One row a ring, its bounds rounded to whole degrees, each colour figure beside its ±
    // uncertainty, and the target's figures dashed where absent.
    for (const ColourRing& ring : f.rings)
        page += "<tr><td>" + fixedText(ring.from, 0) + " – " + fixedText(ring.to, 0) +
                "</td><td class=\"number\">" + htmlEscaped(percent(ring.share)) +
                "</td><td class=\"number\">" + fixedText(ring.x, 4) + " ± " +
                fixedText(ring.sigmaX, 4) + "</td><td class=\"number\">" + fixedText(ring.y, 4) +
                " ± " + fixedText(ring.sigmaY, 4) + "</td><td class=\"number\">" +
                fixedText(ring.shift, 4) + " ± " + fixedText(ring.sigmaShift, 4) +
                "</td><td class=\"number\">" + optionalFixed(ring.targetX, 4) +
                "</td><td class=\"number\">" + optionalFixed(ring.targetY, 4) +
                "</td><td class=\"number\">" + optionalFixed(ring.difference, 4) + "</td><td>" +
                yesNo(ring.judged) + "</td></tr>\n";
    page += "</table>\n";
}

}  // namespace

// The unit in brackets for the flux rows' names, " (relative)" when the result names none.
std::string fluxUnitText(const CheckResult& result) {
    return " (" + (result.fluxUnit.empty() ? std::string("relative") : result.fluxUnit) + ")";
}

std::string reportPage(const CheckResult& result, const std::vector<ReportPicture>& pictures) {
    // Control characters in a path shown as \xNN, as in every message of the tools.
    const std::string path = escaped(result.path);

    // The charset is declared so that the page's °, σ, χ² and other such characters read right.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // The path was already escaped for control characters above; htmlEscaped then makes it fit for
    // the page.
    page += "<title>Ray set check: " + htmlEscaped(path) + "</title>\n";
    page += "<style>\n";
    page += kStyle;
    page += "</style>\n</head>\n<body>\n";
    // The verdict and the sentence that says why come first: what a reader opens the page for.
    page += "<h1>Ray set check</h1>\n";
    // The verdict picks the style class; any verdict other than Pass, Mismatch or Undecided is
    // shown as cut.
    const char* style = result.verdict == Verdict::Pass        ? "pass"
                        : result.verdict == Verdict::Mismatch  ? "mismatch"
                        : result.verdict == Verdict::Undecided ? "undecided"
                                                               : "cut";
    page += std::string("<p class=\"verdict ") + style + "\">" + verdictHeadline(result.verdict) +
            "</p>\n";
    if (!result.verdictReason.empty())
        page += "<p class=\"reason\">" + htmlEscaped(result.verdictReason) + "</p>\n";

    page += "<table>\n";
    textRow(page, "Ray set", path, "path");
    textRow(page, "Format", result.format);
    textRow(page, "Target", result.target.empty() ? "none" : result.target);
    // The Judged row only makes sense with a target, so it is left out without one.
    if (!result.target.empty()) textRow(page, "Judged", judgedText(result));
    if (result.reading) textRow(page, "Profiles", readingText(*result.reading));
    page += "</table>\n";

    page += "<h2>Figures</h2>\n<table>\n";
    figureRow(page, "Rays", std::to_string(result.rays));
    figureRow(page, "Header lines", std::to_string(result.headerLines));
    const std::string unit = fluxUnitText(result);
    figureRow(page, "Total flux" + unit, number(result.totalFlux));
    figureRow(page, "Smallest flux of a ray" + unit, number(result.minFlux));
    figureRow(page, "Mean flux of a ray" + unit, number(result.meanFlux));
    figureRow(page, "Largest flux of a ray" + unit, number(result.maxFlux));
    figureRow(page, "Rays of zero flux", percent(result.zeroFluxShare));
    // A worked number: weights 1, 1 and 2 give 4² / 6 ≈ 2.67 effective rays.
    figureRow(page, "Effective rays (Σw)² / Σw²", number(result.effectiveRays));
    if (result.fillUniformity)
        figureRow(page, "Fill uniformity of the emitter", number(*result.fillUniformity));
    if (result.fillUniformityNoise)
        figureRow(page, "Fill uniformity from counting noise alone",
                  number(*result.fillUniformityNoise));
    page += "</table>\n";

    // The structure and far-field sections always write their headings; the three after them may
    // write nothing.
    structureTable(page, result);
    comparisonTable(page, result);
    nearFieldTable(page, result);
    beamTable(page, result);
    lightTable(page, result);

    // With no pictures, no heading is written.
    if (!pictures.empty()) {
        page += "<h2>Pictures</h2>\n";
        for (const ReportPicture& picture : pictures) {
            const std::string file = htmlEscaped(picture.file);
            const std::string caption = htmlEscaped(picture.caption);
            // Each picture links to its own file; width and height give the browser its size
            // before it loads, and the style's max-width scales it down on narrow pages.
            page += "<figure><a href=\"" + file + "\"><img src=\"" + file + "\" width=\"" +
                    std::to_string(kPictureWidth) + "\" height=\"" +
                    std::to_string(kPictureHeight) + "\" alt=\"" + caption +
                    "\"></a><figcaption>" + caption + "</figcaption></figure>\n";
        }
    }
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace lumiva
