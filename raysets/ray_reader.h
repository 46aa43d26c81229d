#pragma once
// Reading a ray set back, in blocks and without holding the file: every format we write
// and what other programs write in the same families, told apart by the first bytes.
//
// Binary: the 208-byte header (binary_format.h), identifier 1010 or 8675309, then records
// of 28 bytes, or 32 with a wavelength per ray (ray format type 2); the header's count is
// checked against the size of a regular file before any ray is read.
// Text: lines ending in LF or CR LF, fields separated by any blanks or tabs, numbers as
// std::from_chars reads them (a leading "+" allowed), seven fields a ray or eight with a
// wavelength. Lines before the first ray that are not all numbers are header lines,
// counted and skipped; one line of two whole numbers among them is the Zemax header
// (count and units). After the first ray every line is a ray with as many fields as the
// first, but for empty lines at the end.
//
// Every field must be a finite number. The first fault is thrown as a Failure naming the
// file, the ray and, for text, the line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raysets/zemax_binary.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

// The fields of a ray, in file order, as messages name them; the eighth is the wavelength.
inline constexpr const char* kRayFieldNames[8] = {"x", "y", "z", "L", "M", "N", "flux",
                                                  "wavelength"};

enum class RaySetKind {
    Binary,
    ZemaxText,  // text whose header states the count (and the units)
    OtherText,  // text without a count, such as TracePro's
};

struct RaySetInfo {
    RaySetKind kind = RaySetKind::OtherText;
    // The rays the header states; none for text without a count.
    std::optional<std::uint64_t> statedCount;
    bool wavelengthPerRay = false;
    // Text: the lines before the first ray that are not rays.
    std::uint64_t headerLines = 0;
    // The header of a binary ray set, as read. Of a text one, only the units mean anything
    // (a Zemax header's second number; millimetres otherwise).
    BinaryHeader binary;
};

class RayReader {
public:
    // Opens `path` and reads its header (for text, every line before the first ray).
    // Throws a Failure when the file cannot be read or its header is not a ray set's.
    explicit RayReader(const std::string& path);
    ~RayReader();
    RayReader(const RayReader&) = delete;
    RayReader& operator=(const RayReader&) = delete;

    const RaySetInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

    // The next rays, at most out.size() of them, in the file's order; 0 once every ray has
    // been read and the count checked. Throws the first fault found.
    std::size_t read(std::span<RayRecord> out);

    std::uint64_t raysRead() const { return rays_; }
    // Text: the last line read has no line end, so the file may have been cut short inside
    // its last number. Known once read() has returned 0.
    bool lastLineUnterminated() const { return unterminated_; }
    // Text: the line of ray `ray` (1-based), every line after the first ray being a ray;
    // 0 for binary.
    std::uint64_t lineOfRay(std::uint64_t ray) const {
        return firstRayLine_ ? firstRayLine_ + ray - 1 : 0;
    }
    // Bytes of the file taken so far, and its size (0 for a device or a pipe), for progress.
    std::uint64_t bytesTaken() const { return taken_; }
    std::uint64_t fileSize() const { return fileSize_; }

private:
    // The buffer holds [begin_, end_) of the file not yet taken.
    bool refill();
    void readBinaryHeader();
    void readTextHeader();
    std::size_t readBinary(std::span<RayRecord> out);
    std::size_t readText(std::span<RayRecord> out);
    void findLineEnd();
    bool nextLine(const char*& begin, const char*& end);
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void failAtLine(const std::string& message) const;

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t fileSize_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false;  // the file has no more bytes beyond the buffer
    std::uint64_t taken_ = 0;
    RaySetInfo info_;
    std::uint64_t rays_ = 0;
    // Text only.
    std::uint64_t line_ = 0;
    std::uint64_t firstRayLine_ = 0;
    char lineEnd_ = '\n';
    int fieldsPerRay_ = 7;
    std::optional<RayRecord> firstRay_;  // read with the header, handed out first
    std::uint64_t emptyLineAfterRays_ = 0;
    bool unterminated_ = false;
    bool done_ = false;
};

// The multiplier from a binary header's dimension units to millimetres; 0 for none known.
double millimetresPer(std::int32_t dimensionUnits);

}  // namespace lumiva
