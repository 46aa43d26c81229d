// summaryJson: every figure of a check, for programs that read the report, written with
// nlohmann-json in the order the keys are set.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "report/check_report.h"
#include "report/report_text.h"

namespace lumiva {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: a figure that is not finite is null.
Json figure(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// An empty optional and a non-finite value both come out as null, so a reader cannot tell them
// apart.
Json figure(const std::optional<double>& value) { return value ? figure(*value) : Json(nullptr); }

// Texts from a result (a path above all) may hold any bytes; JSON wants UTF-8.
Json text(std::string_view value) { return validUtf8(value); }

// A text that is absent when empty.
Json optionalText(std::string_view value) { return value.empty() ? Json(nullptr) : text(value); }

// An absent map is written as null. Otherwise only the map's shape, range and labels are written,
// plus a count of the bins that hold a value. For example, values {1.0, empty, 3.0} give
// bins_with_value 2.
Json mapJson(const std::optional<BinMap>& map) {
    if (!map) return nullptr;
    std::uint64_t withValue = 0;
    for (const std::optional<double>& v : map->values)
        if (v) ++withValue;
    return {{"nx", map->nx},
            {"ny", map->ny},
            {"x_low", figure(map->xLow)},
            {"x_high", figure(map->xHigh)},
            {"y_low", figure(map->yLow)},
            {"y_high", figure(map->yHigh)},
            {"x_label", text(map->xLabel)},
            {"y_label", text(map->yLabel)},
            {"value_label", text(map->valueLabel)},
            {"bins_with_value", withValue}};
}

Json tm25Json(const Tm25Facts& t) {
    Json texts = Json::object();
    // Names pass through validUtf8 like the values do, because object keys must be UTF-8 too.
    for (const auto& [name, value] : t.texts) texts[validUtf8(name)] = text(value);
    Json columns = Json::array();
    for (const std::string& column : t.columns) columns.push_back(text(column));
    // The header's totals and range are stated when finite and not 0.
    const auto stated = [](double value) {
        return std::isfinite(value) && value != 0 ? figure(value) : Json(nullptr);
    };
    return {{"version", t.version},
            {"creation_method", t.creationMethod},
            {"date", text(t.date)},
            {"spectral_identifier", t.spectralIdentifier},
            {"texts", texts},
            {"columns", columns},
            {"spectrum_tables", t.spectrumTables},
            {"stated_radiant_flux", stated(t.statedRadiant)},
            {"stated_luminous_flux", stated(t.statedLuminous)},
            {"radiant_flux_sum", figure(t.radiantSum)},
            {"luminous_flux_sum", figure(t.luminousSum)},
            {"stated_min_wavelength", stated(t.statedMinWavelength)},
            {"stated_max_wavelength", stated(t.statedMaxWavelength)},
            {"min_wavelength", figure(t.minWavelength)},
            {"max_wavelength", figure(t.maxWavelength)}};
}

// Any standing other than Within and Beyond is written as "undecided".
const char* standingName(Standing standing) {
    return standing == Standing::Within   ? "within"
           : standing == Standing::Beyond ? "beyond"
                                          : "undecided";
}

// The deviation's uncertainty is computed from the estimate at write time. mean_square is written
// as the raw number, without going through figure.
Json testJson(const FarFieldTest& t) {
    return {{"name", text(t.name)},
            {"measure", text(t.measure)},
            {"bins", t.bins},
            {"significance", figure(t.significance)},
            {"limit", figure(t.limit)},
            {"deviation", figure(t.deviation)},
            {"deviation_uncertainty", figure(t.estimate.uncertainty())},
            {"mean_square", t.estimate.meanSquare},
            {"where", text(t.where)},
            {"significant", t.significant},
            {"against_tolerance", standingName(t.standing)}};
}

// The tests keep the order of c.tests. The counts and flags are written as they are, and each
// figure that is not finite becomes null.
Json comparisonJson(const FarFieldComparison& c) {
    Json tests = Json::array();
    for (const FarFieldTest& t : c.tests) tests.push_back(testJson(t));
    return {{"well_sampled_bins", c.wellSampledBins},
            {"excluded_bins", c.excludedBins},
            {"bright_bins", c.brightBins},
            {"comparable", c.comparable},
            {"too_few_bins", c.tooFew},
            {"rms_deviation", figure(c.rmsDeviation)},
            {"rms_deviation_uncertainty", figure(c.rmsUncertainty)},
            {"mean_square_deviation", figure(c.meanSquare)},
            {"mean_square_deviation_uncertainty", figure(c.meanSquareUncertainty)},
            {"plain_rms", figure(c.plainRms)},
            {"reduced_chi_square", figure(c.reducedChiSquare)},
            {"chi_square_limit", figure(c.chiSquareLimit)},
            {"degrees_of_freedom", c.degreesOfFreedom},
            {"flux_scale", figure(c.fluxScale)},
            {"within_noise", c.withinNoise},
            {"within_tolerance", c.withinTolerance},
            {"beyond_tolerance", c.beyondTolerance},
            {"tolerance_z", figure(c.toleranceZ)},
            {"false_alarm_rate", figure(c.falseAlarm)},
            {"tests", tests}};
}

// Each point goes through figure on its own, so a point whose values are not finite still takes
// its place in the list.
Json cutJson(const Cut& cut) {
    Json points = Json::array();
    for (const CutPoint& p : cut.points)
        points.push_back({{"angle", figure(p.angle)},
                          {"measured", figure(p.measured)},
                          {"uncertainty", figure(p.uncertainty)},
                          {"target", figure(p.target)},
                          {"compared", p.compared}});
    return {{"name", text(cut.name)}, {"points", points}};
}

Json beamJson(const BeamFigures& b) {
    Json planes = Json::array();
    for (const PlaneBeam& p : b.planes)
        planes.push_back({{"name", text(p.name)},
                          {"beam_angle", figure(p.beamAngle)},
                          {"field_angle", figure(p.fieldAngle)},
                          {"target_beam_angle", figure(p.targetBeamAngle)},
                          {"target_field_angle", figure(p.targetFieldAngle)}});
    return {{"planes", planes},
            {"peak_x", figure(b.peakX)},
            {"peak_y", figure(b.peakY)},
            {"centroid_x", figure(b.centroidX)},
            {"centroid_y", figure(b.centroidY)},
            {"target_centroid_x", figure(b.targetCentroidX)},
            {"target_centroid_y", figure(b.targetCentroidY)},
            {"centroid_offset_x", figure(b.offsetX)},
            {"centroid_offset_y", figure(b.offsetY)},
            {"outside_beam_share", figure(b.outsideBeamShare)}};
}

// No temperature gives null, not an object with null members.
Json temperatureJson(const std::optional<ColourTemperature>& cct) {
    if (!cct) return nullptr;
    return {{"kelvin", figure(cct->kelvin)}, {"duv", figure(cct->duv)}};
}

Json spectralJson(const SpectralFigures& f) {
    Json rings = Json::array();
    for (const ColourRing& r : f.rings)
        rings.push_back({{"from", figure(r.from)},
                         {"to", figure(r.to)},
                         {"flux_share", figure(r.share)},
                         {"effective_rays", figure(r.effectiveRays)},
                         {"x", figure(r.x)},
                         {"y", figure(r.y)},
                         {"sigma_x", figure(r.sigmaX)},
                         {"sigma_y", figure(r.sigmaY)},
                         {"shift_uv", figure(r.shift)},
                         {"sigma_shift_uv", figure(r.sigmaShift)},
                         {"target_x", figure(r.targetX)},
                         {"target_y", figure(r.targetY)},
                         {"target_shift_uv", figure(r.targetShift)},
                         {"difference_uv", figure(r.difference)},
                         {"judged", r.judged}});
    // Each entry is converted separately, so a non-finite entry becomes null but the array keeps
    // its length. Index i in each array therefore still matches the same wavelength bin.
    Json measured = Json::array(), uncertainty = Json::array(), target = Json::array();
    for (const double v : f.measured) measured.push_back(figure(v));
    for (const double v : f.uncertainty) uncertainty.push_back(figure(v));
    for (const double v : f.target) target.push_back(figure(v));
    // bin_nm is always written as 1. target_spectrum is null when there is no target spectrum,
    // while measured and uncertainty are always arrays, even when empty.
    return {{"target", optionalText(f.targetName)},
            {"first_nm", figure(f.from)},
            {"bin_nm", 1},
            {"measured", measured},
            {"uncertainty", uncertainty},
            {"target_spectrum", f.target.empty() ? Json(nullptr) : target},
            {"peak_nm", figure(f.peak)},
            {"centroid_nm", figure(f.centroid)},
            {"target_peak_nm", figure(f.targetPeak)},
            {"target_centroid_nm", figure(f.targetCentroid)},
            {"x", figure(f.x)},
            {"y", figure(f.y)},
            {"sigma_x", figure(f.sigmaX)},
            {"sigma_y", figure(f.sigmaY)},
            {"target_x", figure(f.targetX)},
            {"target_y", figure(f.targetY)},
            {"cct", temperatureJson(f.cct)},
            {"target_cct", temperatureJson(f.targetCct)},
            {"efficacy", figure(f.efficacy)},
            {"target_efficacy", figure(f.targetEfficacy)},
            {"rings", rings}};
}

// Any verdict not listed, Mismatch included, is written as "mismatch".
const char* verdictName(Verdict verdict) {
    return verdict == Verdict::Pass                ? "pass"
           : verdict == Verdict::PassWithDeviation ? "pass_with_deviation"
           : verdict == Verdict::PassPossiblyCut   ? "pass_possibly_cut"
           : verdict == Verdict::Undecided         ? "undecided"
                                                   : "mismatch";
}

}  // namespace

// Builds one ordered object from top to bottom. Key order in the output is the order of these
// assignments, so moving a line moves its key. Every text goes through text() or validUtf8 first,
// because nlohmann's dump throws on invalid UTF-8 by default.
std::string summaryJson(const CheckResult& result) {
    Json json;
    // The format version comes first, so a reader can check it before anything else.
    json["version"] = kSummaryJsonVersion;
    json["path"] = text(result.path);
    json["format"] = text(result.format);
    json["target"] = optionalText(result.target);
    // Which parts were judged, and why; how a User Defined target read its profiles.
    json["judged"] = result.target.empty()
                         ? Json(nullptr)
                         : Json{{"emitter", result.emitterJudged}, {"why", text(result.judgedWhy)}};
    if (result.reading) {
        const TargetReading& t = *result.reading;
        Json reading = {{"window", t.window}, {"why", text(t.why)}};
        // The carried positions and the cost figures are added only when a window was used.
        // Without a window the object holds just window and why.
        if (t.window) {
            reading["carried_y"] = figure(t.carriedY);
            reading["carried_x"] = figure(t.carriedX);
            // A window without a cost still gets both cost keys, set to null.
            reading["rms_over_peak"] = t.cost ? figure(t.cost->rmsOverPeak) : Json(nullptr);
            reading["flux_difference"] = t.cost ? figure(t.cost->fluxDifference) : Json(nullptr);
        }
        json["profile_reading"] = reading;
    } else {
        json["profile_reading"] = nullptr;
    }

    // The ray count is an integer and is written without going through figure.
    json["rays"] = result.rays;
    json["total_flux"] = figure(result.totalFlux);
    // The fluxes' unit as the set states it; null: relative (text formats).
    json["flux_unit"] = result.fluxUnit.empty() ? Json() : Json(result.fluxUnit);
    json["min_flux"] = figure(result.minFlux);
    json["mean_flux"] = figure(result.meanFlux);
    json["max_flux"] = figure(result.maxFlux);
    json["zero_flux_share"] = figure(result.zeroFluxShare);
    json["effective_rays"] = figure(result.effectiveRays);
    json["fill_uniformity"] = figure(result.fillUniformity);
    json["fill_uniformity_noise"] = figure(result.fillUniformityNoise);
    json["header_lines"] = result.headerLines;
    // Unlike most sections, tm25 is left out entirely when there are no facts, so a reader must
    // check whether the key exists, not whether it is null.
    if (result.tm25) json["tm25"] = tm25Json(*result.tm25);

    json["structure_sound"] = result.structureSound;
    // structure and warnings start as empty arrays, so they appear even when nothing was found.
    json["structure"] = Json::array();
    for (const StructuralFinding& finding : result.structure)
        json["structure"].push_back({{"rule", text(finding.rule)},
                                     {"offending", finding.offending},
                                     {"first_ray", finding.firstRay},
                                     {"offending_flux_share", figure(finding.offendingFluxShare)},
                                     {"judged", finding.judged},
                                     {"failed", finding.failed}});
    json["warnings"] = Json::array();
    for (const std::string& warning : result.warnings) json["warnings"].push_back(text(warning));

    // No comparison gives null. The note is null when its text is empty.
    json["comparison"] = result.comparison ? comparisonJson(*result.comparison) : Json(nullptr);
    json["far_field_note"] = optionalText(result.farFieldNote);

    json["far_measured"] = mapJson(result.farMeasured);
    json["far_target"] = mapJson(result.farTarget);
    json["far_difference"] = mapJson(result.farDifference);
    json["near_measured"] = mapJson(result.nearMeasured);
    // Only a near field tested against a spatial law has a target, and a test: among the
    // far field's tests, or judged alone where the far field was not compared.
    if (result.nearTarget) json["near_target"] = mapJson(result.nearTarget);
    if (const FarFieldTest* test = nearFieldTest(result)) {
        // Reads the false-alarm rate and tolerance z from nearAlone when it is present, and
        // otherwise from the far-field comparison. When nearAlone is empty this dereferences
        // result.comparison, so a test found here must then come with a comparison.
        const FarFieldComparison& by = result.nearAlone ? *result.nearAlone : *result.comparison;
        json["near_field"] = {{"judged", result.nearAlone ? "alone" : "with_far_field"},
                              {"false_alarm_rate", figure(by.falseAlarm)},
                              {"tolerance_z", figure(by.toleranceZ)},
                              {"test", testJson(*test)}};
    }

    json["cuts"] = Json::array();
    for (const Cut& cut : result.cuts) json["cuts"].push_back(cutJson(cut));

    // The histogram is always written, even for an empty ray set. zero and counts are written
    // unconverted.
    const FluxHistogram& histogram = result.fluxHistogram;
    json["flux_histogram"] = {{"low", figure(histogram.low)},
                              {"high", figure(histogram.high)},
                              {"zero", histogram.zero},
                              {"counts", histogram.counts}};

    json["beam"] = result.beam ? beamJson(*result.beam) : Json(nullptr);
    json["spectral"] = result.spectral ? spectralJson(*result.spectral) : Json(nullptr);

    json["tolerance"] = figure(result.tolerance);
    json["strict"] = result.strict;
    json["verdict"] = verdictName(result.verdict);
    json["verdict_reason"] = text(result.verdictReason);
    // Indents by two spaces and ends the text with a newline.
    return json.dump(2) + "\n";
}

}  // namespace lumiva
