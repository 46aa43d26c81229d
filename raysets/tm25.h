#pragma once
// The TM-25 ray file, in which LED makers publish measured ray sets: little-endian, a
// fixed part of 36288 bytes, then the spectrum tables, the names of additional columns and
// an additional text, then one record of float32 columns a ray.
//
//   offset  type          field
//        0  char[4]       "TM25"
//        4  int32         version: 2013
//        8  int32         creation method: 0 simulation, 1 measurement (others occur)
//       12  float32       total luminous flux, lm (NaN or 0 when unknown)
//       16  float32       total radiant flux, W (NaN or 0 when unknown)
//       20  uint64        number of rays
//       28  char[28]      date and time, ASCII, zero padded
//       56  int32         start-position field (0 ... 7 occur)
//       60  int32         spectral identifier: 0 none, 1 one wavelength (next field),
//                         2 a wavelength per ray, 3 one spectrum table for all rays,
//                         4 several tables and a table index per ray
//       64  float32       the single wavelength, nm
//       68  float32 ×2    minimum, maximum wavelength, nm
//       76  int32         number of spectrum tables
//       80  int32         number of additional columns
//       84  int32         size of the additional text, bytes, a multiple of 32
//       88  –             reserved, zero
//      256  int32 ×8      flags 0/1: position, direction, radiant flux, wavelength,
//                         luminous flux, Stokes parameters, tristimulus X Z, table index
//      288  9 × 4000      text fields, UTF-32LE, zero padded (kTm25TextNames)
//    36288  …             each table: int32 N, N × (float32 wavelength nm, float32 weight);
//                         the block of tables zero-padded to a multiple of 32 bytes
//     then  512 each      the name of each additional column, UTF-32LE, zero padded
//     then  text size     the additional text, UTF-32LE
//     then  rays          per ray, float32: x y z (mm); kx ky kz; then each flagged column
//                         in the flags' order (Stokes: 6 columns, tristimulus: 2); the
//                         table index 1-based; then the additional columns
//
// A file's size is known from its header, and is checked against it before any ray.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raysets/ray_input.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

inline constexpr std::size_t kTm25FixedBytes = 36288;
inline constexpr std::int32_t kTm25Version = 2013;
inline constexpr std::size_t kTm25TextFields = 9;
inline constexpr std::size_t kTm25TextFieldBytes = 4000;
inline constexpr std::size_t kTm25ColumnNameBytes = 512;

enum Tm25Flag {
    kTm25Position,
    kTm25Direction,
    kTm25Radiant,
    kTm25Wavelength,
    kTm25Luminous,
    kTm25Stokes,
    kTm25Tristimulus,
    kTm25TableIndex,
};
inline constexpr const char* kTm25FlagNames[8] = {
    "position", "direction",  "radiant flux",          "wavelength",
    "luminous flux", "Stokes parameters", "tristimulus X Z", "spectrum-table index"};
// The columns each flag adds.
inline constexpr int kTm25FlagColumns[8] = {3, 3, 1, 1, 1, 6, 2, 1};

enum Tm25Text {
    kTm25Name,
    kTm25Manufacturer,
    kTm25ModelCreator,
    kTm25RayFileCreator,
    kTm25Equipment,
    kTm25Camera,
    kTm25OperatingCondition,
    kTm25AdditionalInformation,
    kTm25DataReference,
};
inline constexpr const char* kTm25TextNames[kTm25TextFields] = {
    "name",   "manufacturer",        "model creator",          "ray-file creator",
    "measurement equipment", "camera", "operating condition", "additional information",
    "data reference"};

struct Tm25Header {
    static constexpr float kUnknown = std::numeric_limits<float>::quiet_NaN();

    std::int32_t version = kTm25Version;
    std::int32_t creationMethod = 0;
    float luminousFlux = kUnknown;
    float radiantFlux = kUnknown;
    std::uint64_t rayCount = 0;
    std::string date;  // ASCII, at most 28 bytes
    std::int32_t startPosition = 0;
    std::int32_t spectralIdentifier = 0;
    float wavelength = kUnknown;
    float minWavelength = kUnknown;
    float maxWavelength = kUnknown;
    std::array<bool, 8> flags = {true, true, true, false, false, false, false, false};
    std::array<std::string, kTm25TextFields> texts;  // UTF-8, without a byte-order mark
    // Each table's points: wavelength (nm), weight.
    std::vector<std::vector<std::pair<float, float>>> tables;
    std::vector<std::string> columnNames;  // UTF-8
    std::string additionalText;            // UTF-8

    // The text blocks as a file read stored them, every byte (UTF-32LE, whatever follows a
    // zero, what is no character, a field without a closing zero), so that a TM-25 copy
    // alters none that nothing asks to change. encodeTm25Header writes a block as stored
    // while the text above is still the one read from it, and from the text otherwise.
    // Empty for a header not read from a file.
    struct StoredTexts {
        std::string date;                                 // its 28 bytes
        std::array<std::string, kTm25TextFields> fields;  // 4000 bytes each
        std::vector<std::string> columnNames;             // 512 bytes each
        std::string additionalText;                       // the size the header states
    } stored;

    // Float32 columns a ray.
    int columns() const;
    // The first column of a flag's data, or -1 when it is not flagged.
    int columnOf(Tm25Flag flag) const;
};

// The whole header: the fixed part, the tables, the column names and the text. A text
// block is written as stored (Tm25Header::stored) while its text is the one read from it;
// otherwise from the text, a field longer than its room cut to leave a closing zero.
std::string encodeTm25Header(const Tm25Header& header);

// "YYYY-MM-DDTHH:MM:SSZ": now in UTC, or SOURCE_DATE_EPOCH when that is set, so that a
// build of the same rays can have the same bytes.
std::string tm25DateNow();

// The most characters a text field holds, before the zero that ends it.
inline constexpr std::size_t kTm25MostCharacters = kTm25TextFieldBytes / 4 - 1;

// A text field's UTF-8 cut to at most `most` characters, the last three then "...".
std::string cutText(std::string_view text, std::size_t most);

// Writes position, direction and the flux: without `wavelengthPerRay` as the radiant
// column (the luminous one with `luminous`); with it, a wavelength column in nm (spectral
// identifier 2) and, for rays in watts, the radiant column, the wavelength and the luminous
// column of each ray's lumens (takesLumens), for rays in lumens the wavelength and the
// luminous column. The totals and the wavelength range are NaN in the first header and
// stated by finish(), when the file can go back to it. Text fields, date and creation
// method come from the facts' tm25 header when it has one.
const RaySetFormat& tm25Format(bool wavelengthPerRay, bool luminous = false);
// Rays in watts of one wavelength, the facts' wavelengthRange[0] (known before the header,
// which states it): spectral identifier 1 with its single-wavelength field, the radiant and
// the luminous column and no wavelength column.
const RaySetFormat& tm25SingleWavelengthFormat();

bool isTm25(std::string_view firstBytes);

// A slice of a run: its note, with its run's digest, ends the data reference (run_slice.h).
extern const SliceHeaders kTm25Slices;
std::unique_ptr<RayDecoder> openTm25(RayInput& input, RaySetInfo& info);

}  // namespace lumiva
