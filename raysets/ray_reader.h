#pragma once
// Reading a ray set back, in blocks and without holding the file: every format of the
// table (ray_set_format.h) and what other programs write in the same families, told apart
// by the first bytes. Each format reads its own bytes in its own file (text_formats.cpp,
// zemax_binary.cpp, tm25.cpp); this is where they meet.
//
// Every field must be a finite number. The first fault is thrown as a Failure naming the
// file, the ray and, for text, the line; for a binary format's header, the byte.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "raysets/ray_input.h"
#include "raysets/ray_set_format.h"
#include "raysets/zemax_binary.h"

namespace lumiva {

// The fields of a ray, in file order, as messages name them; the eighth is the wavelength.
inline constexpr const char* kRayFieldNames[8] = {"x", "y", "z", "L", "M", "N", "flux",
                                                  "wavelength"};

struct Tm25Header;

struct RaySetInfo {
    // The line of the table of formats it was read by. Text whose header states the count
    // (and the units) is Zemax's; text without one, anyone's, reads as TracePro's.
    OutputFormat format = OutputFormat::TracePro;
    // The rays the header states; none for text without a count.
    std::optional<std::uint64_t> statedCount;
    bool wavelengthPerRay = false;
    // Text: the lines before the first ray that are not rays.
    std::uint64_t headerLines = 0;
    // The header of a binary ray set, as read. Of a text one, only the units mean anything
    // (a Zemax header's second number; millimetres otherwise); of a TM-25 one, the units
    // (millimetres) and the flux type.
    BinaryHeader binary;
    // The flux of each ray is luminous (lumens), not radiant.
    bool fluxLuminous = false;
    // A TM-25 ray set's header as read: text fields, spectrum tables, columns.
    std::shared_ptr<const Tm25Header> tm25;
    // Bytes a ray of a binary format; 0 for text.
    std::size_t recordBytes = 0;
};

// The sums of a binary ray set's flux columns, in double of the stored float32 values, in
// the rays' order (Zemax binary has one, radiant or luminous as its header says).
struct FluxColumnSums {
    double radiant = 0;
    double luminous = 0;
};

// What a format's reader hands out once the header is read.
class RayDecoder {
public:
    virtual ~RayDecoder() = default;
    // As RayReader::read, with `raysRead` the rays handed out before.
    virtual std::size_t read(RayInput& input, std::span<RayRecord> out,
                             std::uint64_t raysRead) = 0;
    // As RayReader::readStored; only binary formats have stored records.
    virtual std::size_t readStored(RayInput& input, std::size_t maxRays, std::uint64_t raysRead);
    virtual std::uint64_t lineOfRay(std::uint64_t) const { return 0; }
    // A binary format's bytes of the rays of the last read(), valid until the next one.
    virtual const char* lastRecords() const { return nullptr; }
    virtual FluxColumnSums fluxColumnSums() const { return {}; }
};

// The rays of a binary format: `count` records of `recordBytes` each after the header,
// the first `checkedFields` values of each (7, or 8 with a wavelength) finite.
class FixedRecordDecoder : public RayDecoder {
public:
    FixedRecordDecoder(std::uint64_t count, std::size_t recordBytes, int checkedFields)
        : count_(count), recordBytes_(recordBytes), checkedFields_(checkedFields) {}
    std::size_t read(RayInput& input, std::span<RayRecord> out, std::uint64_t raysRead) final;
    std::size_t readStored(RayInput& input, std::size_t maxRays, std::uint64_t raysRead) final;
    const char* lastRecords() const final { return last_; }

protected:
    // Checks `n` records at `bytes` without handing out their rays, as decode() would, and
    // keeps the same sums; false when this format cannot, or a value is not finite, and the
    // records must be decoded to be checked (or named).
    virtual bool checkStored(const char* /*bytes*/, std::size_t /*n*/) { return false; }

    // The rays of `n` records at `bytes`; true when a checked value is not finite (which
    // read() then names). Other faults are thrown naming ray `firstRay` + its index.
    virtual bool decode(RayInput& input, const char* bytes, std::size_t n, RayRecord* out,
                        std::uint64_t firstRay) = 0;

private:
    // How many whole records of at most `maxRays` are available; 0 at the end, after the
    // checks that the file ends there. Throws when it is cut short.
    std::size_t frame(RayInput& input, std::size_t maxRays, std::uint64_t raysRead);
    // Decodes `n` records into `out` and names the first value that is not finite.
    void decodeChecked(RayInput& input, std::size_t n, RayRecord* out, std::uint64_t raysRead);

    std::uint64_t count_;
    std::size_t recordBytes_;
    int checkedFields_;
    const char* last_ = nullptr;
    std::vector<RayRecord> scratch_;  // rays decoded only to be checked
};

// A regular file's size tells, before any ray is read, whether it holds the rays its
// header states: throws when it does not. `header` names the header in the message.
void checkRecordsFitFile(const RayInput& input, std::uint64_t headerBytes,
                         std::size_t recordBytes, std::uint64_t count, const std::string& header);

class RayReader {
public:
    // Opens `path` and reads its header (for text, every line before the first ray).
    // Throws a Failure when the file cannot be read or its header is not a ray set's.
    explicit RayReader(const std::string& path);
    ~RayReader();
    RayReader(const RayReader&) = delete;
    RayReader& operator=(const RayReader&) = delete;

    const RaySetInfo& info() const { return info_; }
    const std::string& path() const { return input_.path(); }

    // The next rays, at most out.size() of them, in the file's order; 0 once every ray has
    // been read and the count checked. Throws the first fault found.
    std::size_t read(std::span<RayRecord> out);

    std::uint64_t raysRead() const { return rays_; }
    // Text: the last line read has no line end, so the file may have been cut short inside
    // its last number. Known once read() has returned 0.
    bool lastLineUnterminated() const { return input_.lastLineUnterminated(); }
    // Text: the line of ray `ray` (1-based), every line after the first ray being a ray;
    // 0 for binary.
    std::uint64_t lineOfRay(std::uint64_t ray) const { return decoder_->lineOfRay(ray); }
    // A binary format's records of the rays of the last read(), as stored
    // (info().recordBytes each); nullptr for text.
    const char* lastRecords() const { return decoder_->lastRecords(); }
    // A binary format: the next rays, at most `maxRays`, checked as read() checks them but
    // left as stored, at lastRecords(); for copying them without widening each value.
    std::size_t readStored(std::size_t maxRays);
    // A binary format: the sums of its flux columns so far.
    FluxColumnSums fluxColumnSums() const { return decoder_->fluxColumnSums(); }
    // Bytes of the file taken so far, and its size (0 for a device or a pipe), for progress.
    std::uint64_t bytesTaken() const { return input_.offset(); }
    std::uint64_t fileSize() const { return input_.fileSize(); }
    // Whether the file is a regular one, which can be opened again and read twice (not a
    // device or a pipe).
    bool regularFile() const { return input_.regular(); }
    // At most how many rays are still to come, from what is left of a regular file: a
    // binary format's whole records (the header's count was checked against the file's
    // size when it was opened), text's lines of at least 14 bytes (seven numbers, the
    // blanks between them and a line end) and the ray read with the header. None for a
    // device or a pipe, whose end is not known until it comes.
    std::optional<std::uint64_t> mostRaysLeft() const;

private:
    RayInput input_;
    RaySetInfo info_;
    std::unique_ptr<RayDecoder> decoder_;
    std::uint64_t rays_ = 0;
    bool done_ = false;
};

// The next rays of `reader`, up to `most`, as rows of float64 at `out`: x y z L M N flux,
// and the wavelength in nm when the set holds one per ray (8 values a row, else 7).
// Returns how many; fewer than `most` only at the end, after its checks. Throws as read().
// `out` must have room for `most` rows (rowFields values each): readRowBlocks sizes them.
std::size_t readRows(RayReader& reader, double* out, std::size_t most);

// The values a row of readRows holds for `reader`: 8 with a wavelength per ray, else 7.
std::size_t rowFields(const RayReader& reader);

// A block of rows as readRows fills them: room for `capacity` rows of `fields` float64,
// C-contiguous, of which the first `rows` are read; the others are not initialised.
struct RowBlock {
    std::unique_ptr<double[]> values;
    std::size_t capacity = 0;
    std::size_t fields = 0;
    std::size_t rows = 0;
};

// A block that needs more memory than the machine has (or whose size is beyond any
// memory): no such block is asked of the system, whose answer would be a crash.
class RowsBeyondMemory : public Failure {
public:
    using Failure::Failure;
};

// A block with room for `rows` rows of `fields` values. Throws RowsBeyondMemory when
// rows × fields × 8 bytes overflow, exceed the machine's memory or cannot be had ("N rows of
// K values need ..., more than the memory of this machine (...)").
RowBlock newRowBlock(std::uint64_t rows, std::size_t fields);

// The next rays of `reader`, up to `most` however large (any count: a chunk of "at most so
// many"), as rows in blocks: one block of every ray still to come when the header states a
// count and the file's size backs it (mostRaysLeft), with a row more so that the read that
// checks the end comes back empty; otherwise blocks from 65536 rows that double, never
// beyond what is left of a regular file, so that a count a pipe or a text states falsely
// costs nothing before the reader finds it false. Empty at the end. Throws as read(),
// and RowsBeyondMemory naming the file.
std::vector<RowBlock> readRowBlocks(RayReader& reader, std::uint64_t most);

// The first block of readRowBlocks for an input without a count it can trust.
inline constexpr std::size_t kFirstRowBlock = std::size_t{1} << 16;

// The multiplier from a binary header's dimension units to millimetres; 0 for none known.
double millimetresPer(std::int32_t dimensionUnits);

}  // namespace lumiva
