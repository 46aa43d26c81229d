#pragma once
// What the photometric readers share (photometric.cpp, and each format's file, ies.cpp
// and eulumdat.cpp): the lines of a file taken as a parser asks for them, the values on
// them with the messages that name their line, and the planes of intensities reduced to
// the two profiles.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "distributions/photometric.h"

namespace lumiva::photometric {

// ---------------------------------------------------------------------------------------
// Lines, taken one at a time as the parser asks for them: a parser stops reading where its
// data ends, and a file is never read further than kMostPhotometricBytes.

// A value after the data is shown by its first characters only, as the message names the
// counts as well and must stay one short line; one more is kept to know it was cut.
constexpr std::size_t kMostShownChars = 24;
constexpr std::size_t kMostKeptChars = kMostShownChars + 1;

// What stands after the data a parser took: how many values, the line of the first and
// its text (cut to kMostKeptChars).
struct Surplus {
    std::size_t count = 0;
    std::size_t line = 0;
    std::string first;
};

// A file, or a text in memory, split as base/text_file.h splits them, never read beyond
// kMostPhotometricBytes; a 0x1A that is the last byte is no part of the text.
class LineSource : public LineReader {
public:
    explicit LineSource(const std::string& path) : LineReader(path, limits(path)) {}
    LineSource(std::string_view text, const std::string& path)
        : LineReader(text, limits(path)) {}

    // Whether the text is UTF-16 (a byte-order mark, or a NUL beside an ASCII character),
    // which would read as one empty line. Looks at the start, before anything is taken.
    bool startsAsUtf16() {
        if (at_ == size_ && !fill()) return false;
        if (size_ - at_ < 2) return false;
        const auto a = static_cast<unsigned char>(data_[at_]);
        const auto b = static_cast<unsigned char>(data_[at_ + 1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) return true;
        const unsigned char other = a == 0 ? b : a;
        return (a == 0) != (b == 0) && other >= 0x20 && other < 0x80;
    }

    // The values from where the parser stopped to the end of the file, past a NUL too:
    // blanks, tabs, NULs and line ends separate them, and commas unless a line is one value;
    // a 0x1A as the last byte is none.
    Surplus rest(bool lineIsOneValue) {
        Surplus surplus;
        // After a NUL within a line, the rest of that line.
        std::size_t line = lineOpen_ ? lines_ : lines_ + 1;
        bool inValue = false;
        // Blanks within a line that is one value, taken into its text once more follows.
        std::string blanks;
        for (;;) {
            if (at_ == size_ && !fill()) break;
            const char c = data_[at_++];
            if (std::exchange(afterCr_, false) && c == '\n') continue;
            if (c == kDosEndOfFile && at_ == size_ && !fill()) break;
            if (c == '\r' || c == '\n') {
                afterCr_ = c == '\r';
                ++line;
                inValue = false;
                blanks.clear();
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\0' || (c == ',' && !lineIsOneValue)) {
                if (!lineIsOneValue) inValue = false;
                if (inValue && blanks.size() < kMostKeptChars) blanks += c;
                continue;
            }
            if (!inValue && ++surplus.count == 1) surplus.line = line;
            inValue = true;
            if (surplus.count == 1 && surplus.first.size() < kMostKeptChars) {
                surplus.first += blanks + c;
                surplus.first.resize(std::min(surplus.first.size(), kMostKeptChars));
            }
            blanks.clear();
        }
        return surplus;
    }

private:
    static Limits limits(const std::string& path) {
        return {kMostLineChars,
                [path](std::size_t line) {
                    return Failure("the line is longer than " + std::to_string(kMostLineChars) +
                                   " characters")
                        .inFile(path)
                        .atLine(line);
                },
                kMostPhotometricBytes,
                [path] {
                    return Failure("the file is larger than " +
                                   std::to_string(kMostPhotometricBytes >> 20) +
                                   " MiB, far more than any photometric file")
                        .inFile(path);
                },
                true};
    }
};

// ---------------------------------------------------------------------------------------
// Lines counted for the messages, and the values on them.

inline std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The value's text in a message: "'12x'".
inline std::string quoted(std::string_view text) { return quotedInput(text); }

// A number as a message shows it: 12.5, 1e+30.
inline std::string shown(double value) { return roundTripText(value); }

struct Token {
    std::string text;
    std::size_t line = 0;
};

class Lines {
public:
    Lines(LineSource& source, const std::string& path) : source_(source), path_(path) {}

    bool next(std::string& line) {
        if (!source_.next(line)) return false;
        ++number_;
        return true;
    }
    // The next line, which must be there; `what` is what it holds, for the message.
    Token expect(const std::string& what) {
        Token token;
        if (!next(token.text)) throw endsBefore(what);
        token.line = number_;
        return token;
    }
    std::size_t number() const { return number_; }

    Failure failure(const std::string& message, std::size_t line) const {
        Failure failure(message);
        failure.inFile(path_);
        if (line > 0) failure.atLine(line);
        return failure;
    }
    Failure endsBefore(const std::string& what) const {
        if (number_ == 0) return failure("the file is empty", 0);
        return failure("the file ends before " + what, number_);
    }
    // The values after the data; see LineSource::rest.
    Surplus rest(bool lineIsOneValue) { return source_.rest(lineIsOneValue); }
    // Values after the data its counts describe, which `counts` names: a count that says
    // less than the file holds would otherwise pass, the table read shifted.
    Failure beyondCounts(const Surplus& surplus, const std::string& counts) const {
        const bool one = surplus.count == 1;
        std::string first = surplus.first;
        if (first.size() > kMostShownChars) first = first.substr(0, kMostShownChars) + "...";
        return failure((one ? "1 value" : std::to_string(surplus.count) + " values") +
                           " more than the counts need (" + (one ? "" : "from ") + quoted(first) +
                           (one ? "" : " on") + "): the file states " + counts,
                       surplus.line);
    }

    double number(const Token& token, std::string_view text, const std::string& what) const {
        try {
            return textToFloat(text, '.');
        } catch (const Failure&) {
            throw failure(what + " " + quoted(text) + " is not a number", token.line);
        }
    }
    double positive(const Token& token, double value, const std::string& what) const {
        if (!(value > 0)) throw failure(what + " must be above 0, not " + shown(value), token.line);
        return value;
    }
    // A count given as a number: whole, within least ... most.
    std::size_t whole(const Token& token, double value, const std::string& what, std::size_t least,
                      std::size_t most) const {
        if (!(value == std::floor(value) && value >= static_cast<double>(least) &&
              value <= static_cast<double>(most)))
            throw failure(what + " must be a whole number from " + std::to_string(least) + " to " +
                              std::to_string(most) + ", not " + quoted(token.text),
                          token.line);
        return static_cast<std::size_t>(value);
    }
    // The number of vertical angles (`noun`), which become the abscissae of a distribution
    // file.
    std::size_t angleCount(const Token& token, double value, const std::string& noun) const {
        if (value > static_cast<double>(kRunTableCapacity) && value == std::floor(value))
            throw failure(echoed(token.text) + " " + noun + ": a distribution file holds at most " +
                              std::to_string(kRunTableCapacity),
                          token.line);
        return whole(token, value, "the number of " + noun, 2, kRunTableCapacity);
    }

private:
    LineSource& source_;
    const std::string& path_;
    std::size_t number_ = 0;
};

// IES values: separated by blanks, commas or line ends, one line running into the next.
class Tokens {
public:
    explicit Tokens(Lines& lines) : lines_(lines) {}

    Token next(const std::string& what) {
        while (at_ == texts_.size()) {
            std::string line;
            if (!lines_.next(line)) throw lines_.endsBefore(what);
            split(line);
        }
        return Token{texts_[at_++], lines_.number()};
    }
    // The values after the last one taken: the rest of its line, then those of the file.
    Surplus rest() {
        Surplus surplus = lines_.rest(false);
        if (at_ < texts_.size()) {
            surplus.count += texts_.size() - at_;
            surplus.line = lines_.number();
            surplus.first = texts_[at_].substr(0, kMostKeptChars);
        }
        return surplus;
    }
    // Where a comma may have been meant as a decimal separator: "; a comma separates
    // values, so '1181,8' on line 9 is two", or "" when no line looks so.
    std::string commaNote() const {
        if (commaPair_.empty()) return "";
        return "; a comma separates values, so " + quoted(commaPair_) + " on line " +
               std::to_string(commaLine_) + " is two";
    }
    double number(const std::string& what) {
        const Token token = next(what);
        return lines_.number(token, token.text, what);
    }
    double positive(const std::string& what) {
        const Token token = next(what);
        return lines_.positive(token, lines_.number(token, token.text, what), what);
    }
    std::size_t whole(const std::string& what, std::size_t least, std::size_t most) {
        const Token token = next(what);
        return lines_.whole(token, lines_.number(token, token.text, what), what, least, most);
    }

private:
    void split(const std::string& line) {
        texts_.clear();
        at_ = 0;
        std::size_t i = 0;
        const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        const auto numeral = [](std::string_view text) {
            return text.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
        };
        // A line of values apart by blanks where a lone comma stands between two digits
        // ("1181,8") was likely written with decimal commas. Only numerals of a few
        // characters are taken, to be shown whole.
        bool blanksApart = false;
        std::string pair;
        while (i < line.size()) {
            const std::size_t gap = i;
            while (i < line.size() && separator(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !separator(line[i])) ++i;
            if (i == start) continue;
            std::string text = line.substr(start, i - start);
            if (!texts_.empty()) {
                const std::string_view between(line.data() + gap, start - gap);
                if (between == "," && digit(line[gap - 1]) && digit(line[start])) {
                    if (pair.empty() && numeral(texts_.back()) && numeral(text) &&
                        texts_.back().size() + text.size() < kMostShownChars)
                        pair = texts_.back() + "," + text;
                } else if (between.find(',') == std::string_view::npos) {
                    blanksApart = true;
                }
            }
            texts_.push_back(std::move(text));
        }
        if (commaPair_.empty() && blanksApart && !pair.empty()) {
            commaPair_ = std::move(pair);
            commaLine_ = lines_.number();
        }
    }

    Lines& lines_;
    std::vector<std::string> texts_;
    std::size_t at_ = 0;
    std::string commaPair_;
    std::size_t commaLine_ = 0;
};

// ---------------------------------------------------------------------------------------
// The planes a file stores, and the half-planes the profiles are made of.

enum class PlaneSymmetry {
    Rotational,    // one plane for every azimuth
    Quadrant,      // stored C0 ... C90, mirrored to the other quadrants
    AboutC0C180,   // stored C0 ... C180, mirrored to C180 ... C360
    AboutC90C270,  // stored C90 ... C270, mirrored to C270 ... C90
    None,          // stored over the whole turn; between the last and C360, C0 again
};

struct PlaneSet {
    PlaneSymmetry symmetry = PlaneSymmetry::Rotational;
    std::vector<double> azimuths;             // C of each plane, ascending
    std::vector<std::vector<double>> planes;  // intensities at the vertical angles
    std::vector<double> verticalAngles;       // ascending, 0 ... 180
    std::size_t firstIntensityLine = 0;
};

// The azimuth c (0, 90, 180 or 270) brought into the stored range by the file's symmetry.
inline double folded(PlaneSymmetry symmetry, double c) {
    switch (symmetry) {
        case PlaneSymmetry::Quadrant:
            if (c > 180) c = 360 - c;
            return c > 90 ? 180 - c : c;
        case PlaneSymmetry::AboutC0C180:
            return c > 180 ? 360 - c : c;
        case PlaneSymmetry::AboutC90C270:
            if (c < 90) return 180 - c;
            return c > 270 ? 540 - c : c;
        case PlaneSymmetry::Rotational:
        case PlaneSymmetry::None:
            break;
    }
    return c;
}

// The half-plane at azimuth c: a stored plane, or the straight-line blend of the two
// nearest stored planes around it (across C360 when the file covers the whole turn).
inline std::vector<double> halfPlane(const PlaneSet& set, double c) {
    if (set.symmetry == PlaneSymmetry::Rotational) return set.planes.front();
    c = folded(set.symmetry, c);
    const std::vector<double>& a = set.azimuths;
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] == c) return set.planes[i];
    const auto above =
        static_cast<std::size_t>(std::upper_bound(a.begin(), a.end(), c) - a.begin());
    // Outside the stored azimuths only when they cover the whole turn: then the neighbours
    // are the last plane and the first one, a turn apart.
    const std::size_t lo = above == 0 ? n - 1 : above - 1;
    const std::size_t hi = above == n ? 0 : above;
    const double aLo = above == 0 ? a[lo] - 360 : a[lo];
    const double aHi = above == n ? a[hi] + 360 : a[hi];
    const double t = (c - aLo) / (aHi - aLo);
    std::vector<double> blend(set.planes[lo].size());
    for (std::size_t j = 0; j < blend.size(); ++j)
        blend[j] = set.planes[lo][j] + (set.planes[hi][j] - set.planes[lo][j]) * t;
    return blend;
}

inline std::vector<double> averaged(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> mean(a.size());
    for (std::size_t j = 0; j < a.size(); ++j) mean[j] = (a[j] + b[j]) / 2;
    return mean;
}

inline PhotometricProfiles profilesOf(const PlaneSet& set, const Lines& lines) {
    std::vector<double> y = averaged(halfPlane(set, 90), halfPlane(set, 270));
    std::vector<double> x = averaged(halfPlane(set, 0), halfPlane(set, 180));
    std::vector<double> angles = set.verticalAngles;
    // Angles that start at the horizon or above describe an upward beam: its axis is the
    // zenith, and the profile counts from there.
    if (angles.front() >= 90) {
        for (double& angle : angles) angle = 180 - angle;
        std::reverse(angles.begin(), angles.end());
        std::reverse(y.begin(), y.end());
        std::reverse(x.begin(), x.end());
    }
    double peak = 0;
    for (const double value : y) peak = std::max(peak, value);
    for (const double value : x) peak = std::max(peak, value);
    if (!std::isfinite(peak))
        throw lines.failure("the intensities times the multipliers are too large",
                            set.firstIntensityLine);
    if (!(peak > 0))
        throw lines.failure(
            "every intensity of the C0, C90, C180 and C270 half-planes is 0: there is no profile",
            set.firstIntensityLine);
    PhotometricProfiles profiles;
    profiles.peak = peak;
    for (const auto& [values, profile] : {std::pair{&y, &profiles.y}, std::pair{&x, &profiles.x}}) {
        profile->abscissae = angles;
        profile->ordinates.reserve(values->size());
        // (100 × peak) / peak can round to a hair either side of 100: the peak is 100
        // exactly, and nothing above it.
        for (const double value : *values)
            profile->ordinates.push_back(value == peak ? 100.0
                                                       : std::min(100.0, 100 * value / peak));
    }
    return profiles;
}

// Vertical angles: 0 ... 180 degrees from the nadir, strictly ascending.
inline void checkVerticalAngle(const Lines& lines, const Token& token, double angle,
                        const std::vector<double>& before) {
    if (!(angle >= 0 && angle <= 180))
        throw lines.failure("vertical angle " + shown(angle) + " is outside 0 ... 180", token.line);
    if (!before.empty() && !(angle > before.back()))
        throw lines.failure("vertical angle " + shown(angle) + " does not follow " +
                                shown(before.back()) + " in ascending order",
                            token.line);
}

// Each format's parser, in its own file.
PhotometricProfiles parseIes(LineSource& source, const std::string& path);
PhotometricProfiles parseEulumdat(LineSource& source, const std::string& path);

}  // namespace lumiva::photometric
