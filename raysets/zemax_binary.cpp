// The binary format: its header, its records, and the flux sums it states once the last
// ray is written.

#include "raysets/zemax_binary.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/failure.h"
#include "raysets/float_records.h"
#include "raysets/little_endian.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/run_slice.h"

namespace lumiva {

// The records are stored as they lie in memory.
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);

namespace {

// The description fills bytes 8 to 107, just before the source flux at 108; a description of
// exactly 100 bytes has no closing zero, which is why decoding searches for the zero only within
// these bytes.
constexpr std::size_t kDescriptionBytes = 100;

// One instance per record layout (28 bytes, or 32 with a wavelength), kept as a static in
// zemaxBinaryFormat.
class BinaryFormat final : public RaySetFormat {
public:
    explicit BinaryFormat(bool wavelengthPerRay) : wavelengthPerRay_(wavelengthPerRay) {}

    std::string header(const RaySetFacts& facts) const override {
        // The count is checked while still signed, so a negative count fails here instead of
        // wrapping in the cast to the header's 32-bit field below.
        if (facts.rayCount < 0 || static_cast<std::uint64_t>(facts.rayCount) > kMostBinaryRays)
            throw Failure("A binary ray set holds at most " + std::to_string(kMostBinaryRays) +
                          " rays, not " + std::to_string(facts.rayCount));
        BinaryHeader header;
        header.rayCount = static_cast<std::uint32_t>(facts.rayCount);
        // The flux sum is narrowed to float, and both flux fields state the same value.
        header.sourceFlux = static_cast<float>(facts.fluxSum);
        header.raySetFlux = header.sourceFlux;
        header.source = facts.source;
        header.rayFormatType = wavelengthPerRay_ ? kWithWavelength : kFluxOnly;
        // The documentation allows only watts for records with a wavelength.
        if (wavelengthPerRay_) header.source.fluxType = kWatts;
        return encodeBinaryHeader(header);
    }

    // Records have a fixed size, so the largest and the typical size are equal.
    std::size_t maxRecordBytes() const override { return binaryRecordBytes(wavelengthPerRay_); }
    double typicalRecordBytes() const override {
        return static_cast<double>(binaryRecordBytes(wavelengthPerRay_));
    }

    // Each value stored on its own: a record staged in a float array and copied whole
    // makes the processor wait for the stores to reach the copy's wide loads.
    std::size_t encode(std::span<const RayRecord> rays, char* out) const override {
        // Seven floats at offsets 0 to 24, then the wavelength at 28. The seventh float, at 24, is
        // the offset that binaryFluxOffsets names as the flux. Three rays with a wavelength return
        // 96 bytes.
        char* p = out;
        for (const RayRecord& ray : rays) {
            for (int i = 0; i < 7; ++i) putFloat(p + 4 * i, ray.fields[i]);
            if (wavelengthPerRay_) putFloat(p + 28, ray.wavelength);
            p += wavelengthPerRay_ ? 32 : 28;
        }
        return static_cast<std::size_t>(p - out);
    }

    // The whole header again, with the flux sums (and whatever else only the end knows).
    // A device or a pipe keeps the header as it was first written.
    void finish(RaySetFile& file, const RaySetFacts& facts) const override {
        // header() gives the same size every time, so rewriting it at offset 0 leaves the records
        // after it untouched. It also reruns the ray-count check with the final facts.
        file.writeAt(0, header(facts));
    }

private:
    bool wavelengthPerRay_;
};

// Reads fixed records of 8 columns with a wavelength or 7 without. The flux column of every record
// is summed into fluxSum_, which fluxColumnSums reports.
class ZemaxBinaryDecoder final : public FixedRecordDecoder {
public:
    ZemaxBinaryDecoder(std::uint64_t count, bool wavelengthPerRay, bool luminous)
        : FixedRecordDecoder(count, binaryRecordBytes(wavelengthPerRay), wavelengthPerRay ? 8 : 7),
          wavelengthPerRay_(wavelengthPerRay),
          luminous_(luminous) {}

    FluxColumnSums fluxColumnSums() const override {
        // The header holds a single flux, so the sum goes to the luminous slot for a lumens file
        // and to the radiant slot otherwise; the other slot is 0.
        return luminous_ ? FluxColumnSums{0, fluxSum_} : FluxColumnSums{fluxSum_, 0};
    }

private:
    bool decode(RayInput&, const char* bytes, std::size_t n, RayRecord* out,
                std::uint64_t) override {
        const std::size_t stride = binaryRecordBytes(wavelengthPerRay_);
        return wavelengthPerRay_ ? widenFloatRecords<true>(bytes, n, stride, 1, 0, out, fluxSum_)
                                 : widenFloatRecords<false>(bytes, n, stride, 1, 0, out, fluxSum_);
    }
    // Walks the records where they lie, with the same stride as decode, and is handed the same
    // fluxSum_.
    bool checkStored(const char* bytes, std::size_t n) override {
        const std::size_t stride = binaryRecordBytes(wavelengthPerRay_);
        return wavelengthPerRay_ ? checkFloatRecords<8>(bytes, n, stride, fluxSum_)
                                 : checkFloatRecords<7>(bytes, n, stride, fluxSum_);
    }

    bool wavelengthPerRay_;
    bool luminous_;
    double fluxSum_ = 0;
};

}  // namespace

bool isZemaxBinary(std::string_view firstBytes) {
    // Fewer than four bytes cannot hold the little-endian int32 identifier at offset 0. Both the
    // current and the older identifier are accepted.
    if (firstBytes.size() < 4) return false;
    const auto identifier = valueAt<std::int32_t>(firstBytes.data(), 0);
    return identifier == kBinaryIdentifier || identifier == kOlderBinaryIdentifier;
}

std::unique_ptr<RayDecoder> openZemaxBinary(RayInput& input, RaySetInfo& info) {
    // ensure can return fewer bytes at the end of the input. decodeBinaryHeader reads a whole
    // header from data(), so the length must be checked first.
    const std::size_t available = input.ensure(kBinaryHeaderBytes);
    if (available < kBinaryHeaderBytes)
        input.fail("the binary header is cut short: " + std::to_string(available) + " of its " +
                   std::to_string(kBinaryHeaderBytes) + " bytes");
    const BinaryHeader header = decodeBinaryHeader(input.data());
    // Consumed right after decoding, so the input stands at the first record.
    input.consume(kBinaryHeaderBytes);
    if (header.rayFormatType != kFluxOnly && header.rayFormatType != kWithWavelength)
        input.fail("the ray format type is " + std::to_string(header.rayFormatType) +
                   ", not 0 (flux only) or 2 (with a wavelength per ray)");
    // Units whose millimetre factor is 0 are rejected here, before any record is scaled by it.
    if (millimetresPer(header.source.dimensionUnits) == 0)
        input.fail("the dimension units are " + std::to_string(header.source.dimensionUnits) +
                   ", not 0 (m), 1 (in), 2 (cm), 3 (ft) or 4 (mm)");
    if (header.source.fluxType != kWatts && header.source.fluxType != kLumens)
        input.fail("the flux type is " + std::to_string(header.source.fluxType) +
                   ", not 0 (watts) or 1 (lumens)");
    info.format = OutputFormat::ZemaxBinary;
    info.binary = header;
    info.statedCount = header.rayCount;
    // Only format type 2 carries a wavelength; the checks above leave 0 as the sole other value.
    info.wavelengthPerRay = header.rayFormatType == kWithWavelength;
    info.fluxLuminous = header.source.fluxType == kLumens;
    info.recordBytes = binaryRecordBytes(info.wavelengthPerRay);
    // The header size plus count times record size is checked against the input, for example 1000
    // rays of 32 bytes need the header and 32000 bytes. This happens before any record is decoded.
    checkRecordsFitFile(input, kBinaryHeaderBytes, info.recordBytes, header.rayCount,
                        std::to_string(kBinaryHeaderBytes) + "-byte header");
    return std::make_unique<ZemaxBinaryDecoder>(header.rayCount, info.wavelengthPerRay,
                                                info.fluxLuminous);
}

std::string encodeBinaryHeader(const BinaryHeader& h) {
    // Zero-filled first, so bytes that no putValue reaches, such as 176 to 191, stay zero, and a
    // short description is followed by zeros.
    std::string bytes(kBinaryHeaderBytes, '\0');
    putValue(bytes, 0, h.identifier);
    putValue(bytes, 4, h.rayCount);
    std::memcpy(bytes.data() + 8, h.source.description.data(),
                std::min(h.source.description.size(), kDescriptionBytes));
    putValue(bytes, 108, h.sourceFlux);
    putValue(bytes, 112, h.raySetFlux);
    putValue(bytes, 116, h.source.wavelength);
    putValue(bytes, 120, h.source.inclination[0]);
    putValue(bytes, 124, h.source.inclination[1]);
    putValue(bytes, 128, h.source.azimuth[0]);
    putValue(bytes, 132, h.source.azimuth[1]);
    putValue(bytes, 136, h.source.dimensionUnits);
    // Three float triples side by side. For i = 2 the writes land at 148, 160 and 172.
    for (std::size_t i = 0; i < 3; ++i) {
        putValue(bytes, 140 + 4 * i, h.source.location[i]);
        putValue(bytes, 152 + 4 * i, h.source.rotation[i]);
        putValue(bytes, 164 + 4 * i, h.source.scale[i]);
    }
    putValue(bytes, 192, h.rayFormatType);
    putValue(bytes, 196, h.source.fluxType);
    putValue(bytes, 200, h.source.runDigest);
    return bytes;
}

// bytes must hold a whole header; openZemaxBinary ensures that before calling.
BinaryHeader decodeBinaryHeader(const char* bytes) {
    BinaryHeader h;
    h.identifier = valueAt<std::int32_t>(bytes, 0);
    h.rayCount = valueAt<std::uint32_t>(bytes, 4);
    const char* description = bytes + 8;
    h.source.description.assign(description,
                                std::find(description, description + kDescriptionBytes, '\0'));
    h.sourceFlux = valueAt<float>(bytes, 108);
    h.raySetFlux = valueAt<float>(bytes, 112);
    h.source.wavelength = valueAt<float>(bytes, 116);
    h.source.inclination[0] = valueAt<float>(bytes, 120);
    h.source.inclination[1] = valueAt<float>(bytes, 124);
    h.source.azimuth[0] = valueAt<float>(bytes, 128);
    h.source.azimuth[1] = valueAt<float>(bytes, 132);
    h.source.dimensionUnits = valueAt<std::int32_t>(bytes, 136);
    for (std::size_t i = 0; i < 3; ++i) {
        h.source.location[i] = valueAt<float>(bytes, 140 + 4 * i);
        h.source.rotation[i] = valueAt<float>(bytes, 152 + 4 * i);
        h.source.scale[i] = valueAt<float>(bytes, 164 + 4 * i);
    }
    h.rayFormatType = valueAt<std::int32_t>(bytes, 192);
    h.source.fluxType = valueAt<std::int32_t>(bytes, 196);
    h.source.runDigest = valueAt<std::uint64_t>(bytes, 200);
    return h;
}

const RaySetFormat& zemaxBinaryFormat(bool wavelengthPerRay) {
    // Function statics live for the whole program, so the returned reference stays valid.
    static const BinaryFormat fluxOnly(false);
    static const BinaryFormat withWavelength(true);
    return wavelengthPerRay ? withWavelength : fluxOnly;
}

namespace {

// The description's note names the slice; the reserved words hold its run's digest.
std::string binaryRunOf(const RaySetInfo& info, std::optional<RunSlice>& slice) {
    // The description note is moved into the slice, and the stored digest becomes the slice's
    // digest. Count, fluxes and digest are then zeroed, so headers differing only in these encode
    // to equal bytes.
    BinaryHeader h = info.binary;
    if (const auto noted = withoutDescriptionNote(h.source.description)) {
        h.source.description = noted->text;
        slice = noted->slice;
        slice->digest = h.source.runDigest;
    }
    h.source.runDigest = 0;
    h.rayCount = 0;
    h.sourceFlux = h.raySetFlux = 0;
    return encodeBinaryHeader(h);
}

// One flux, radiant or luminous as the header's flux type says.
std::array<int, 2> binaryFluxOffsets(const RaySetInfo& info) {
    // Index 0 is radiant and index 1 luminous. 24 is the offset of the seventh float, the flux; -1
    // marks the column a file of this flux type lacks.
    return info.binary.source.fluxType == kLumens ? std::array<int, 2>{-1, 24}
                                                  : std::array<int, 2>{24, -1};
}

std::string binaryJoined(const RaySetInfo& first, std::uint64_t rays,
                         const std::array<double, 2>* sums, const RunSlice* slice) {
    BinaryHeader h = first.binary;
    h.rayCount = static_cast<std::uint32_t>(rays);
    // Without sums both fluxes are 0. Otherwise the sum is picked by the same radiant/luminous
    // order as binaryFluxOffsets.
    h.sourceFlux = h.raySetFlux =
        !sums ? 0 : static_cast<float>((*sums)[first.binary.source.fluxType == kLumens ? 1 : 0]);
    // Only when the first header carried a note is the given slice's note appended, or the digest
    // cleared when there is no slice. A description without a note keeps its digest as it was.
    if (const auto noted = withoutDescriptionNote(h.source.description)) {
        h.source.description = noted->text;
        if (slice) h.source.description += sliceDescriptionNote(*slice);
        if (!slice) h.source.runDigest = 0;
    }
    return encodeBinaryHeader(h);
}

}  // namespace

// binaryRunOf, binaryFluxOffsets and binaryJoined, in the order SliceHeaders takes them.
const SliceHeaders kZemaxBinarySlices = {binaryRunOf, binaryFluxOffsets, binaryJoined};

}  // namespace lumiva
