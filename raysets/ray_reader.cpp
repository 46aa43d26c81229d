#include "raysets/ray_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/failure.h"
#include "base/number_text.h"

namespace lumiva {

namespace {

// Large enough for the kernel to hand over big runs, small enough to stay in the cache.
constexpr std::size_t kBufferBytes = 1 << 20;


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

// The first field of `ray` (of `fields`) that is not a finite number, or -1.
int firstNotFinite(const RayRecord& ray, int fields) {
    for (int i = 0; i < 7; ++i)
        if (!std::isfinite(ray.fields[i])) return i;
    if (fields == 8 && !std::isfinite(ray.wavelength)) return 7;
    return -1;
}

}  // namespace

double millimetresPer(std::int32_t dimensionUnits) {
    switch (dimensionUnits) {
        case kMetres:
            return 1000;
        case kInches:
            return 25.4;
        case kCentimetres:
            return 10;
        case kFeet:
            return 304.8;
        case kMillimetres:
            return 1;
    }
    return 0;
}

RayReader::RayReader(const std::string& path) : path_(path) {
    do fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw fileSystemFailure("Cannot open file", path_, errno);
    try {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) throw fileSystemFailure("Cannot read file", path_, errno);
        if (S_ISDIR(status.st_mode)) throw fileSystemFailure("Cannot read file", path_, EISDIR);
        regular_ = S_ISREG(status.st_mode);
        if (regular_) fileSize_ = static_cast<std::uint64_t>(status.st_size);
        buffer_.resize(kBufferBytes);
        while (end_ - begin_ < kBinaryHeaderBytes && refill()) {
        }
        const std::size_t available = end_ - begin_;
        const char* start = buffer_.data() + begin_;
        std::int32_t identifier = 0;
        if (available >= 4) std::memcpy(&identifier, start, 4);
        if (identifier == kBinaryIdentifier || identifier == kOlderBinaryIdentifier) {
            readBinaryHeader();
        } else if (std::memchr(start, '\0', std::min(available, kBinaryHeaderBytes))) {
            fail(available >= 4
                     ? "not a ray set: a binary file whose identifier is " +
                           std::to_string(identifier) + ", not " + std::to_string(kBinaryIdentifier)
                     : "not a ray set: " + counted(available, "byte") + ", not text");
        } else {
            readTextHeader();
        }
    } catch (...) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        throw;
    }
}

RayReader::~RayReader() {
    if (fd_ >= 0) ::close(fd_);
}

void RayReader::fail(const std::string& message) const { throw Failure(message).inFile(path_); }

void RayReader::failAtLine(const std::string& message) const {
    Failure failure(message);
    failure.inFile(path_).atLine(line_);
    throw failure;
}

bool RayReader::refill() {
    if (atEnd_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) return false;
    ssize_t got;
    do got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    while (got < 0 && errno == EINTR);
    if (got < 0) throw fileSystemFailure("Cannot read file", path_, errno);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

// ---- binary -------------------------------------------------------------------------

void RayReader::readBinaryHeader() {
    const std::size_t available = end_ - begin_;
    if (available < kBinaryHeaderBytes)
        fail("the binary header is cut short: " + std::to_string(available) + " of its " +
             std::to_string(kBinaryHeaderBytes) + " bytes");
    const BinaryHeader header = decodeBinaryHeader(buffer_.data() + begin_);
    begin_ += kBinaryHeaderBytes;
    taken_ += kBinaryHeaderBytes;
    if (header.rayFormatType != kFluxOnly && header.rayFormatType != kWithWavelength)
        fail("the ray format type is " + std::to_string(header.rayFormatType) +
             ", not 0 (flux only) or 2 (with a wavelength per ray)");
    if (millimetresPer(header.source.dimensionUnits) == 0)
        fail("the dimension units are " + std::to_string(header.source.dimensionUnits) +
             ", not 0 (m), 1 (in), 2 (cm), 3 (ft) or 4 (mm)");
    if (header.source.fluxType != kWatts && header.source.fluxType != kLumens)
        fail("the flux type is " + std::to_string(header.source.fluxType) +
             ", not 0 (watts) or 1 (lumens)");
    info_.kind = RaySetKind::Binary;
    info_.binary = header;
    info_.statedCount = header.rayCount;
    info_.wavelengthPerRay = header.rayFormatType == kWithWavelength;
    if (!regular_) return;
    // A regular file's size tells, before any ray is read, whether it holds the rays its
    // header states.
    const std::uint64_t recordBytes = binaryRecordBytes(info_.wavelengthPerRay);
    const std::uint64_t body = fileSize_ - kBinaryHeaderBytes;
    const std::uint64_t whole = body / recordBytes, rest = body % recordBytes;
    const std::uint64_t stated = header.rayCount;
    if (whole == stated && rest == 0) return;
    if (rest != 0 && whole + 1 == stated)
        fail("ray " + std::to_string(stated) + " is cut short: " + std::to_string(rest) +
             " of its " + std::to_string(recordBytes) + " bytes");
    fail("the header states " + counted(stated, "ray") + ", but the file holds " +
         std::to_string(whole) + (rest ? " and " + counted(rest, "byte") + " more" : "") + " (" +
         std::to_string(recordBytes) + " bytes a ray after the " +
         std::to_string(kBinaryHeaderBytes) + "-byte header)");
}

std::size_t RayReader::readBinary(std::span<RayRecord> out) {
    const std::uint64_t stated = *info_.statedCount;
    const std::size_t recordBytes = binaryRecordBytes(info_.wavelengthPerRay);
    if (rays_ == stated) {
        if (end_ > begin_ || refill())
            fail("the file holds more than the " + counted(stated, "ray") + " its header states");
        done_ = true;
        return 0;
    }
    while (end_ - begin_ < recordBytes && refill()) {
    }
    const std::size_t available = end_ - begin_;
    if (available < recordBytes) {
        if (available == 0)
            fail("the header states " + counted(stated, "ray") + ", but the file holds " +
                 std::to_string(rays_));
        fail("ray " + std::to_string(rays_ + 1) + " is cut short: " + std::to_string(available) +
             " of its " + std::to_string(recordBytes) + " bytes");
    }
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({out.size(), stated - rays_, available / recordBytes}));
    decodeBinaryRecords(buffer_.data() + begin_, n, info_.wavelengthPerRay, out.data());
    const int fields = info_.wavelengthPerRay ? 8 : 7;
    for (std::size_t i = 0; i < n; ++i) {
        const int bad = firstNotFinite(out[i], fields);
        if (bad >= 0) {
            const double value = bad == 7 ? out[i].wavelength : out[i].fields[bad];
            fail("ray " + std::to_string(rays_ + i + 1) + ": the " + kRayFieldNames[bad] +
                 " is not a finite number (" + shortText(value) + ")");
        }
    }
    begin_ += n * recordBytes;
    taken_ += n * recordBytes;
    rays_ += n;
    return n;
}

// ---- text ---------------------------------------------------------------------------

bool RayReader::nextLine(const char*& begin, const char*& end) {
    const char* newline = nullptr;
    for (;;) {
        newline = static_cast<const char*>(
            std::memchr(buffer_.data() + begin_, lineEnd_, end_ - begin_));
        if (newline || !refill()) break;
    }
    if (!newline && end_ - begin_ == buffer_.size()) {
        ++line_;
        failAtLine("the line is longer than " + std::to_string(buffer_.size() - 1) + " characters");
    }
    if (!newline && end_ == begin_) return false;  // the end of the file
    ++line_;
    begin = buffer_.data() + begin_;
    // A last line without a line end still counts, but the file may have been cut in it.
    const char* stop = newline ? newline : buffer_.data() + end_;
    if (!newline) unterminated_ = std::any_of(begin, stop, [](char c) { return !isBlank(c); });
    const std::size_t length = static_cast<std::size_t>(stop - begin) + (newline ? 1 : 0);
    begin_ += length;
    taken_ += length;
    end = stop;
    if (end > begin && end[-1] == '\r') --end;
    return true;
}

// Lines end in LF (CR LF read alike) unless the first line end is a CR alone, as in files
// of older Mac programs; then every line ends in CR.
void RayReader::findLineEnd() {
    for (;;) {
        const char* first = buffer_.data() + begin_;
        const char* last = buffer_.data() + end_;
        const char* p = std::find_if(first, last, [](char c) { return c == '\n' || c == '\r'; });
        if (p != last && (p + 1 < last || atEnd_)) {
            if (*p == '\r' && (p + 1 == last || p[1] != '\n')) lineEnd_ = '\r';
            return;
        }
        if (!refill()) return;
    }
}

void RayReader::readTextHeader() {
    info_.kind = RaySetKind::OtherText;
    findLineEnd();
    // The header a format is known by; after it, only rays follow.
    const char* header = nullptr;
    int traceProLinesLeft = 0;
    const char* begin;
    const char* end;
    LineFields f;
    while (nextLine(begin, end)) {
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
                failAtLine("the " + std::string(header) +
                           " header is followed by a line that is not a ray: '" +
                           echoed({text, static_cast<std::size_t>(end - text)}) + "'");
            ++info_.headerLines;
            if (line_ == 3 && std::string_view(text, static_cast<std::size_t>(end - text))
                                      .substr(0, 8) == "TracePro") {
                header = "TracePro";
                traceProLinesLeft = 3;
            }
            continue;
        }
        if (!comment && !numeric)
            failAtLine("neither a ray nor a comment (one begins with a letter, #, ! or /): '" +
                       echoed({text, static_cast<std::size_t>(end - text)}) + "'");
        if (!header && f.allNumbers && f.count == 2 && f.wholeNumber(0) && f.wholeNumber(1)) {
            std::uint64_t stated = 0;
            std::int32_t units = 0;
            const std::string_view n = f.tokens[0], u = f.tokens[1];
            if (std::from_chars(n.data(), n.data() + n.size(), stated).ec != std::errc())
                failAtLine("the ray count " + echoed(n) + " is too large");
            if (std::from_chars(u.data(), u.data() + u.size(), units).ec != std::errc() ||
                millimetresPer(units) == 0)
                failAtLine("the dimension units are " + echoed(u) +
                           ", not 0 (m), 1 (in), 2 (cm), 3 (ft) or 4 (mm)");
            info_.kind = RaySetKind::ZemaxText;
            info_.statedCount = stated;
            info_.binary.source.dimensionUnits = units;
            ++info_.headerLines;
            header = "Zemax";
            continue;
        }
        if (!f.allNumbers)
            failAtLine(f.count < 7 ? "ray 1: the " + std::string(kRayFieldNames[f.count]) + " '" +
                                         echoed(f.tokens[f.count]) + "' is not a number"
                                   : "ray 1: after its " + counted(f.count, "number") + ", '" +
                                         echoed(f.tokens[f.count]) + "' is not a number");
        if (f.count != 7 && f.count != 8)
            failAtLine("a line of " +
                       (f.count > kMostFields ? "more than 8 numbers" : counted(f.count, "number")) +
                       ", but a ray has 7 (8 with a wavelength)");
        fieldsPerRay_ = f.count;
        info_.wavelengthPerRay = f.count == 8;
        RayRecord ray{};
        for (int i = 0; i < 7; ++i) ray.fields[i] = f.values[i];
        if (f.count == 8) ray.wavelength = f.values[7];
        for (int i = 0; i < f.count; ++i)
            if (f.kinds[i] != Token::Number || !std::isfinite(f.values[i]))
                failAtLine("ray 1: the " + std::string(kRayFieldNames[i]) +
                           " is not a finite number: '" + echoed(f.tokens[i]) + "'");
        firstRay_ = ray;
        firstRayLine_ = line_;
        return;
    }
    if (info_.statedCount)
        fail("the header states " + counted(*info_.statedCount, "ray") + ", but the file holds 0");
    fail(info_.headerLines == 0
             ? "not a ray set: the file is empty"
             : "not a ray set: " + counted(info_.headerLines, "line") + ", none of them a ray");
}

std::size_t RayReader::readText(std::span<RayRecord> out) {
    std::size_t n = 0;
    const auto take = [&](const RayRecord& ray) {
        if (info_.statedCount && rays_ == *info_.statedCount)
            failAtLine("ray " + std::to_string(rays_ + 1) + " is one more than the " +
                       counted(*info_.statedCount, "ray") + " the header states");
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
    while (n < out.size() && nextLine(begin, end)) {
        scanLine(begin, end, f);
        if (f.blank()) {
            if (emptyLineAfterRays_ == 0) emptyLineAfterRays_ = line_;
            continue;
        }
        const auto ray = [this] { return "ray " + std::to_string(rays_ + 1); };
        if (emptyLineAfterRays_ != 0) {
            line_ = emptyLineAfterRays_;
            failAtLine("an empty line before " + ray());
        }
        if (!f.allNumbers) {
            if (f.count >= fieldsPerRay_)
                failAtLine(ray() + " has more than " + std::to_string(fieldsPerRay_) +
                           " fields: '" + echoed(f.tokens[f.count]) + "'");
            failAtLine(ray() + ": the " + kRayFieldNames[f.count] + " '" + echoed(f.tokens[f.count]) +
                       "' is not a number");
        }
        if (f.count != fieldsPerRay_)
            failAtLine(ray() + " has " +
                       (f.count > kMostFields ? "more than 8" : std::to_string(f.count)) +
                       " fields, the rays before it " + std::to_string(fieldsPerRay_));
        RayRecord record;
        for (int i = 0; i < 7; ++i) record.fields[i] = f.values[i];
        record.wavelength = fieldsPerRay_ == 8 ? f.values[7] : 0;
        for (int i = 0; i < fieldsPerRay_; ++i)
            if (f.kinds[i] != Token::Number || !std::isfinite(f.values[i]))
                failAtLine(ray() + ": the " + kRayFieldNames[i] + " is not a finite number: '" +
                           echoed(f.tokens[i]) + "'");
        take(record);
    }
    if (n == 0 && !out.empty()) {
        if (info_.statedCount && rays_ != *info_.statedCount)
            fail("the header states " + counted(*info_.statedCount, "ray") + ", but the file holds " +
                 std::to_string(rays_));
        done_ = true;
    }
    return n;
}

std::size_t RayReader::read(std::span<RayRecord> out) {
    if (done_ || out.empty()) return 0;
    return info_.kind == RaySetKind::Binary ? readBinary(out) : readText(out);
}

}  // namespace lumiva
