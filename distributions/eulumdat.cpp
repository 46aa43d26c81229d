// EULUMDAT files: read (reduced to the two profiles of photometric.h) and written (from an
// intensity table, without symmetry).

#include "distributions/intensity_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "distributions/photometric_numbers.h"
#include "distributions/photometric_text.h"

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

namespace lumiva::photometric {

namespace {

// EULUMDAT: one value a line, at fixed line numbers up to the lamp sets.

class LdtLines {
public:
    explicit LdtLines(Lines& lines) : lines_(lines) {}

    Token skip(const std::string& what) { return lines_.expect(what); }
    // The number of a line; a comma is taken as the decimal separator, as some files write.
    double number(const std::string& what, Token* where = nullptr) {
        Token token = lines_.expect(what);
        std::string text(trimmed(token.text));
        std::replace(text.begin(), text.end(), ',', '.');
        const double value = lines_.number(token, text, what);
        if (where) *where = std::move(token);
        return value;
    }
    std::size_t whole(const std::string& what, std::size_t least, std::size_t most,
                      Token* where = nullptr) {
        Token token;
        const double value = number(what, &token);
        const std::size_t count = lines_.whole(token, value, what, least, most);
        if (where) *where = std::move(token);
        return count;
    }

private:
    Lines& lines_;
};

}  // namespace

PhotometricProfiles parseEulumdat(LineSource& source, const std::string& path) {
    Lines lines(source, path);
    LdtLines ldt(lines);
    ldt.skip("the company identification");
    ldt.skip("the type indicator");
    Token symmetryToken;
    const std::size_t symmetry = ldt.whole("the symmetry indicator", 0, 4, &symmetryToken);
    Token planeToken;
    const std::size_t planeCount =
        ldt.whole("the number of C-planes", 1, kMostPhotometricPlanes - 1, &planeToken);
    const std::size_t divisor = symmetry == 2 ? 2 : (symmetry >= 3 ? 4 : 1);
    if (planeCount % divisor != 0)
        throw lines.failure("symmetry indicator " + std::to_string(symmetry) +
                                " needs a number of C-planes divisible by " +
                                std::to_string(divisor) + ", not " + std::to_string(planeCount),
                            planeToken.line);
    ldt.skip("the distance between C-planes");
    Token angleCountToken;
    const double angleCount =
        ldt.number("the number of luminous intensities in each C-plane", &angleCountToken);
    const std::size_t verticalCount =
        lines.angleCount(angleCountToken, angleCount, "luminous intensities in each C-plane");
    ldt.skip("the distance between luminous intensities");
    // Report, luminaire, file name, date, dimensions, heights, flux fraction, output ratio.
    for (int line = 8; line <= 23; ++line) ldt.skip("the conversion factor");
    double factor = 0;
    {
        Token token;
        factor = ldt.number("the conversion factor", &token);
        lines.positive(token, factor, "the conversion factor");
    }
    ldt.skip("the tilt during measurement");
    const std::size_t lampSets = ldt.whole("the number of standard sets of lamps", 0, 20);
    for (std::size_t i = 0; i < 6 * lampSets; ++i) ldt.skip("the direct ratios");
    for (int i = 0; i < 10; ++i) ldt.skip("the angles C");

    std::vector<double> azimuths;
    std::vector<Token> azimuthTokens;
    for (std::size_t i = 0; i < planeCount; ++i) {
        Token token;
        const double angle = ldt.number("angle C", &token);
        if (!(angle >= 0 && angle < 360))
            throw lines.failure("angle C " + shown(angle) + " is outside 0 ... 360", token.line);
        if (!azimuths.empty() && !(angle > azimuths.back()))
            throw lines.failure("angle C " + shown(angle) + " does not follow " +
                                    shown(azimuths.back()) + " in ascending order",
                                token.line);
        azimuths.push_back(angle);
        azimuthTokens.push_back(std::move(token));
    }
    // The planes the symmetry indicator keeps must stand where it keeps them.
    const auto planeAt = [&](std::size_t index, double wanted) {
        if (azimuths[index] != wanted)
            throw lines.failure("symmetry indicator " + std::to_string(symmetry) + " needs C" +
                                    shown(wanted) + " as C-plane " + std::to_string(index + 1) +
                                    ", not C" + shown(azimuths[index]),
                                azimuthTokens[index].line);
    };
    if (symmetry >= 2) planeAt(0, 0);
    if (symmetry == 2) planeAt(planeCount / 2, 180);
    if (symmetry >= 3) planeAt(planeCount / 4, 90);
    if (symmetry == 3) planeAt(3 * planeCount / 4, 270);

    PlaneSet set;
    for (std::size_t i = 0; i < verticalCount; ++i) {
        Token token;
        const double angle = ldt.number("angle G", &token);
        checkVerticalAngle(lines, token, angle, set.verticalAngles);
        set.verticalAngles.push_back(angle);
    }

    // Which planes the file stores, in file order (Mc1 ... Mc2 of the format).
    std::vector<std::size_t> stored;
    switch (symmetry) {
        case 0:
            for (std::size_t i = 0; i < planeCount; ++i) stored.push_back(i);
            set.symmetry = PlaneSymmetry::None;
            break;
        case 1:
            stored.push_back(0);
            set.symmetry = PlaneSymmetry::Rotational;
            break;
        case 2:
            for (std::size_t i = 0; i <= planeCount / 2; ++i) stored.push_back(i);
            set.symmetry = PlaneSymmetry::AboutC0C180;
            break;
        case 3:
            // C270 on through C0 to C90.
            for (std::size_t i = 0; i <= planeCount / 2; ++i)
                stored.push_back((3 * planeCount / 4 + i) % planeCount);
            set.symmetry = PlaneSymmetry::AboutC90C270;
            break;
        default:
            for (std::size_t i = 0; i <= planeCount / 4; ++i) stored.push_back(i);
            set.symmetry = PlaneSymmetry::Quadrant;
            break;
    }
    for (const std::size_t plane : stored) {
        std::vector<double> values(verticalCount);
        for (double& value : values) {
            Token token;
            const double intensity = ldt.number("luminous intensity", &token);
            if (set.firstIntensityLine == 0) set.firstIntensityLine = token.line;
            if (intensity < 0)
                throw lines.failure(
                    "luminous intensity " + quoted(trimmed(token.text)) + " is negative",
                    token.line);
            value = intensity * factor;
        }
        set.planes.push_back(std::move(values));
        set.azimuths.push_back(azimuths[plane]);
    }
    const Surplus surplus = lines.rest(true);
    if (surplus.count > 0)
        throw lines.beyondCounts(
            surplus, "Mc " + std::to_string(planeCount) + ", Ng " + std::to_string(verticalCount) +
                         " and " + counted(lampSets, "lamp set") + ": " +
                         counted(planeCount, "angle") + " C, " + counted(verticalCount, "angle") +
                         " G and " + counted(stored.size(), "stored plane") +
                         " (symmetry indicator " + std::to_string(symmetry) + ") of " +
                         counted(verticalCount, "luminous intensity"));
    if (set.symmetry == PlaneSymmetry::AboutC90C270) {
        // By the symmetry I(C) = I(180 - C): the planes from C270 through C0 to C90 are
        // those from C90 through C180 to C270, read the other way round.
        for (double& azimuth : set.azimuths)
            azimuth = azimuth <= 180 ? 180 - azimuth : 540 - azimuth;
        std::reverse(set.azimuths.begin(), set.azimuths.end());
        std::reverse(set.planes.begin(), set.planes.end());
    }
    PhotometricProfiles profiles = profilesOf(set, lines);
    profiles.unit = "cd/klm";
    profiles.format = "EULUMDAT";
    return profiles;
}

}  // namespace lumiva::photometric
