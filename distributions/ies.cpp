#include "distributions/intensity_table.h"

#include <cmath>
#include <string>
#include <vector>

#include "distributions/photometric_numbers.h"

namespace lumiva {

std::string iesText(const IntensityTable& table, const PhotometricLabels& labels) {
    using photometric::number;
    using photometric::oneLine;
    // Lines hold at most 132 characters; a keyword line leaves room for its keyword.
    constexpr std::size_t kMostText = 110;
    const auto keyword = [&](std::string& out, const char* name, const std::string& value,
                             const char* otherwise) {
        out += std::string("[") + name + "] " + oneLine(value.empty() ? otherwise : value, kMostText) +
               "\r\n";
    };
    std::string out = "IES:LM-63-2019\r\n";
    keyword(out, "TEST", labels.test, "none");
    keyword(out, "TESTLAB", labels.laboratory, "none");
    keyword(out, "ISSUEDATE", labels.issueDate, "unknown");
    keyword(out, "MANUFAC", labels.manufacturer, "unknown");
    if (!labels.luminaire.empty()) keyword(out, "LUMINAIRE", labels.luminaire, "");
    keyword(out, "FILEGENINFO", "", "Measured from a ray set by lumiva-check");
    for (const std::string& note : labels.notes) keyword(out, "OTHER", note, "");
    out += "TILT=NONE\r\n";

    // Candela when the flux is in lumens; otherwise candela per 1000 lm of a lamp rated
    // 1000 lm. The values are written with the largest as 1000 and the multiplier scaling
    // them back, so that three decimals keep six digits of the peak.
    const double perFlux = table.lumens || !(table.flux > 0) ? 1 : 1000 / table.flux;
    const double peak = photometric::peakOf(table) * perFlux;
    const double multiplier = peak > 0 ? peak / 1000 : 1;
    // Horizontal angles 0 ... 360: the last plane is C0 again, as files without symmetry
    // end.
    std::vector<std::string> verticals, horizontals;
    for (const double angle : table.verticals) verticals.push_back(number(angle));
    for (const double angle : table.planes) horizontals.push_back(number(angle));
    horizontals.push_back("360");
    out += "1 " + std::string(table.lumens ? "-1" : "1000") + " " + number(multiplier) + " " +
           std::to_string(verticals.size()) + " " + std::to_string(horizontals.size()) +
           " 1 2 0 0 0\r\n";
    // Ballast factor, file generation type (1.00010: computer simulation), input watts.
    out += "1 1.00010 0\r\n";
    photometric::appendLines(out, verticals, 10);
    photometric::appendLines(out, horizontals, 10);
    for (std::size_t p = 0; p <= table.planes.size(); ++p) {
        const std::vector<double>& plane = table.intensity[p % table.planes.size()];
        std::vector<std::string> values;
        for (const double value : plane) values.push_back(number(value * perFlux / multiplier, 3));
        photometric::appendLines(out, values, 10);
    }
    return out;
}

}  // namespace lumiva
