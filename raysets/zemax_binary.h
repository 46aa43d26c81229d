#pragma once
// The binary ray set of the optical programs' source files: little-endian, a 208-byte
// header, then one record of float32 values a ray: x y z L M N flux (28 bytes), or the
// same followed by the ray's wavelength in micrometres (32 bytes).
//
//   offset  type         field
//        0  int32        identifier: 1010 (files of older programs: 8675309)
//        4  uint32       number of rays, at most 4000000000
//        8  char[100]    description, NUL-padded
//      108  float32      source flux
//      112  float32      ray-set flux
//      116  float32      wavelength in micrometres, 0 for several
//      120  float32 ×2   inclination begin, end (degrees)
//      128  float32 ×2   azimuth begin, end (degrees)
//      136  int32        dimension units: 0 m, 1 in, 2 cm, 3 ft, 4 mm
//      140  float32 ×3   location x, y, z
//      152  float32 ×3   rotation x, y, z (radians)
//      164  float32 ×3   scale x, y, z
//      176  float32 ×4   unused
//      192  int32        ray format type: 0 flux only, 2 with a wavelength per ray
//      196  int32        flux type: 0 watts, 1 lumens; always watts with a wavelength per ray
//      200  int32 ×2     reserved; a slice of a run: its run's digest (raysets/run_slice.h),
//                        as one little-endian uint64
//
// The optical programs read only the count, the units and the two types; the flux sums
// (the sum of the records' flux values) and the rest are for the user.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "raysets/ray_input.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

inline constexpr std::size_t kBinaryHeaderBytes = 208;
inline constexpr std::int32_t kBinaryIdentifier = 1010;
inline constexpr std::int32_t kOlderBinaryIdentifier = 8675309;
inline constexpr std::int32_t kFluxOnly = 0;
inline constexpr std::int32_t kWithWavelength = 2;
inline constexpr std::uint64_t kMostBinaryRays = 4000000000;

// A binary header field by field.
struct BinaryHeader {
    std::int32_t identifier = kBinaryIdentifier;
    std::uint32_t rayCount = 0;
    float sourceFlux = 0;
    float raySetFlux = 0;
    SourceFacts source;
    std::int32_t rayFormatType = kFluxOnly;
};

// The 208 bytes of `header`; the unused and reserved fields are 0, and a description
// longer than 100 bytes is cut.
std::string encodeBinaryHeader(const BinaryHeader& header);
// The fields of the 208 bytes at `bytes`, unchecked; the description ends at its first NUL.
BinaryHeader decodeBinaryHeader(const char* bytes);

// 28 bytes, or 32 with a wavelength per ray.
constexpr std::size_t binaryRecordBytes(bool wavelengthPerRay) {
    return wavelengthPerRay ? 32 : 28;
}

// Records of seven float32 values, or eight with the wavelength of each ray.
const RaySetFormat& zemaxBinaryFormat(bool wavelengthPerRay = false);

// Reading: the identifier 1010 or 8675309 at the start; the header checked (ray format
// type, units, flux type) and its count against a regular file's size before any ray.
bool isZemaxBinary(std::string_view firstBytes);

// A slice of a run: its note ends the description, its run's digest is in the reserved
// words (run_slice.h).
extern const SliceHeaders kZemaxBinarySlices;
struct RaySetInfo;
class RayDecoder;
std::unique_ptr<RayDecoder> openZemaxBinary(RayInput& input, RaySetInfo& info);

}  // namespace lumiva
