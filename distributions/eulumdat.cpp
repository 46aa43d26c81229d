#include "distributions/intensity_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distributions/photometric_numbers.h"

namespace lumiva {

std::string eulumdatText(const IntensityTable& table, const PhotometricLabels& labels) {
    using photometric::number;
    using photometric::oneLine;
    const std::size_t planes = table.planes.size(), verticals = table.verticals.size();
    const double planeStep = planes > 1 ? table.planes[1] - table.planes[0] : 360;
    const double verticalStep = verticals > 1 ? table.verticals[1] - table.verticals[0] : 180;
    const auto text = [](const std::string& value, const char* otherwise, std::size_t most) {
        return oneLine(value.empty() ? otherwise : value, most) + "\r\n";
    };
    // The share of the flux below the horizon of a luminaire hung with its axis down: the
    // vertical angles under 90 degrees, by the intensities over their zones.
    double below = 0, all = 0;
    for (std::size_t v = 0; v < verticals; ++v) {
        const double deg = 3.14159265358979323846 / 180;
        const double lo = std::max(0.0, table.verticals[v] - verticalStep / 2);
        const double hi = std::min(180.0, table.verticals[v] + verticalStep / 2);
        double zone = 0;
        for (std::size_t p = 0; p < planes; ++p) zone += table.intensity[p][v];
        zone *= (std::cos(lo * deg) - std::cos(hi * deg)) * 2 * 3.14159265358979323846 /
                static_cast<double>(planes);
        all += zone;
        if (table.verticals[v] < 90) below += zone;
        else if (table.verticals[v] == 90) below += zone / 2;
    }
    const double lampFlux = table.lumens && table.flux > 0 ? table.flux : 1000;
    const double perKlm = table.flux > 0 ? 1000 / table.flux : 1;

    std::string out;
    out += text(labels.manufacturer, "Lumiva LED", 78);
    out += "0\r\n";  // type indicator: a point source without symmetry
    out += "0\r\n";  // symmetry indicator: none, every plane stored
    out += std::to_string(planes) + "\r\n" + number(planeStep) + "\r\n";
    out += std::to_string(verticals) + "\r\n" + number(verticalStep) + "\r\n";
    out += text(labels.test, "none", 78);
    out += text(labels.luminaire, "ray set", 78);
    out += text("", "none", 78);  // luminaire number
    out += text(labels.fileName, "none", 8 + 70);
    out += text(labels.issueDate, "unknown", 78);
    // Luminaire and luminous area: a point.
    for (int line = 13; line <= 21; ++line) out += "0\r\n";
    out += number(all > 0 ? 100 * below / all : 0, 1) + "\r\n";  // downward flux fraction, %
    out += "100\r\n";                                              // light output ratio, %
    out += "1\r\n";                                                // conversion factor
    out += "0\r\n";                                                // tilt during measurement
    out += "1\r\n";                                                // one set of lamps:
    out += "1\r\n";                                                //   one lamp,
    out += text(table.lumens ? "LED" : "LED, relative flux", "", 24);
    out += number(lampFlux, 1) + "\r\n";  //   its flux,
    out += "-\r\n-\r\n";                  //   colour temperature and rendering unknown,
    out += "0\r\n";                       //   its power.
    for (int i = 0; i < 10; ++i) out += "0\r\n";  // direct ratios: not computed
    for (const double c : table.planes) out += number(c) + "\r\n";
    for (const double g : table.verticals) out += number(g) + "\r\n";
    for (std::size_t p = 0; p < planes; ++p)
        for (std::size_t v = 0; v < verticals; ++v)
            out += number(table.intensity[p][v] * perKlm, 3) + "\r\n";
    return out;
}

}  // namespace lumiva
