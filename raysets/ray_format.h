#pragma once
// The bytes of the text formats: the header by format and the ray line. Every line, the
// last one included, ends with CR LF. The formats themselves (OutputFormat) and their table
// are in ray_set_format.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "raysets/ray_set_format.h"

namespace lumiva {

// The whole header of the format: six lines for TracePro, one ("<N> 4") for Zemax.
std::string rayHeader(OutputFormat format, std::int64_t rayCount, const HeaderCounts& counts);

// Longest ray line: seven fields, six spaces and CR LF.
inline constexpr std::size_t kMaxRayLineChars = 7 * 14 + 6 + 2;

// Writes "x y z L M N flux\r\n" at `out` and returns its length (at most kMaxRayLineChars).
std::size_t formatRayLine(const double (&fields)[7], char* out);

}  // namespace lumiva
