// summaryJson: every figure of a check, for programs that read the report.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/check_report.h"
#include "report/report_text.h"

namespace lumiva {

namespace {

// Indented JSON, with the small containers (a point, a finding) on one line each.
class JsonText {
public:
    void open(char bracket, bool oneLine = false) {
        text_ += bracket;
        levels_.push_back({oneLine || insideOneLine(), true});
    }
    void close(char bracket) {
        const Level level = levels_.back();
        levels_.pop_back();
        if (!level.oneLine && !level.empty) newLine();
        text_ += bracket;
    }
    // Starts the next element of the array being written.
    void element() {
        Level& level = levels_.back();
        if (!level.empty) text_ += level.oneLine ? ", " : ",";
        if (!level.oneLine) newLine();
        level.empty = false;
    }
    void key(std::string_view name) {
        element();
        text_ += jsonString(name);
        text_ += ": ";
    }
    void raw(std::string_view name, std::string_view value) {
        key(name);
        text_ += value;
    }
    void number(std::string_view name, double value) { raw(name, jsonNumber(value)); }
    void count(std::string_view name, std::uint64_t value) { raw(name, std::to_string(value)); }
    void integer(std::string_view name, int value) { raw(name, std::to_string(value)); }
    void flag(std::string_view name, bool value) { raw(name, value ? "true" : "false"); }
    void string(std::string_view name, std::string_view value) { raw(name, jsonString(value)); }
    // A text that is absent when empty.
    void optionalString(std::string_view name, std::string_view value) {
        raw(name, value.empty() ? "null" : jsonString(value));
    }
    void optionalNumber(std::string_view name, const std::optional<double>& value) {
        raw(name, value ? jsonNumber(*value) : "null");
    }
    void appendRaw(std::string_view value) { text_ += value; }

    std::string finished() { return text_ + "\n"; }

private:
    struct Level {
        bool oneLine;
        bool empty;
    };
    bool insideOneLine() const { return !levels_.empty() && levels_.back().oneLine; }
    void newLine() {
        text_ += '\n';
        text_.append(2 * levels_.size(), ' ');
    }

    std::string text_;
    std::vector<Level> levels_;
};

void writeMap(JsonText& json, std::string_view name, const std::optional<BinMap>& map) {
    if (!map) {
        json.raw(name, "null");
        return;
    }
    json.key(name);
    json.open('{');
    json.integer("nx", map->nx);
    json.integer("ny", map->ny);
    json.number("x_low", map->xLow);
    json.number("x_high", map->xHigh);
    json.number("y_low", map->yLow);
    json.number("y_high", map->yHigh);
    json.string("x_label", map->xLabel);
    json.string("y_label", map->yLabel);
    json.string("value_label", map->valueLabel);
    std::uint64_t withValue = 0;
    for (const std::optional<double>& v : map->values)
        if (v) ++withValue;
    json.count("bins_with_value", withValue);
    json.close('}');
}

}  // namespace

std::string summaryJson(const CheckResult& result) {
    JsonText json;
    json.open('{');
    json.string("path", result.path);
    json.string("format", result.format);
    json.optionalString("target", result.target);

    json.count("rays", result.rays);
    json.number("total_flux", result.totalFlux);
    json.number("min_flux", result.minFlux);
    json.number("mean_flux", result.meanFlux);
    json.number("max_flux", result.maxFlux);
    json.number("zero_flux_share", result.zeroFluxShare);
    json.number("effective_rays", result.effectiveRays);
    json.optionalNumber("fill_uniformity", result.fillUniformity);
    json.optionalNumber("fill_uniformity_noise", result.fillUniformityNoise);
    json.count("header_lines", result.headerLines);
    if (result.tm25) {
        const Tm25Facts& t = *result.tm25;
        json.key("tm25");
        json.open('{');
        json.integer("version", t.version);
        json.integer("creation_method", t.creationMethod);
        json.string("date", t.date);
        json.integer("spectral_identifier", t.spectralIdentifier);
        json.key("texts");
        json.open('{');
        for (const auto& [name, value] : t.texts) json.string(name, value);
        json.close('}');
        json.key("columns");
        json.open('[', true);
        for (const std::string& column : t.columns) {
            json.element();
            json.appendRaw(jsonString(column));
        }
        json.close(']');
        json.count("spectrum_tables", t.spectrumTables);
        const auto stated = [](double value) {
            return std::isfinite(value) && value != 0 ? std::optional<double>(value) : std::nullopt;
        };
        json.optionalNumber("stated_radiant_flux", stated(t.statedRadiant));
        json.optionalNumber("stated_luminous_flux", stated(t.statedLuminous));
        json.optionalNumber("radiant_flux_sum", t.radiantSum);
        json.optionalNumber("luminous_flux_sum", t.luminousSum);
        json.optionalNumber("stated_min_wavelength", stated(t.statedMinWavelength));
        json.optionalNumber("stated_max_wavelength", stated(t.statedMaxWavelength));
        json.optionalNumber("min_wavelength", t.minWavelength);
        json.optionalNumber("max_wavelength", t.maxWavelength);
        json.close('}');
    }

    json.flag("structure_sound", result.structureSound);
    json.key("structure");
    json.open('[');
    for (const StructuralFinding& finding : result.structure) {
        json.element();
        json.open('{', true);
        json.string("rule", finding.rule);
        json.count("offending", finding.offending);
        json.count("first_ray", finding.firstRay);
        json.number("offending_flux_share", finding.offendingFluxShare);
        json.flag("judged", finding.judged);
        json.flag("failed", finding.failed);
        json.close('}');
    }
    json.close(']');
    json.key("warnings");
    json.open('[');
    for (const std::string& warning : result.warnings) {
        json.element();
        json.appendRaw(jsonString(warning));
    }
    json.close(']');

    if (result.comparison) {
        const FarFieldComparison& c = *result.comparison;
        json.key("comparison");
        json.open('{');
        json.integer("well_sampled_bins", c.wellSampledBins);
        json.integer("excluded_bins", c.excludedBins);
        json.integer("bright_bins", c.brightBins);
        json.flag("comparable", c.comparable);
        json.flag("too_few_bins", c.tooFew);
        json.number("rms_deviation", c.rmsDeviation);
        json.number("plain_rms", c.plainRms);
        json.number("reduced_chi_square", c.reducedChiSquare);
        json.number("chi_square_limit", c.chiSquareLimit);
        json.integer("degrees_of_freedom", c.degreesOfFreedom);
        json.number("flux_scale", c.fluxScale);
        json.flag("within_noise", c.withinNoise);
        json.flag("within_tolerance", c.withinTolerance);
        json.close('}');
    } else {
        json.raw("comparison", "null");
    }
    json.optionalString("far_field_note", result.farFieldNote);

    writeMap(json, "far_measured", result.farMeasured);
    writeMap(json, "far_target", result.farTarget);
    writeMap(json, "far_difference", result.farDifference);
    writeMap(json, "near_measured", result.nearMeasured);

    json.key("cuts");
    json.open('[');
    for (const Cut& cut : result.cuts) {
        json.element();
        json.open('{');
        json.string("name", cut.name);
        json.key("points");
        json.open('[');
        for (const CutPoint& p : cut.points) {
            json.element();
            json.open('{', true);
            json.number("angle", p.angle);
            json.number("measured", p.measured);
            json.number("uncertainty", p.uncertainty);
            json.optionalNumber("target", p.target);
            json.flag("compared", p.compared);
            json.close('}');
        }
        json.close(']');
        json.close('}');
    }
    json.close(']');

    const FluxHistogram& histogram = result.fluxHistogram;
    json.key("flux_histogram");
    json.open('{');
    json.number("low", histogram.low);
    json.number("high", histogram.high);
    json.count("zero", histogram.zero);
    json.key("counts");
    json.open('[', true);
    for (const std::uint64_t count : histogram.counts) {
        json.element();
        json.appendRaw(std::to_string(count));
    }
    json.close(']');
    json.close('}');

    json.number("tolerance", result.tolerance);
    json.string("verdict", result.verdict == Verdict::Pass              ? "pass"
                           : result.verdict == Verdict::PassPossiblyCut ? "pass_possibly_cut"
                                                                        : "mismatch");
    json.string("verdict_reason", result.verdictReason);
    json.close('}');
    return json.finished();
}

}  // namespace lumiva
