/*
 * Reads photometric files and writes angular distribution files. Both readers wrap their input in
 * a LineSource and pass it to parse. parse refuses UTF-16 text first, then picks the EULUMDAT or
 * the IES parser by the path's extension. angularFileText turns one profile into the three-line
 * text of an angular file, with its numbers in fixed notation and the caller's decimal separator.
 */
#include "distributions/photometric.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/photometric_text.h"

namespace lumiva {

using photometric::LineSource;
using photometric::upperCase;

namespace {

PhotometricProfiles parse(LineSource& source, const std::string& path) {
    // The check runs before anything is taken from the source.
    if (source.startsAsUtf16())
        throw Failure("the file is UTF-16 text, which is not read: save it as ASCII or UTF-8")
            .inFile(path);
    return isEulumdatPath(path) ? photometric::parseEulumdat(source, path)
                                : photometric::parseIes(source, path);
}

// A number of a distribution file, with the regional separator. Fixed notation, as
// distribution files are written by hand.
std::string valueText(double value, char decimalSeparator) {
    // 400 characters hold any double in fixed notation: the largest needs 309 digits, and the
    // smallest subnormal needs over 320 after the point.
    char buffer[400];
    // Without a precision, to_chars writes the shortest fixed text that reads back as the same
    // double, so angles stay exact.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, end.ptr);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

}  // namespace

bool isEulumdatPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A bare name of ".ldt" is not taken. For "lamps/A.LdT" the suffix upper-cases to ".LDT", so
    // the file is EULUMDAT; only '/' separates directories here.
    return name.size() > 4 && upperCase(name.substr(name.size() - 4)) == ".LDT";
}

PhotometricProfiles readPhotometricFile(const std::string& path) {
    LineSource lines(path);
    return parse(lines, path);
}

PhotometricProfiles parsePhotometricText(std::string_view text, const std::string& path) {
    LineSource lines(text, path);
    return parse(lines, path);
}

std::string angularFileText(const Distribution& profile, std::string_view comment,
                            char decimalSeparator, PercentDigits digits) {
    std::string text;
    for (const double angle : profile.abscissae) text += valueText(angle, decimalSeparator) + ' ';
    text += "\r\n";
    // Line 2 is free text, but must stay one line.
    for (const char c : comment) text += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    text += "\r\n";
    for (const double percent : profile.ordinates)
        text += valueText(digits == PercentDigits::Four ? std::round(percent * 1e4) / 1e4 : percent,
                          decimalSeparator) +
                ' ';
    text += "\r\n";
    return text;
}

}  // namespace lumiva
