// The two text formats: the same ray line (seven numbers in the exponent form), each with
// a header of its own. Every line, the last one included, ends with CR LF. And reading
// text ray sets back: ours and what other programs write in the same family.

#include "raysets/text_formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/number_text.h"
#include "raysets/number_format.h"
#include "raysets/ray_format.h"

namespace lumiva {

namespace {

class TextFormat : public RaySetFormat {
public:
    std::size_t maxRecordBytes() const final { return kMaxRayLineChars; }
    // Seven fields of 12 characters, about two of them with a minus sign, six spaces and
    // CR LF.
    double typicalRecordBytes() const final { return 94; }

    std::size_t encode(std::span<const RayRecord> rays, char* out) const final {
        char* p = out;
        for (const RayRecord& ray : rays) p += formatRayLine(ray.fields, p);
        return static_cast<std::size_t>(p - out);
    }
};

// A count in fixed form followed by " ignored ", one line of the TracePro header.
void appendIgnoredCount(std::string& header, std::int64_t count) {
    char text[330];
    header.append(text, static_cast<std::size_t>(formatFixed(static_cast<double>(count), text)));
    header += " ignored \r\n";
}

// Six lines: three fixed ones, then the counts of the spatial X, spatial Y and angular Y
// tables.
class TraceProFormat final : public TextFormat {
public:
    std::string header(const RaySetFacts& facts) const override {
        std::string header =
            "!! Source file: C:tolvinesk.oml \r\n"
            "\r\n"
            "TracePro Release: 4 0 0 \r\n";
        appendIgnoredCount(header, facts.counts.spatialX);
        appendIgnoredCount(header, facts.counts.spatialY);
        appendIgnoredCount(header, facts.counts.angularY);
        return header;
    }
};

// One line: "<N> 4".
class ZemaxFormat final : public TextFormat {
public:
    std::string header(const RaySetFacts& facts) const override {
        char text[24];
        std::string header(text, static_cast<std::size_t>(formatInteger(facts.rayCount, text)));
        header += " 4\r\n";
        return header;
    }
};

// ---- reading ------------------------------------------------------------------------

// Up to one more than the most fields a ray has, so that a longer line shows as such.
constexpr int kMostFields = 8;

enum class Token { Number, OutOfRange, NotANumber };

// The numbers of one text line, read until the first token that is not one.
struct LineFields {
    int count = 0;  // tokens read; kMostFields + 1 means "more"
    bool allNumbers = true;
    std::string_view tokens[kMostFields + 1];
    Token kinds[kMostFields + 1];
    double values[kMostFields + 1];

    bool blank() const { return count == 0 && allNumbers; }
    bool wholeNumber(int i) const {
        return !tokens[i].empty() && std::all_of(tokens[i].begin(), tokens[i].end(),
                                                 [](char c) { return c >= '0' && c <= '9'; });
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

constexpr double kPowersOf10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most numbers of a ray set, ours above all ("-1.234567e-04"), faster than from_chars and
// with the same result: at most 19 digits around an optional point and an exponent of at
// most three digits, whose value m × 10^k takes one correctly rounded operation because m
// is below 2^53 and 10^|k| exact (Clinger's fast path). Returns the end of the number, or
// nullptr for any other text, which from_chars then reads.
const char* readSimpleNumber(const char* p, const char* end, double& value) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    std::uint64_t m = 0;
    int digits = 0, scale = 0;
    for (; p < end && isDigit(*p); ++p, ++digits) m = m * 10 + static_cast<unsigned>(*p - '0');
    if (p < end && *p == '.')
        for (++p; p < end && isDigit(*p); ++p, ++digits, --scale)
            m = m * 10 + static_cast<unsigned>(*p - '0');
    if (digits == 0 || digits > 19) return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        int exponent = 0, exponentDigits = 0;
        // Digits beyond the third are only counted: the number is then not a simple one,
        // and its exponent must not overflow on the way.
        for (; p < end && isDigit(*p); ++p, ++exponentDigits)
            if (exponentDigits < 3) exponent = exponent * 10 + (*p - '0');
        if (exponentDigits == 0 || exponentDigits > 3) return nullptr;
        scale += negativeExponent ? -exponent : exponent;
    }
    if (m > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return nullptr;
    const double v = static_cast<double>(m);
    value = scale < 0 ? v / kPowersOf10[-scale] : v * kPowersOf10[scale];
    if (negative) value = -value;
    return p;
}

// Splits [p, end) at blanks and tabs and reads each token as a number: from_chars's form,
// a leading "+" allowed. Stops at the first token that is not a number.
void scanLine(const char* p, const char* end, LineFields& f) {
    f.count = 0;
    f.allNumbers = true;
    for (;;) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end) return;
        const char* start = p;
        const int i = f.count;
        double value = 0;
        const char* simple = readSimpleNumber(p, end, value);
        if (simple && (simple == end || isBlank(*simple))) {
            f.tokens[i] = {start, static_cast<std::size_t>(simple - start)};
            f.kinds[i] = Token::Number;
            f.values[i] = value;
            if (++f.count > kMostFields) return;
            p = simple;
            continue;
        }
        const char* q = p;
        if (*q == '+' && q + 1 < end && q[1] != '+' && q[1] != '-') ++q;
        const auto [next, error] = std::from_chars(q, end, value);
        const bool whole = next != q && (next == end || isBlank(*next));
        if (!whole || (error != std::errc() && error != std::errc::result_out_of_range)) {
            const char* tokenEnd = std::find_if(start, end, isBlank);
            f.tokens[i] = {start, static_cast<std::size_t>(tokenEnd - start)};
            f.kinds[i] = Token::NotANumber;
            f.allNumbers = false;
            return;
        }
        f.tokens[i] = {start, static_cast<std::size_t>(next - start)};
        f.kinds[i] = error == std::errc() ? Token::Number : Token::OutOfRange;
        f.values[i] = value;
        if (++f.count > kMostFields) return;
        p = next;
    }
}

class TextRayDecoder final : public RayDecoder {
public:
    // Reads every line before the first ray, and the first ray.
    TextRayDecoder(RayInput& input, RaySetInfo& info);
    std::size_t read(RayInput& input, std::span<RayRecord> out, std::uint64_t raysRead) override;
    std::uint64_t lineOfRay(std::uint64_t ray) const override {
        return firstRayLine_ ? firstRayLine_ + ray - 1 : 0;
    }

private:
    std::optional<std::uint64_t> statedCount_;
    std::uint64_t firstRayLine_ = 0;
    int fieldsPerRay_ = 7;
    std::optional<RayRecord> firstRay_;  // read with the header, handed out first
    std::uint64_t emptyLineAfterRays_ = 0;
};

TextRayDecoder::TextRayDecoder(RayInput& input, RaySetInfo& info_) {
    info_.format = OutputFormat::TracePro;
    input.findLineEnd();
    // The header a format is known by; after it, only rays follow.
    const char* header = nullptr;
    int traceProLinesLeft = 0;
    const char* begin;
    const char* end;
    LineFields f;
    while (input.nextLine(begin, end)) {
        const char* text = std::find_if_not(begin, end, isBlank);
        if (traceProLinesLeft > 0 || text == end) {
            // TracePro's three count lines, or an empty line before the first ray.
            if (traceProLinesLeft > 0) --traceProLinesLeft;
            ++info_.headerLines;
            continue;
        }
        scanLine(text, end, f);
        const unsigned char c = static_cast<unsigned char>(*text);
        const bool comment = std::isalpha(c) || c >= 0x80 || c == '#' || c == '!' || c == '/';
        const bool numeric = isDigit(*text) || c == '+' || c == '-' || c == '.';
        // "nan" and "inf" begin with a letter, yet stand where a ray's numbers do.
        const bool rayLike = f.allNumbers && (f.count == 7 || f.count == 8);
        if (comment && !rayLike) {
            if (header)
                input.failAtLine("the " + std::string(header) +
                           " header is followed by a line that is not a ray: '" +
                           echoed({text, static_cast<std::size_t>(end - text)}) + "'");
            ++info_.headerLines;
            if (input.line() == 3 && std::string_view(text, static_cast<std::size_t>(end - text))
                                      .substr(0, 8) == "TracePro") {
                header = "TracePro";
                traceProLinesLeft = 3;
            }
            continue;
        }
        if (!comment && !numeric)
            input.failAtLine("neither a ray nor a comment (one begins with a letter, #, ! or /): '" +
                       echoed({text, static_cast<std::size_t>(end - text)}) + "'");
        if (!header && f.allNumbers && f.count == 2 && f.wholeNumber(0) && f.wholeNumber(1)) {
            std::uint64_t stated = 0;
            std::int32_t units = 0;
            const std::string_view n = f.tokens[0], u = f.tokens[1];
            if (std::from_chars(n.data(), n.data() + n.size(), stated).ec != std::errc())
                input.failAtLine("the ray count " + echoed(n) + " is too large");
            if (std::from_chars(u.data(), u.data() + u.size(), units).ec != std::errc() ||
                millimetresPer(units) == 0)
                input.failAtLine("the dimension units are " + echoed(u) +
                           ", not 0 (m), 1 (in), 2 (cm), 3 (ft) or 4 (mm)");
            info_.format = OutputFormat::Zemax;
            info_.statedCount = stated;
            info_.binary.source.dimensionUnits = units;
            ++info_.headerLines;
            header = "Zemax";
            continue;
        }
        if (!f.allNumbers)
            input.failAtLine(f.count < 7 ? "ray 1: the " + std::string(kRayFieldNames[f.count]) + " '" +
                                         echoed(f.tokens[f.count]) + "' is not a number"
                                   : "ray 1: after its " + counted(f.count, "number") + ", '" +
                                         echoed(f.tokens[f.count]) + "' is not a number");
        if (f.count != 7 && f.count != 8)
            input.failAtLine("a line of " +
                       (f.count > kMostFields ? "more than 8 numbers" : counted(f.count, "number")) +
                       ", but a ray has 7 (8 with a wavelength)");
        fieldsPerRay_ = f.count;
        info_.wavelengthPerRay = f.count == 8;
        RayRecord ray{};
        for (int i = 0; i < 7; ++i) ray.fields[i] = f.values[i];
        if (f.count == 8) ray.wavelength = f.values[7];
        for (int i = 0; i < f.count; ++i)
            if (f.kinds[i] != Token::Number || !std::isfinite(f.values[i]))
                input.failAtLine("ray 1: the " + std::string(kRayFieldNames[i]) +
                           " is not a finite number: '" + echoed(f.tokens[i]) + "'");
        firstRay_ = ray;
        firstRayLine_ = input.line();
        statedCount_ = info_.statedCount;
        return;
    }
    if (info_.statedCount)
        input.fail("the header states " + counted(*info_.statedCount, "ray") + ", but the file holds 0");
    input.fail(info_.headerLines == 0
             ? "not a ray set: the file is empty"
             : "not a ray set: " + counted(info_.headerLines, "line") + ", none of them a ray");
}

std::size_t TextRayDecoder::read(RayInput& input, std::span<RayRecord> out,
                                 std::uint64_t rays_) {
    std::size_t n = 0;
    const auto take = [&](const RayRecord& ray) {
        if (statedCount_ && rays_ == *statedCount_)
            input.failAtLine("ray " + std::to_string(rays_ + 1) + " is one more than the " +
                       counted(*statedCount_, "ray") + " the header states");
        out[n++] = ray;
        ++rays_;
    };
    if (firstRay_ && !out.empty()) {
        take(*firstRay_);
        firstRay_.reset();
    }
    const char* begin;
    const char* end;
    LineFields f;
    while (n < out.size() && input.nextLine(begin, end)) {
        scanLine(begin, end, f);
        if (f.blank()) {
            if (emptyLineAfterRays_ == 0) emptyLineAfterRays_ = input.line();
            continue;
        }
        const auto ray = [&] { return "ray " + std::to_string(rays_ + 1); };
        if (emptyLineAfterRays_ != 0) {
            input.setLine(emptyLineAfterRays_);
            input.failAtLine("an empty line before " + ray());
        }
        if (!f.allNumbers) {
            if (f.count >= fieldsPerRay_)
                input.failAtLine(ray() + " has more than " + std::to_string(fieldsPerRay_) +
                           " fields: '" + echoed(f.tokens[f.count]) + "'");
            input.failAtLine(ray() + ": the " + kRayFieldNames[f.count] + " '" + echoed(f.tokens[f.count]) +
                       "' is not a number");
        }
        if (f.count != fieldsPerRay_)
            input.failAtLine(ray() + " has " +
                       (f.count > kMostFields ? "more than 8" : std::to_string(f.count)) +
                       " fields, the rays before it " + std::to_string(fieldsPerRay_));
        RayRecord record;
        for (int i = 0; i < 7; ++i) record.fields[i] = f.values[i];
        record.wavelength = fieldsPerRay_ == 8 ? f.values[7] : 0;
        for (int i = 0; i < fieldsPerRay_; ++i)
            if (f.kinds[i] != Token::Number || !std::isfinite(f.values[i]))
                input.failAtLine(ray() + ": the " + kRayFieldNames[i] + " is not a finite number: '" +
                           echoed(f.tokens[i]) + "'");
        take(record);
    }
    if (n == 0 && !out.empty()) {
        if (statedCount_ && rays_ != *statedCount_)
            input.fail("the header states " + counted(*statedCount_, "ray") + ", but the file holds " +
                 std::to_string(rays_));
    }
    return n;
}


}  // namespace

std::unique_ptr<RayDecoder> openTextRays(RayInput& input, RaySetInfo& info) {
    return std::make_unique<TextRayDecoder>(input, info);
}

const RaySetFormat& traceProFormat() {
    static const TraceProFormat format;
    return format;
}

const RaySetFormat& zemaxFormat() {
    static const ZemaxFormat format;
    return format;
}

}  // namespace lumiva
