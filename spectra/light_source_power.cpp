#include "spectra/light_source_power.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/table_search.h"
#include "base/text_file.h"
#include "spectra/cie1931.h"
#include "spectra/cie_led.h"
#include "spectra/colour_temperature.h"

namespace lumiva {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}


// Input in a message: its control characters escaped, a long text cut.
std::string quoted(std::string_view text) { return quotedInput(text); }

std::string shown(double value) { return roundTripText(value); }

// The fields of a line: blanks, commas and semicolons separate them.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && separator(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !separator(line[end])) ++end;
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

bool parsed(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

void checkWavelength(double nm, const std::string& path, std::size_t line) {
    if (!(nm >= kShortestWavelength && nm <= kLongestWavelength)) {
        Failure failure("wavelength " + shown(nm) + " nm is outside " + shown(kShortestWavelength) +
                        " ... " + shown(kLongestWavelength) + " nm");
        if (!path.empty()) failure.inFile(path);
        if (line > 0) failure.atLine(line);
        throw failure;
    }
}

}  // namespace

bool isSpectrumName(std::string_view name) {
    const std::string wanted = upper(name);
    return std::any_of(std::begin(kCieLedNames), std::end(kCieLedNames),
                       [&](const char* known) { return wanted == known; });
}

Spectrum namedSpectrum(std::string_view name) {
    const std::string wanted = upper(name);
    for (std::size_t i = 0; i < kCieLedCount; ++i)
        if (wanted == kCieLedNames[i]) {
            Spectrum s;
            for (int nm = kCieLedFirstNm; nm <= kCieLedLastNm; ++nm) {
                s.nanometres.push_back(nm);
                s.power.push_back(kCieLed[nm - kCieLedFirstNm][i]);
            }
            return s;
        }
    throw Failure(quoted(name) + " is no spectrum name: the names are " + spectrumNameList());
}

std::vector<SpectrumNameFacts> spectrumNames() {
    std::vector<SpectrumNameFacts> names;
    for (std::size_t i = 0; i < kCieLedCount; ++i) {
        const Chromaticity c = chromaticityOf(namedSpectrum(kCieLedNames[i]));
        const Tristimulus t{c.x / c.y, 1, (1 - c.x - c.y) / c.y};
        const std::optional<ColourTemperature> cct = colourTemperatureOf(t);
        names.push_back({kCieLedNames[i], cct ? cct->kelvin : 0, cct ? cct->duv : 0});
    }
    return names;
}

std::string spectrumNameList() {
    std::string list;
    const std::vector<SpectrumNameFacts> names = spectrumNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        list += std::string(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].name +
                " (" + std::to_string(static_cast<long>(std::lround(names[i].kelvin))) + " K)";
    return list;
}

Spectrum singleWavelength(double nanometres) {
    checkWavelength(nanometres, "", 0);
    return {{nanometres}, {1}};
}

Spectrum parseSpectrumText(std::string_view text, const std::string& path) {
    const auto fail = [&](const std::string& message, std::size_t line) {
        Failure failure(message);
        failure.inFile(path);
        if (line > 0) failure.atLine(line);
        throw failure;
    };
    Spectrum s;
    const std::vector<std::string> lines = splitLines(text);
    bool headerAllowed = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        std::string_view line = lines[i];
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.empty()) continue;
        double nm = 0, power = 0;
        const bool first = parsed(fields[0], nm);
        if (!first && headerAllowed &&
            std::isalpha(static_cast<unsigned char>(fields[0].front()))) {
            headerAllowed = false;  // a line of column names
            continue;
        }
        headerAllowed = false;
        if (!first)
            fail(quoted(fields[0]) + " is not a wavelength (a number of nm)", number);
        if (fields.size() < 2) fail("a wavelength without its power", number);
        if (fields.size() > 2)
            fail("more than two columns: " + quoted(fields[2]) + " after the power", number);
        if (!parsed(fields[1], power))
            fail("the power " + quoted(fields[1]) + " is not a number", number);
        if (!std::isfinite(nm)) fail("wavelength " + quoted(fields[0]) + " is not a finite number", number);
        checkWavelength(nm, path, number);
        if (!std::isfinite(power))
            fail("the power " + quoted(fields[1]) + " is not a finite number", number);
        if (power < 0) fail("the power " + quoted(fields[1]) + " is negative", number);
        if (!s.nanometres.empty() && !(nm > s.nanometres.back()))
            fail("wavelength " + shown(nm) + " does not follow " + shown(s.nanometres.back()) +
                     " in increasing order",
                 number);
        if (s.nanometres.size() == kMostSpectrumPoints)
            fail("more than " + std::to_string(kMostSpectrumPoints) + " points", number);
        s.nanometres.push_back(nm);
        s.power.push_back(power);
    }
    if (s.nanometres.size() < 2)
        fail("a spectrum needs at least two points, the file has " +
                 std::to_string(s.nanometres.size()),
             0);
    if (std::all_of(s.power.begin(), s.power.end(), [](double p) { return p == 0; }))
        fail("every power is 0: the spectrum has no light", 0);
    // Only the powers' ratios matter. Scaled by the power of two that brings the largest
    // into 1 ... 2, which is exact, so every ratio, draw and sum is what the file's values
    // give, while sums of powers of 1e308 cannot overflow nor those of 1e-300 lose their
    // digits.
    int exponent = 0;
    std::frexp(*std::max_element(s.power.begin(), s.power.end()), &exponent);
    for (double& power : s.power) power = std::ldexp(power, 1 - exponent);
    return s;
}

Spectrum readSpectrumFile(const std::string& path) {
    // Lines beyond the most points a spectrum may hold, and a header and comments.
    const std::vector<std::string> lines = readLines(path, 2 * kMostSpectrumPoints);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return parseSpectrumText(text, path);
}

WavelengthDraw::WavelengthDraw(const Spectrum& spectrum)
    : nanometres_(spectrum.nanometres), power_(spectrum.power) {
    cumulative_.push_back(0);
    for (std::size_t i = 1; i < nanometres_.size(); ++i)
        cumulative_.push_back(cumulative_.back() + (power_[i - 1] + power_[i]) / 2 *
                                                       (nanometres_[i] - nanometres_[i - 1]));
}

double WavelengthDraw::at(double u) const {
    if (nanometres_.size() == 1) return nanometres_.front();
    const double area = u * cumulative_.back();
    // The segment that holds `area`: the last point whose cumulative area is at most it,
    // and never a segment of no area.
    std::size_t i = firstAbove(cumulative_.data(), cumulative_.size(), area);
    i = std::clamp<std::size_t>(i, 1, nanometres_.size() - 1) - 1;
    while (i + 2 < nanometres_.size() && cumulative_[i + 1] == cumulative_[i]) ++i;
    // Within it the density is p(t) = a + k t, t from its start: solve a t + k t²/2 = rest in
    // the form that loses no digits when k t is small against a.
    const double width = nanometres_[i + 1] - nanometres_[i];
    const double a = power_[i], k = (power_[i + 1] - power_[i]) / width;
    const double rest = std::max(0.0, area - cumulative_[i]);
    const double root = std::sqrt(std::max(0.0, a * a + 2 * k * rest));
    const double t = a + root > 0 ? 2 * rest / (a + root) : 0;
    return nanometres_[i] + std::min(t, width);
}

Chromaticity chromaticityOf(const Spectrum& spectrum) {
    double X = 0, Y = 0, Z = 0;
    if (spectrum.single()) {
        // The locus, at the table's nearest end beyond it.
        const Cie1931Row o = observerAt(std::clamp(spectrum.nanometres.front(),
                                                   double{kCie1931FirstNm}, double{kCie1931LastNm}));
        X = o.x;
        Y = o.y;
        Z = o.z;
    } else {
        const std::vector<double>& nm = spectrum.nanometres;
        const std::vector<double>& p = spectrum.power;
        std::size_t segment = 0;
        for (int l = kCie1931FirstNm; l <= kCie1931LastNm; ++l) {
            if (l < nm.front() || l > nm.back()) continue;
            while (segment + 2 < nm.size() && nm[segment + 1] < l) ++segment;
            const double t = (l - nm[segment]) / (nm[segment + 1] - nm[segment]);
            const double power = p[segment] + (p[segment + 1] - p[segment]) * std::clamp(t, 0.0, 1.0);
            const Cie1931Row& row = kCie1931[l - kCie1931FirstNm];
            X += power * row.x;
            Y += power * row.y;
            Z += power * row.z;
        }
    }
    const double sum = X + Y + Z;
    if (!(sum > 0)) return {0, 0};
    // Each quotient rounds on its own, so where Z is 0 (light beyond 650 nm alone) x + y
    // could exceed 1 by an ulp and leave the triangle; 1 - x keeps it in.
    const double x = X / sum, y = Y / sum;
    return {x, x + y > 1 ? 1 - x : y};
}

double luminousEfficacy(const Spectrum& spectrum) {
    if (spectrum.single())
        return kMaximumLuminousEfficacy * luminousEfficiency(spectrum.nanometres.front());
    const std::vector<double>& nm = spectrum.nanometres;
    const std::vector<double>& p = spectrum.power;
    // Each segment in steps of at most 0.1 nm, at their middles: V(λ) is tabulated every
    // nanometre, so the rule's error is far below the table's own.
    double power = 0, visible = 0;
    for (std::size_t s = 0; s + 1 < nm.size(); ++s) {
        const double width = nm[s + 1] - nm[s];
        power += width * (p[s] + p[s + 1]) / 2;
        const int steps = std::max(1, static_cast<int>(std::ceil(width / 0.1)));
        const double step = width / steps;
        for (int k = 0; k < steps; ++k) {
            const double t = (k + 0.5) / steps;
            const double at = nm[s] + t * width;
            visible += step * (p[s] + (p[s + 1] - p[s]) * t) * luminousEfficiency(at);
        }
    }
    return power > 0 ? kMaximumLuminousEfficacy * visible / power : 0;
}

}  // namespace lumiva
