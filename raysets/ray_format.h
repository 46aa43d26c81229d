#pragma once
// The formats a run can write (their table is in ray_set_format.h), and the bytes of the
// text ones: the header by format and the ray line. Every line, the last one included,
// ends with CR LF.

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumiva {

// The formats a run writes; RaySetFormat (ray_set_format.h) is the table of how each is
// encoded and read.
enum class OutputFormat { TracePro, Zemax, ZemaxBinary, Tm25 };

// The counts n of the abscissa tables that the TracePro header names.
struct HeaderCounts {
    std::int64_t spatialX = 0;  // ComboBoxEx4
    std::int64_t spatialY = 0;  // ComboBoxEx3
    std::int64_t angularY = 0;  // ComboBoxEx1
};

// The whole header of the format: six lines for TracePro, one ("<N> 4") for Zemax.
std::string rayHeader(OutputFormat format, std::int64_t rayCount, const HeaderCounts& counts);

// Longest ray line: seven fields, six spaces and CR LF.
inline constexpr std::size_t kMaxRayLineChars = 7 * 14 + 6 + 2;

// Writes "x y z L M N flux\r\n" at `out` and returns its length (at most kMaxRayLineChars).
std::size_t formatRayLine(const double (&fields)[7], char* out);

}  // namespace lumiva
