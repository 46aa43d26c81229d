#include "raysets/ray_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "base/failure.h"
#include "base/number_text.h"
#include "raysets/text_formats.h"

namespace lumiva {

double millimetresPer(std::int32_t dimensionUnits) {
    switch (dimensionUnits) {
        case kMetres:
            return 1000;
        case kInches:
            return 25.4;
        case kCentimetres:
            return 10;
        case kFeet:
            return 304.8;
        case kMillimetres:
            return 1;
    }
    return 0;
}

void checkRecordsFitFile(const RayInput& input, std::uint64_t headerBytes,
                         std::size_t recordBytes, std::uint64_t stated, const std::string& header) {
    if (!input.regular()) return;
    const std::uint64_t size = input.fileSize();
    const std::uint64_t body = size > headerBytes ? size - headerBytes : 0;
    const std::uint64_t whole = body / recordBytes, rest = body % recordBytes;
    if (whole == stated && rest == 0) return;
    if (rest != 0 && whole + 1 == stated)
        input.fail("ray " + std::to_string(stated) + " is cut short: " + std::to_string(rest) +
                   " of its " + std::to_string(recordBytes) + " bytes");
    input.fail("the header states " + counted(stated, "ray") + ", but the file holds " +
               std::to_string(whole) + (rest ? " and " + counted(rest, "byte") + " more" : "") +
               " (" + std::to_string(recordBytes) + " bytes a ray after the " + header + ")");
}

std::size_t RayDecoder::readStored(RayInput&, std::size_t, std::uint64_t) {
    throw std::logic_error("a text ray set has no stored records");
}

std::size_t FixedRecordDecoder::frame(RayInput& input, std::size_t maxRays,
                                      std::uint64_t raysRead) {
    last_ = nullptr;
    if (raysRead == count_) {
        if (!input.exhausted())
            input.fail("the file holds more than the " + counted(count_, "ray") +
                       " its header states");
        return 0;
    }
    const std::size_t available = input.ensure(recordBytes_);
    if (available < recordBytes_) {
        if (available == 0)
            input.fail("the header states " + counted(count_, "ray") + ", but the file holds " +
                       std::to_string(raysRead));
        input.fail("ray " + std::to_string(raysRead + 1) + " is cut short: " +
                   std::to_string(available) + " of its " + std::to_string(recordBytes_) +
                   " bytes");
    }
    return static_cast<std::size_t>(
        std::min<std::uint64_t>({maxRays, count_ - raysRead, available / recordBytes_}));
}

void FixedRecordDecoder::decodeChecked(RayInput& input, std::size_t n, RayRecord* out,
                                       std::uint64_t raysRead) {
    const bool notFinite = decode(input, input.data(), n, out, raysRead + 1);
    for (std::size_t i = 0; notFinite && i < n; ++i) {
        const RayRecord& ray = out[i];
        for (int k = 0; k < checkedFields_; ++k) {
            const double value = k == 7 ? ray.wavelength : ray.fields[k];
            if (!std::isfinite(value))
                input.fail("ray " + std::to_string(raysRead + i + 1) + ": the " +
                           kRayFieldNames[k] + " is not a finite number (" + shortText(value) +
                           ")");
        }
    }
}

std::size_t FixedRecordDecoder::read(RayInput& input, std::span<RayRecord> out,
                                     std::uint64_t raysRead) {
    const std::size_t n = frame(input, out.size(), raysRead);
    if (n == 0) return 0;
    decodeChecked(input, n, out.data(), raysRead);
    last_ = input.data();
    input.consume(n * recordBytes_);
    return n;
}

std::size_t FixedRecordDecoder::readStored(RayInput& input, std::size_t maxRays,
                                           std::uint64_t raysRead) {
    const std::size_t n = frame(input, maxRays, raysRead);
    if (n == 0) return 0;
    if (!checkStored(input.data(), n)) {
        scratch_.resize(n);
        decodeChecked(input, n, scratch_.data(), raysRead);
    }
    last_ = input.data();
    input.consume(n * recordBytes_);
    return n;
}

RayReader::RayReader(const std::string& path) : input_(path) {
    // Enough to tell every format apart.
    constexpr std::size_t kFirstBytes = 208;
    const std::size_t available = input_.ensure(kFirstBytes);
    const std::string_view first(input_.data(), available);
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        if (entry.recognises && entry.recognises(first)) {
            decoder_ = entry.open(input_, info_);
            return;
        }
    }
    if (std::memchr(first.data(), '\0', first.size())) {
        std::int32_t identifier = 0;
        if (available >= 4) std::memcpy(&identifier, first.data(), 4);
        input_.fail(available >= 4 ? "not a ray set: a binary file whose identifier is " +
                                         std::to_string(identifier) + ", not " +
                                         std::to_string(kBinaryIdentifier) + " or 'TM25'"
                                   : "not a ray set: " + counted(available, "byte") + ", not text");
    }
    decoder_ = openTextRays(input_, info_);
}

RayReader::~RayReader() = default;

std::size_t RayReader::read(std::span<RayRecord> out) {
    if (done_ || out.empty()) return 0;
    const std::size_t n = decoder_->read(input_, out, rays_);
    rays_ += n;
    if (n == 0) done_ = true;
    return n;
}

std::size_t RayReader::readStored(std::size_t maxRays) {
    if (done_ || maxRays == 0) return 0;
    const std::size_t n = decoder_->readStored(input_, maxRays, rays_);
    rays_ += n;
    if (n == 0) done_ = true;
    return n;
}

std::size_t readRows(RayReader& reader, double* out, std::size_t most) {
    // A block of records that stays in the cache, widened into the rows.
    constexpr std::size_t kAtOnce = 4096;
    std::vector<RayRecord> records(std::min(kAtOnce, std::max<std::size_t>(most, 1)));
    const std::size_t k = reader.info().wavelengthPerRay ? 8 : 7;
    std::size_t count = 0;
    while (count < most) {
        const std::size_t got = reader.read({records.data(), std::min(records.size(), most - count)});
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            double* row = out + (count + i) * k;
            std::memcpy(row, records[i].fields, sizeof records[i].fields);
            if (k == 8) row[7] = records[i].wavelength * 1000;
        }
        count += got;
    }
    return count;
}

}  // namespace lumiva
