/*
 * Writes every picture and data file of a check into a report folder's writing path, then puts the
 * folder in place. writeReportFiles calls the picture writers in a fixed order, and each picture
 * it writes is added with its caption to a list that the HTML page gets last. Absent parts of the
 * result (far and near maps, beam figures, spectral figures) are skipped, and captions change with
 * whether a target was compared. writeCheckReport adds to any Failure whether the folder was left
 * alone or never created, keeps its named file, and rethrows; putInPlace runs only once every file
 * is written.
 */
#include "report/check_report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/pictures.h"
#include "report/report_files.h"
#include "report/report_page.h"
#include "report/report_text.h"

namespace lumiva {

namespace {

// The largest finite absolute value over the bins that hold one: {−3, none, 2} gives 3; an absent
// map, or one with no finite value, gives 0.
double largestMagnitude(const std::optional<BinMap>& map) {
    double largest = 0;
    if (!map) return largest;
    for (const std::optional<double>& v : map->values)
        if (v && std::isfinite(*v)) largest = std::max(largest, std::abs(*v));
    return largest;
}

struct CutNaming {
    std::string file, axisLabel;
};

// The x-z and y-z cuts get fixed file names and axis labels; any other cut is named by its
// position from 1, so index 2 gives "cut-3.png".
CutNaming cutNaming(const Cut& cut, std::size_t index) {
    if (cut.name == "x-z") return {"cut-x.png", "θx (deg)"};
    if (cut.name == "y-z") return {"cut-y.png", "θy (deg)"};
    return {"cut-" + std::to_string(index + 1) + ".png", "angle (deg)"};
}

// The report's files, into the folder `dir`, which is empty.
void writeReportFiles(const std::string& dir, const CheckResult& result) {
    // Pictures in the order they are written, which is the order the page shows them.
    std::vector<ReportPicture> pictures;
    // Measured and target on one scale, so that their colours compare directly.
    const MapScale farScale{MapScale::Sequential, std::max(largestMagnitude(result.farMeasured),
                                                           largestMagnitude(result.farTarget))};

    // A missing map writes no file and adds no picture, so the page never refers to a picture that
    // was not made.
    const auto map = [&](const std::optional<BinMap>& bins, const char* file, const char* title,
                         const MapScale& scale, bool degrees, const char* caption) {
        if (!bins) return;
        writeMapPicture(reportFilePath(dir, file), *bins, title, scale, degrees);
        pictures.push_back({file, caption});
    };
    // What the captions say follows what was compared: a maker's file checked alone has
    // no target to be drawn beside.
    const bool targeted = result.farTarget.has_value();
    // The spectral target is judged on its own: a spectral target name can go with a far field
    // that has no target.
    const bool lightTargeted = result.spectral && !result.spectral->targetName.empty();
    map(result.farMeasured, "far-measured.png", "Far field: measured", farScale, true,
        targeted ? "Far field of the ray set, relative to the target's peak; grey bins hold no "
                   "value."
                 : "Far field of the ray set, relative to its peak; grey bins hold no value.");
    map(result.farTarget, "far-target.png", "Far field: target", farScale, true,
        "Far field of the target, on the same colour scale as the ray set's.");
    // The diverging scale runs symmetrically from the difference's own largest magnitude, so zero
    // stays at the middle colour.
    map(result.farDifference, "far-difference.png", "Far field: measured − target",
        {MapScale::Diverging, largestMagnitude(result.farDifference)}, true,
        "Measured minus target, relative to the target's peak: red where the ray set gives "
        "more, blue where it gives less.");

    // A fixed ±5 rather than the largest value, so that pictures of different checks compare and
    // noise of about ±1 looks the same in every report.
    map(result.farDifferenceSigma, "far-difference-sigma.png", "Far field: (measured − target) / σ",
        {MapScale::Diverging, 5}, true,
        "Measured minus target in units of each bin's sampling uncertainty, on a fixed scale "
        "of ±5σ: a set that agrees shows noise of about ±1 everywhere; a deviation stands out "
        "in the dim bins as in the bright.");

    // One picture for each cut; a cut is drawn whatever its name.
    for (std::size_t i = 0; i < result.cuts.size(); ++i) {
        const Cut& cut = result.cuts[i];
        const CutNaming naming = cutNaming(cut, i);
        writeCutPicture(reportFilePath(dir, naming.file), cut, "Far-field cut " + cut.name,
                        naming.axisLabel);
        pictures.push_back(
            {naming.file, "Cut " + cut.name +
                              " of the far field: measured bins with one standard deviation of "
                              "sampling" +
                              (targeted ? ", the target as steps; hollow grey points are left "
                                          "out of the comparison."
                                        : ".")});
    }

    // The beam figures come as a set: the polar diagram, the profile and the cumulative curve are
    // all drawn, or none are.
    if (result.beam) {
        const BeamFigures& beam = *result.beam;
        writePolarPicture(reportFilePath(dir, "polar.png"), beam.planes);
        pictures.push_back({"polar.png",
                            std::string("Polar intensity diagram: the planes C0-C180 (x-z) and "
                                        "C90-C270 (y-z) around +z, each relative to its peak") +
                                (targeted ? "; the target dashed." : ".")});
        writeAngleCurvePicture(reportFilePath(dir, "profile.png"), beam.profile,
                               "Intensity averaged over azimuth", "relative intensity");
        pictures.push_back(
            {"profile.png", std::string("Intensity against polar angle averaged over azimuth, ") +
                                (targeted ? "relative to the target's greatest"
                                          : "relative to its peak averaged over neighbouring "
                                            "rings (a ring of few rays does not set it)") +
                                "; the band is ±1σ of the sampling noise, and hollow points "
                                "come from fewer than 100 rays (σ above 10 %)."});
        writeAngleCurvePicture(reportFilePath(dir, "cumulative.png"), beam.cumulative,
                               "Flux within polar angle", "share of the flux");
        pictures.push_back({"cumulative.png",
                            targeted ? "Share of the flux within each polar angle (encircled "
                                       "flux), measured and target."
                                     : "Share of the flux within each polar angle (encircled "
                                       "flux)."});
    }

    // The spectrum, the colour against angle and the colour map likewise come together.
    if (result.spectral) {
        const SpectralFigures& light = *result.spectral;
        writeSpectrumPicture(reportFilePath(dir, "spectrum.png"), light);
        pictures.push_back({"spectrum.png",
                            lightTargeted
                                ? "Spectrum of the rays in 1 nm bins, as shares of the flux over "
                                  "the target's largest share, with a band of one standard "
                                  "deviation of sampling; the target dashed."
                                : "Spectrum of the rays in 1 nm bins, as shares of the flux over "
                                  "their own largest share, with a band of one standard "
                                  "deviation of sampling."});
        writeColourAnglePicture(reportFilePath(dir, "colour-angle.png"), light);
        pictures.push_back({"colour-angle.png",
                            std::string("Colour against polar angle: CIE 1931 x and y of each "
                                        "5° ring with one standard deviation of sampling, hollow "
                                        "where the ring holds fewer than 50 rays' worth of flux") +
                                (lightTargeted ? "; the target's dashed." : ".")});
        writeColourMapPicture(reportFilePath(dir, "far-colour.png"), light.colourMap);
        pictures.push_back({"far-colour.png",
                            "Far field in the light's own colour: each bin's tristimulus values "
                            "as sRGB, as bright as its intensity relative to the brightest bin."});
    }

    // A spatial law's target beside the measured near field, on one scale, and their
    // difference in σ: the far field's pictures over the emitter.
    const bool nearTargeted = result.nearTarget.has_value();
    // The near field's own shared scale, kept apart from the far field's because the two measure
    // different quantities.
    const MapScale nearScale{MapScale::Sequential, std::max(largestMagnitude(result.nearMeasured),
                                                            largestMagnitude(result.nearTarget))};
    map(result.nearMeasured, "near-field.png", "Near field: measured", nearScale, false,
        nearTargeted ? "Near field of the ray set: flux per area relative to the uniform value, "
                       "on the same colour scale as the target's."
                     : "Near field: flux per area relative to the uniform value.");
    map(result.nearTarget, "near-target.png", "Near field: target", nearScale, false,
        "Near field the target's spatial law gives, on the same colour scale as the ray set's; "
        "grey cells are not compared.");
    map(result.nearDifferenceSigma, "near-difference-sigma.png",
        "Near field: (measured − target) / σ", {MapScale::Diverging, 5}, false,
        "Measured minus target in units of each cell's sampling uncertainty, on a fixed scale "
        "of ±5σ: a set that agrees shows noise of about ±1 over the emitter; grey cells are "
        "not judged.");

    // The flux histogram is written for every result, and its caption reports the bin count, range
    // and zero-flux count from the histogram itself.
    writeHistogramPicture(reportFilePath(dir, "flux-histogram.png"), result.fluxHistogram);
    const FluxHistogram& histogram = result.fluxHistogram;
    pictures.push_back({"flux-histogram.png",
                        "Flux per ray" + fluxUnitText(result) + ": " +
                            std::to_string(histogram.counts.size()) +
                            " bins from " + significantText(histogram.low, 6) + " to " +
                            significantText(histogram.high, 6) + "; rays of zero flux: " +
                            std::to_string(histogram.zero) + "."});

    // summary.json goes before the page, so it exists whenever the page does.
    writeReportFile(reportFilePath(dir, "summary.json"), summaryJson(result));
    // The page last: a page there means every file it shows is there too.
    writeReportFile(reportFilePath(dir, "index.html"), reportPage(result, pictures));
}

}  // namespace

std::string writeCheckReport(ReportFolder& folder, const CheckResult& result) {
    // Only the writing is guarded: putInPlace runs after it, so a failure leaves the folder as it
    // was, as the message states.
    try {
        writeReportFiles(folder.writingPath(), result);
    } catch (const Failure& failure) {
        // existed() picks the wording: a folder that was there is left as it was, and one that was
        // not is not created.
        Failure told(std::string(failure.what()) + "; the report folder '" +
                     escaped(folder.path()) +
                     (folder.existed() ? "' was left as it was" : "' was not created"));
        // The file named by the first failure is carried over, so callers still learn which
        // picture or file failed.
        if (!failure.file().empty()) told.namedFile(failure.file());
        throw told;
    }
    // Empty unless putInPlace reports a warning.
    return folder.putInPlace();
}

std::string writeCheckReport(const std::string& dir, const CheckResult& result) {
    // A folder taken just for this call, used as by the overload above.
    ReportFolder folder(dir);
    return writeCheckReport(folder, result);
}

}  // namespace lumiva
