// IES LM-63 files, type C: read (the 1986 ... 2019 editions, reduced to the two profiles of
// photometric.h) and written (LM-63-2019, from an intensity table).

#include "distributions/intensity_table.h"

#include <cmath>
#include <string>
#include <vector>

#include "distributions/photometric_numbers.h"
#include "distributions/photometric_text.h"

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

namespace lumiva::photometric {

namespace {

// IES LM-63.

struct IesEdition {
    const char* header;
    const char* name;
    // The second value of the ballast line: a multiplier in the editions before 2002, then
    // "future use", and since 2019 the file generation type.
    const char* secondBallastValue;
    bool secondIsMultiplier;
};

// Some writers label files of the 1991 layout with the year of the first edition, 1986.
constexpr IesEdition kIesEditions[] = {
    {"IESNA91", "IES LM-63-1991", "the ballast-lamp photometric factor", true},
    {"IESNA:LM-63-1986", "IES LM-63-1986", "the ballast-lamp photometric factor", true},
    {"IESNA:LM-63-1995", "IES LM-63-1995", "the ballast-lamp photometric factor", true},
    {"IESNA:LM-63-2002", "IES LM-63-2002", "the future-use value", false},
    {"IES:LM-63-2019", "IES LM-63-2019", "the file generation type", false},
};

// The header as it is compared: in capitals, without the blanks around it and around its
// colon, which some writers put there ("IESNA : LM-63-2002").
std::string headerKey(std::string_view header) {
    std::string key = upperCase(trimmed(header));
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos) return key;
    return std::string(trimmed(std::string_view(key).substr(0, colon))) + ':' +
           std::string(trimmed(std::string_view(key).substr(colon + 1)));
}

// "IESNA91, IESNA:LM-63-1986, ... or IES:LM-63-2019".
std::string acceptedHeaders() {
    std::string list;
    const std::size_t n = std::size(kIesEditions);
    for (std::size_t i = 0; i < n; ++i)
        list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kIesEditions[i].header;
    return list;
}

}  // namespace

PhotometricProfiles parseIes(LineSource& source, const std::string& path) {
    Lines lines(source, path);
    Token first = lines.expect("the IES header");
    std::string_view header = first.text;
    if (header.substr(0, 3) == "\xEF\xBB\xBF") header.remove_prefix(3);
    const std::string wanted = headerKey(header);
    const IesEdition* edition = nullptr;
    for (const IesEdition& known : kIesEditions)
        if (wanted == known.header) edition = &known;
    if (!edition)
        throw lines.failure(quoted(header) + " is not an IES LM-63 header: the first line must be " +
                                acceptedHeaders() +
                                " (in any letter case, blanks around the colon allowed)",
                            first.line);

    // Keyword lines ([TEST], [MANUFAC], [MORE], ...) describe; none changes the table.
    std::string line;
    std::string tilt;
    for (;;) {
        if (!lines.next(line)) throw lines.endsBefore("its TILT= line");
        const std::string_view text = trimmed(line);
        if (upperCase(text.substr(0, 5)) == "TILT=") {
            tilt = upperCase(trimmed(text.substr(5)));
            break;
        }
    }
    const std::size_t tiltLine = lines.number();
    if (tilt.empty()) throw lines.failure("TILT= names no tilt data", tiltLine);

    Tokens tokens(lines);
    // Tilt factors scale the lamp's output when the luminaire is tilted in its place; they
    // do not change the measured table, so they are read only to be passed over. A tilt
    // file (TILT=<name>) is not read at all.
    std::size_t tiltCount = 0;
    if (tilt == "INCLUDE") {
        tokens.whole("the lamp-to-luminaire geometry", 1, 3);
        tiltCount = tokens.whole("the number of tilt angles", 1, kMostPhotometricPlanes);
        for (std::size_t i = 0; i < tiltCount; ++i) tokens.number("tilt angle");
        for (std::size_t i = 0; i < tiltCount; ++i) tokens.number("tilt multiplying factor");
    }

    tokens.number("the number of lamps");
    tokens.number("the lumens per lamp");
    double factor = tokens.positive("the candela multiplier");
    const Token verticalToken = tokens.next("the number of vertical angles");
    const std::size_t verticalCount = lines.angleCount(
        verticalToken,
        lines.number(verticalToken, verticalToken.text, "the number of vertical angles"),
        "vertical angles");
    const std::size_t horizontalCount =
        tokens.whole("the number of horizontal angles", 1, kMostPhotometricPlanes);
    const Token typeToken = tokens.next("the photometric type");
    const double type = lines.number(typeToken, typeToken.text, "the photometric type");
    if (type == 2 || type == 3)
        throw lines.failure(std::string("photometric type ") + (type == 2 ? "B" : "A") + " (" +
                                typeToken.text +
                                ") is not supported: only type C files can be read",
                            typeToken.line);
    if (type != 1)
        throw lines.failure(
            "photometric type " + quoted(typeToken.text) + " is not one of 1 (C), 2 (B) and 3 (A)",
            typeToken.line);
    tokens.number("the units type");
    tokens.number("the luminous width");
    tokens.number("the luminous length");
    tokens.number("the luminous height");
    factor *= tokens.positive("the ballast factor");
    if (edition->secondIsMultiplier)
        factor *= tokens.positive(edition->secondBallastValue);
    else
        tokens.number(edition->secondBallastValue);
    tokens.number("the input watts");

    PlaneSet set;
    for (std::size_t i = 0; i < verticalCount; ++i) {
        const Token token = tokens.next("the last vertical angle");
        const double angle = lines.number(token, token.text, "vertical angle");
        checkVerticalAngle(lines, token, angle, set.verticalAngles);
        set.verticalAngles.push_back(angle);
    }
    Token lastHorizontal;
    for (std::size_t i = 0; i < horizontalCount; ++i) {
        lastHorizontal = tokens.next("the last horizontal angle");
        const double angle = lines.number(lastHorizontal, lastHorizontal.text, "horizontal angle");
        if (i == 0 && angle != 0)
            throw lines.failure("the first horizontal angle of a type C file must be 0, not " +
                                    quoted(lastHorizontal.text),
                                lastHorizontal.line);
        if (!(angle <= 360))
            throw lines.failure("horizontal angle " + shown(angle) + " is above 360",
                                lastHorizontal.line);
        if (i > 0 && !(angle > set.azimuths.back()))
            throw lines.failure("horizontal angle " + shown(angle) + " does not follow " +
                                    shown(set.azimuths.back()) + " in ascending order",
                                lastHorizontal.line);
        set.azimuths.push_back(angle);
    }
    const double last = set.azimuths.back();
    if (horizontalCount == 1)
        set.symmetry = PlaneSymmetry::Rotational;
    else if (last == 90)
        set.symmetry = PlaneSymmetry::Quadrant;
    else if (last == 180)
        set.symmetry = PlaneSymmetry::AboutC0C180;
    else if (last > 180)
        set.symmetry = PlaneSymmetry::None;
    else
        throw lines.failure(
            "the last horizontal angle of a type C file must be 0, 90, 180 or "
            "above 180, not " +
                quoted(lastHorizontal.text),
            lastHorizontal.line);

    set.planes.assign(horizontalCount, std::vector<double>(verticalCount));
    for (std::size_t h = 0; h < horizontalCount; ++h) {
        for (std::size_t v = 0; v < verticalCount; ++v) {
            const Token token = tokens.next("the candela values of horizontal angle " +
                                            shown(set.azimuths[h]) + " are complete");
            if (h == 0 && v == 0) set.firstIntensityLine = token.line;
            const double candela = lines.number(token, token.text, "candela value");
            if (candela < 0)
                throw lines.failure("candela value " + quoted(token.text) + " is negative",
                                    token.line);
            set.planes[h][v] = candela * factor;
        }
    }
    const Surplus surplus = tokens.rest();
    if (surplus.count > 0)
        throw lines.beyondCounts(surplus,
                                 (tiltCount > 0 ? counted(tiltCount, "tilt angle") + ", " : "") +
                                     counted(verticalCount, "vertical angle") + " and " +
                                     counted(horizontalCount, "horizontal angle") + ", so " +
                                     counted(verticalCount * horizontalCount, "candela value") +
                                     tokens.commaNote());
    PhotometricProfiles profiles = profilesOf(set, lines);
    profiles.unit = "cd";
    profiles.format = edition->name;
    return profiles;
}

}  // namespace lumiva::photometric
