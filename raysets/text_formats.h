#pragma once
// The text formats, Zemax's and TracePro's: writing them, and reading text ray sets.
//
// Reading: lines ending in LF or CR LF (or CR alone throughout), fields separated by any
// blanks or tabs, numbers as std::from_chars reads them (a leading "+" allowed), seven
// fields a ray or eight with a wavelength (micrometres). Lines before the first ray that
// are not all numbers are header lines, counted and skipped; one line of two whole
// numbers among them is the Zemax header (count and units); "TracePro" beginning line 3
// makes the next three lines TracePro's counts. After the first ray every line is a ray
// with as many fields as the first, but for empty lines at the end.

#include <memory>

#include "raysets/ray_input.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

const RaySetFormat& traceProFormat();
const RaySetFormat& zemaxFormat();

// Reads the lines before the first ray into `info`; throws when there is no ray.
std::unique_ptr<RayDecoder> openTextRays(RayInput& input, RaySetInfo& info);

}  // namespace lumiva
