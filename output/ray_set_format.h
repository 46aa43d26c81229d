#pragma once
// How a ray set lays out its bytes: a header, one record per ray, and whatever a format
// adds once the last ray is written. Each format is one implementation of RaySetFormat, in
// a file of its own; raySetFormat() is where a run's choice picks it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "output/ray_format.h"

namespace lumiva {

class RaySetFile;

// One ray as a ray set takes it: x, y, z (mm), the direction cosines L, M, N, the flux.
struct RayRecord {
    double fields[7];
};

// What a header may state about the run.
struct RaySetFacts {
    std::int64_t rayCount = 0;
    HeaderCounts counts;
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
    // After the last ray, with the file still open: a trailer, or what the header can only
    // state at the end, written by going back to it. Nothing by default.
    virtual void finish(RaySetFile& file) const;
};

// The format of that name; every RaysetFormat has one.
const RaySetFormat& raySetFormat(RaysetFormat format);

// The formats (text_formats.cpp).
const RaySetFormat& traceProFormat();
const RaySetFormat& zemaxFormat();

}  // namespace lumiva
