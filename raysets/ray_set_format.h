#pragma once
// How a ray set lays out its bytes: a header, one record per ray, and whatever a format
// adds once the last ray is written. Each format is one file pair that writes and reads
// it (text_formats, zemax_binary, tm25); raySetFormats() is the table that lists them,
// and the one place that knows them: a run's or a conversion's writer, a command's
// --format, the help lines, the reader, the names a check or Python gives a set and
// --join's slice headers all come from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "raysets/run_slice.h"

namespace lumiva {

// The formats a run writes and the reader tells apart, one line each of raySetFormats().
enum class OutputFormat { TracePro, Zemax, ZemaxBinary, Tm25 };

// The counts n of the abscissa tables that the TracePro header names.
struct HeaderCounts {
    std::int64_t spatialX = 0;  // ComboBoxEx4
    std::int64_t spatialY = 0;  // ComboBoxEx3
    std::int64_t angularY = 0;  // ComboBoxEx1
};

class RaySetFile;
class RayInput;
class RayDecoder;
struct RaySetInfo;
struct Tm25Header;

// One ray as a ray set takes it: x, y, z (mm), the direction cosines L, M, N, the flux;
// and a wavelength (micrometres) for the formats that carry one per ray. A ray of watts
// with a wavelength goes to a format with a luminous column too (RaySetFormat::takesLumens)
// with its lumens, worked out once by the writer, which sums what the column holds.
struct RayRecord {
    double fields[7];
    double wavelength = 0;
    double lumens = 0;
};

// The units of a binary header's positions.
enum DimensionUnits : std::int32_t {
    kMetres = 0,
    kInches = 1,
    kCentimetres = 2,
    kFeet = 3,
    kMillimetres = 4,
};
// The units of a binary header's fluxes.
enum FluxType : std::int32_t { kWatts = 0, kLumens = 1 };

// What a binary header states about the source besides its count and flux sums. The
// optical programs read only the units and the types; the rest is for the user.
struct SourceFacts {
    std::string description;        // at most 100 bytes are kept
    float wavelength = 0;           // micrometres; 0 for several
    float inclination[2] = {0, 0};  // the polar angles of the rays, degrees
    float azimuth[2] = {0, 0};      // their azimuths, degrees
    std::int32_t dimensionUnits = kMillimetres;
    std::int32_t fluxType = kWatts;
    float location[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};  // radians
    float scale[3] = {1, 1, 1};
    // A slice of a run: the digest of the run it belongs to (raysets/run_slice.h), which a
    // binary header keeps in its reserved words; 0 for a whole run.
    std::uint64_t runDigest = 0;

    bool operator==(const SourceFacts&) const = default;
};

// What a header may state about the ray set.
struct RaySetFacts {
    std::int64_t rayCount = 0;
    HeaderCounts counts;
    SourceFacts source = {};
    // The sum of the fluxes rounded to float32 (as a binary ray set stores them), added in
    // double in ray order: known only once the last ray is written, for finish().
    double fluxSum = 0;
    // The same of the rays' lumens, for a format that takes them beside the flux.
    double luminousSum = 0;
    // The smallest and largest wavelength of the rays, micrometres, for finish(); NaN
    // without wavelengths.
    double wavelengthRange[2] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::quiet_NaN()};
    // What a TM-25 header says besides the rays: its text fields, date, creation method
    // (and, from a TM-25 input, its tables and columns). None: the writer's defaults.
    std::shared_ptr<const Tm25Header> tm25 = nullptr;
};

class RaySetFormat {
public:
    virtual ~RaySetFormat() = default;

    // The bytes before the first ray.
    virtual std::string header(const RaySetFacts& facts) const = 0;
    // The most bytes that one ray's record takes.
    virtual std::size_t maxRecordBytes() const = 0;
    // What one ray's record takes on average, to tell beforehand whether a ray set fits.
    virtual double typicalRecordBytes() const = 0;
    // Writes the records of `rays` at `out`, which has room for maxRecordBytes() each, and
    // returns how many bytes it wrote. Workers call it at once on different rays, so it
    // keeps no state; it takes runs of rays, not single ones, being the hottest loop of a
    // run.
    virtual std::size_t encode(std::span<const RayRecord> rays, char* out) const = 0;
    // Whether encode() writes each record's `lumens` beside its flux (watts), which the
    // caller then fills and sums into RaySetFacts::luminousSum.
    virtual bool takesLumens() const { return false; }
    // After the last ray, with the file still open: a trailer, or what the header can only
    // state at the end (`facts` as they are then), written by going back to it. Nothing
    // by default.
    virtual void finish(RaySetFile& file, const RaySetFacts& facts) const;
};

// What the rays handed to a writer carry besides x y z L M N flux.
struct RayContent {
    bool wavelengthPerRay = false;
    bool luminous = false;  // the fluxes are lumens
    // Every ray has the same wavelength, the facts' wavelengthRange[0] (with
    // wavelengthPerRay): a format may state it once instead of on each ray.
    bool singleWavelength = false;
};

// How a format's header notes a slice of a run (run_slice.h), so that --join can tell the
// slices of one run and give the joined set the run's own header.
struct SliceHeaders {
    // The header's bytes with what differs between the slices of one run emptied (the
    // count, the sums, the note, a date), and the slice its note names, if any.
    std::string (*runOf)(const RaySetInfo& info, std::optional<RunSlice>& slice);
    // The byte offsets in a record of the radiant and the luminous flux that the header
    // sums; -1 for one it has not.
    std::array<int, 2> (*fluxOffsets)(const RaySetInfo& info);
    // The header of the joined sets: the first's, with the count of all, their flux sums
    // (radiant, luminous; null: not known yet, stated as a writer's first header states
    // them) and the note of `slice` (null: the whole run, whose header has none).
    std::string (*joined)(const RaySetInfo& first, std::uint64_t rays,
                          const std::array<double, 2>* sums, const RunSlice* slice);
};

// One line of the table of formats: everything the tools know of a format besides its
// bytes, which its file pair writes and reads.
struct RaySetFormatEntry {
    OutputFormat format;
    const char* option;  // its name for --format
    const char* title;   // its name in messages and summaries
    // A set read in it, as lumiva-check's summary and summary.json name it, and as Python's
    // header()["format"] does ("text" for a text set without a count: anyone's).
    const char* checkName;
    const char* pythonName;
    // Its writer for rays of that content; a format without wavelengths, or without a
    // luminous form, takes the rays without them.
    const RaySetFormat& (*writer)(const RayContent& content);
    bool wavelengthPerRay;  // the format can hold a wavelength per ray
    // With a wavelength per ray it can hold lumens too (Zemax binary's spectral form holds
    // watts alone).
    bool lumensWithWavelengths;
    bool statesCount;  // its header states the ray count before the rays
    // It keeps an input's units, which its header states; the others hold millimetres.
    bool keepsUnits;
    // Its header states the source: a description, its angles, location and the rest of
    // SourceFacts.
    bool statesSource;
    // Its fields are float32, whose largest is 3.4e+38; the text formats write the exponent
    // form of any finite double.
    bool singlePrecision;
    // Its records of seven fields are x y z L M N flux in float32, 28 bytes, which another
    // such format copies as stored.
    bool plainRecords;
    // Its slices' headers for --join; null for a format whose header cannot say which run
    // a set belongs to (the text formats).
    const SliceHeaders* slices;
    // Reading: whether the first bytes (up to 208) are this format's, and its reader,
    // which reads the header into the info. Null for the text formats, which the reader
    // takes when no other format claims the bytes.
    bool (*recognises)(std::string_view firstBytes);
    std::unique_ptr<RayDecoder> (*open)(RayInput& input, RaySetInfo& info);

    // A text format: lines of numbers, told by no bytes of their own.
    constexpr bool text() const { return recognises == nullptr; }
};

std::span<const RaySetFormatEntry> raySetFormats();
const RaySetFormatEntry& formatEntry(OutputFormat format);

// The formats a ray set is read in, for a help line: "Zemax binary, TM-25, Zemax or
// TracePro text" (the ones told by their bytes, then the text ones).
std::string readFormatsText();

// The writer of that format, for rays of seven fields in watts.
const RaySetFormat& raySetFormat(OutputFormat format);

// The formats that hold a wavelength per ray, for a message: by their titles ("Zemax binary
// or TM-25"), or as the options that choose them ("--format zemax-binary or --format tm25").
std::string wavelengthFormatsText(bool asOptions);

}  // namespace lumiva
