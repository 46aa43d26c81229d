/*
 * Reads a ray set in blocks. RayReader looks at the file's first bytes to pick a decoder from the
 * format table, or falls back to text. Binary formats share FixedRecordDecoder, which frames whole
 * records, checks the header's count against the bytes present, and either decodes each value or
 * checks records left as stored. readRows widens records into float64 rows, and readRowBlocks
 * fills RowBlocks from newRowBlock, sized from the stated count and what is left of the file.
 * After the constructor, read or readStored is called until it returns 0, with rays_ and done_
 * carrying the state between calls.
 */
#include "raysets/ray_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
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
    // A unit code not in the switch gives 0, which callers take as no known unit.
    return 0;
}

void checkRecordsFitFile(const RayInput& input, std::uint64_t headerBytes,
                         std::size_t recordBytes, std::uint64_t stated, const std::string& header) {
    // Only a regular file has a size to check; a device or a pipe is checked as it is read.
    if (!input.regular()) return;
    const std::uint64_t size = input.fileSize();
    const std::uint64_t body = size > headerBytes ? size - headerBytes : 0;
    // Example: 1000 bytes, a 100-byte header and 104-byte records give a body of 900, so whole 8
    // and rest 68; if 9 rays are stated, this reports ray 9 cut short at 68 of its 104 bytes.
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
    // Once the stated count has been handed out, any byte still unread is a fault, so the end is
    // checked only on the call that returns 0.
    if (raysRead == count_) {
        if (!input.exhausted())
            input.fail("the file holds more than the " + counted(count_, "ray") +
                       " its header states");
        return 0;
    }
    // Fewer than a record means the file ended early: no bytes at all means whole rays are
    // missing, and some bytes means the next ray is cut off.
    const std::size_t available = input.ensure(recordBytes_);
    if (available < recordBytes_) {
        if (available == 0)
            input.fail("the header states " + counted(count_, "ray") + ", but the file holds " +
                       std::to_string(raysRead));
        input.fail("ray " + std::to_string(raysRead + 1) + " is cut short: " +
                   std::to_string(available) + " of its " + std::to_string(recordBytes_) +
                   " bytes");
    }
    // The least of the caller's room, the rays still stated and the whole records buffered.
    // Example: maxRays 4096, count 10000, raysRead 9000 and 50 records buffered give 50.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>({maxRays, count_ - raysRead, available / recordBytes_}));
}

void FixedRecordDecoder::decodeChecked(RayInput& input, std::size_t n, RayRecord* out,
                                       std::uint64_t raysRead) {
    // decode only reports that some value is not finite, so this loop runs only then, to name the
    // first such value by its ray (1-based) and field.
    const bool notFinite = decode(input, input.data(), n, out, raysRead + 1);
    for (std::size_t i = 0; notFinite && i < n; ++i) {
        const RayRecord& ray = out[i];
        for (int k = 0; k < checkedFields_; ++k) {
            // Field 7 is the wavelength, kept apart from the fields array, and is checked only
            // when checkedFields_ is 8.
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
    // Set before consume, so lastRecords points at the records this call handed out.
    last_ = input.data();
    input.consume(n * recordBytes_);
    return n;
}

std::size_t FixedRecordDecoder::readStored(RayInput& input, std::size_t maxRays,
                                           std::uint64_t raysRead) {
    const std::size_t n = frame(input, maxRays, raysRead);
    if (n == 0) return 0;
    // When checkStored cannot vouch for the records, they are decoded into scratch_ only to be
    // checked and named. The rays themselves are given out as stored, through lastRecords.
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
    // A short file yields fewer bytes, and every test sees only those.
    const std::size_t available = input_.ensure(kFirstBytes);
    const std::string_view first(input_.data(), available);
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        // The first entry in table order that recognises the bytes opens the set. Entries without
        // a test are skipped.
        if (entry.recognises && entry.recognises(first)) {
            decoder_ = entry.open(input_, info_);
            return;
        }
    }
    // A NUL byte marks a binary file that no entry recognised. Its first four bytes, read as a
    // native int32, are shown in the message.
    if (std::memchr(first.data(), '\0', first.size())) {
        std::int32_t identifier = 0;
        if (available >= 4) std::memcpy(&identifier, first.data(), 4);
        input_.fail(available >= 4 ? "not a ray set: a binary file whose identifier is " +
                                         std::to_string(identifier) + ", not " +
                                         std::to_string(kBinaryIdentifier) + " or 'TM25'"
                                   : "not a ray set: " + counted(available, "byte") + ", not text");
    }
    // Anything else is read as text.
    decoder_ = openTextRays(input_, info_);
}

RayReader::~RayReader() = default;

std::size_t RayReader::read(std::span<RayRecord> out) {
    // done_ latches at the first 0, so every later call returns 0 without asking the decoder
    // again.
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

std::optional<std::uint64_t> RayReader::mostRaysLeft() const {
    if (!input_.regular()) return std::nullopt;
    const std::uint64_t size = input_.fileSize(), taken = input_.offset();
    const std::uint64_t left = size > taken ? size - taken : 0;
    if (info_.recordBytes > 0) return left / info_.recordBytes;
    // The last line may lack its end; the first ray was read with the header.
    constexpr std::uint64_t kLeastTextRayBytes = 14;
    // Example: 27 bytes left give (27 + 1) / 14 + 1 = 3. That is two short lines, the last without
    // its end, plus the ray read with the header.
    return (left + 1) / kLeastTextRayBytes + 1;
}

std::size_t rowFields(const RayReader& reader) { return reader.info().wavelengthPerRay ? 8 : 7; }

std::size_t readRows(RayReader& reader, double* out, std::size_t most) {
    // A block of records that stays in the cache, widened into the rows.
    constexpr std::size_t kAtOnce = 4096;
    // Between 1 and kAtOnce records, however large `most` is.
    std::vector<RayRecord> records(std::min(kAtOnce, std::max<std::size_t>(most, 1)));
    const std::size_t k = rowFields(reader);
    std::size_t count = 0;
    while (count < most) {
        // Each request is capped at the rows still wanted, so `out` is never written past `most`
        // rows.
        const std::size_t got = reader.read({records.data(), std::min(records.size(), most - count)});
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            double* row = out + (count + i) * k;
            std::memcpy(row, records[i].fields, sizeof records[i].fields);
            // The stored wavelength is multiplied by 1000 to give the nanometres the rows promise.
            if (k == 8) row[7] = records[i].wavelength * 1000;
        }
        count += got;
    }
    return count;
}

namespace {

// The memory of the machine, in bytes; 0 when the system does not say.
std::uint64_t physicalMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when the system does not say, which is reported as 0.
    if (pages <= 0 || pageSize <= 0) return 0;
    std::uint64_t bytes = 0;
    // An overflowing product saturates, so any request compares as smaller.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages),
                               static_cast<std::uint64_t>(pageSize), &bytes))
        return std::numeric_limits<std::uint64_t>::max();
    return bytes;
}

}  // namespace

RowBlock newRowBlock(std::uint64_t rows, std::size_t fields) {
    const std::uint64_t memory = physicalMemory();
    const auto beyond = [&](const std::string& size) {
        throw RowsBeyondMemory(counted(rows, "row") + " of " + std::to_string(fields) +
                               " values need " + size + ", more than the memory of this machine" +
                               (memory ? " (" + sizeText(memory) + ")" : std::string()));
    };
    std::uint64_t bytes = 0;
    // rows × fields × 8 bytes. A product that overflows or exceeds half of size_t's range is
    // refused before anything else is tried.
    if (__builtin_mul_overflow(rows, static_cast<std::uint64_t>(fields) * sizeof(double), &bytes) ||
        bytes > std::numeric_limits<std::size_t>::max() / 2)
        beyond("more than 2^63 bytes");
    if (memory && bytes > memory) beyond(sizeText(bytes));
    RowBlock block;
    // nothrow new yields null instead of throwing, and null becomes RowsBeyondMemory. Zero rows
    // make zero bytes, where null is not a fault.
    block.values.reset(new (std::nothrow) double[static_cast<std::size_t>(rows * fields)]);
    if (!block.values && bytes > 0) beyond(sizeText(bytes));
    block.capacity = static_cast<std::size_t>(rows);
    block.fields = fields;
    return block;
}

std::vector<RowBlock> readRowBlocks(RayReader& reader, std::uint64_t most) {
    std::vector<RowBlock> blocks;
    if (most == 0) return blocks;
    const std::size_t fields = rowFields(reader);
    const std::optional<std::uint64_t> stated = reader.info().statedCount;
    // Every size below stays within what is left of the file, or under 2^64 by a margin.
    const auto saturatedSum = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t sum = 0;
        return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
    };
    std::uint64_t capacity = kFirstRowBlock;
    if (stated) {
        const std::uint64_t left = *stated > reader.raysRead() ? *stated - reader.raysRead() : 0;
        const std::optional<std::uint64_t> backed = reader.mostRaysLeft();
        // Backed by the file's size, a single block of all the remaining rays plus one, so the
        // read that checks the end falls inside it. Example: 1000 stated, none read, 1000 backed
        // gives 1001. Otherwise at most kFirstRowBlock rows.
        capacity = backed ? std::min(left, *backed) + 1 : std::min(saturatedSum(left, 1), capacity);
    }
    std::uint64_t total = 0;
    for (;;) {
        // Each round is clamped to what the file still holds, plus one row for the end check.
        if (const std::optional<std::uint64_t> backed = reader.mostRaysLeft())
            capacity = std::min(capacity, saturatedSum(*backed, 1));
        // and to the rays still wanted, so `most` is never exceeded.
        capacity = std::min(capacity, most - total);
        RowBlock block;
        try {
            block = newRowBlock(capacity, fields);
        } catch (const RowsBeyondMemory& failure) {
            // Only a count the file's size backs asks for so many.
            RowsBeyondMemory told(std::string(failure.what()) +
                                  (stated ? " for the " + counted(*stated, "ray") +
                                                " the header states"
                                          : std::string()));
            told.inFile(reader.path());
            throw told;
        }
        block.rows = readRows(reader, block.values.get(), block.capacity);
        // An empty read means the end: the unused block is dropped.
        if (block.rows == 0) break;
        total += block.rows;
        const bool full = block.rows == block.capacity;
        blocks.push_back(std::move(block));
        // A block left partly empty also means the end. Otherwise the capacity doubles, 65536,
        // 131072 and so on, saturating rather than overflowing.
        if (!full || total == most) break;
        capacity = saturatedSum(capacity, capacity);
    }
    return blocks;
}

}  // namespace lumiva
