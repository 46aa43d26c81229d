/*
 * Reads and writes TM-25 ray sets. encodeTm25Header lays out the fixed part (magic, counts, date,
 * flags from byte 256, UTF-32LE text fields from byte 288), then the spectrum tables padded to 32
 * bytes, the column names and the additional text; openTm25 reads the same layout back in that
 * order and checks it against the file size. Each text block is kept as its original bytes while
 * its decoded text is unchanged, so a header read and written again keeps bytes that decoding
 * drops. Tm25Format writes float records for its flag set and rewrites the header in finish once
 * the totals are known; Tm25Decoder turns fixed-size records back into RayRecords. The slice
 * helpers at the end build a header that slices of one run share and the header of joined slices.
 */
#include "raysets/tm25.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/failure.h"
#include "base/number_text.h"
#include "raysets/float_records.h"
#include "raysets/little_endian.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/run_slice.h"

namespace lumiva {


namespace {

// The first four bytes of every TM-25 file; isTm25 compares them and encodeTm25Header writes them.
constexpr char kMagic[4] = {'T', 'M', '2', '5'};
// The date field lies at bytes 28 to 56, just before the start position at byte 56.
constexpr std::size_t kDateBytes = 28;
// Eight int32 flags, bytes 256 to 288; the text fields follow directly after them.
constexpr std::size_t kFlagsOffset = 256;
constexpr std::size_t kTextsOffset = 288;
constexpr char32_t kReplacement = 0xfffd;

// Picks 1 to 4 bytes by the code point's range; e.g. U+00E9 (233): 233 >> 6 = 3 gives 0xC3, and
// 233 & 0x3f = 0x29 gives 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for U+FFFD.
std::u32string codePoints(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4;
        // a continuation byte or a byte from 0xF8 up gives 0, which is treated as invalid.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                        : (lead >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f
                                                                                  : lead & 0x07;
        // A sequence cut off by the end of the text is invalid too, so a lone "\xC3" at the end
        // becomes one U+FFFD.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        if (!valid) {
            out += kReplacement;
            // Advancing by one byte, not by the sequence length, lets a valid sequence right after
            // a stray byte still decode.
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// UTF-32LE up to the first zero (or `bytes` / 4 characters), as UTF-8, without a leading
// byte-order mark; what is no character becomes U+FFFD.
std::string fromUtf32(const char* bytes, std::size_t size) {
    std::string out;
    // Only whole 4-byte units are read. A zero unit ends the text, so a zero-padded fixed field
    // reads back as just its characters.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        char32_t c = valueAt<char32_t>(bytes, i);
        if (c == 0) break;
        // A byte-order mark is skipped only as the first unit; later ones are kept as characters.
        if (i == 0 && c == 0xfeff) continue;
        // Values beyond U+10FFFF and surrogate halves are no characters and become U+FFFD.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = kReplacement;
        appendUtf8(out, c);
    }
    return out;
}

// `text` as UTF-32LE into `room` bytes at `out`, zero padded and cut to leave a zero.
void putUtf32(std::string& bytes, std::size_t offset, std::size_t room, std::string_view text) {
    const std::u32string points = codePoints(text);
    // room / 4 - 1 keeps the last unit zero: a 64-byte room holds at most 15 characters. The bytes
    // after the copied characters are left as they are, and the callers pass a buffer that is
    // already zeroed.
    const std::size_t n = std::min(points.size(), room / 4 - 1);
    std::memcpy(bytes.data() + offset, points.data(), 4 * n);
}

// Rounds up to a whole number of 32-byte blocks: 0 stays 0, 1 gives 32, 32 gives 32, 33 gives 64.
std::size_t paddedTo32(std::size_t bytes) { return (bytes + 31) / 32 * 32; }

// Pads to a multiple of 32 bytes because openTm25 rejects an additional-text size that is not one;
// 5 characters take 20 bytes and become 32.
std::string utf32Text(std::string_view text) {
    const std::u32string points = codePoints(text);
    std::string bytes(paddedTo32(4 * points.size()), '\0');
    std::memcpy(bytes.data(), points.data(), 4 * points.size());
    return bytes;
}

// Prefix for error messages that name the file offset of the field at fault.
std::string byteAt(std::uint64_t offset) { return "byte " + std::to_string(offset) + ": "; }

// The date as the reader takes it: the bytes up to the first zero.
std::string dateOf(std::string_view bytes) {
    // A date that fills all 28 bytes has no zero, and then the whole field is taken.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// A block as stored when it still holds `text`: `stored`, of `size` bytes, read to `text`
// by `read`.
bool keptAsStored(const std::string& stored, std::size_t size, const std::string& text,
                  std::string (*read)(const char*, std::size_t)) {
    // Reusing the stored bytes only when they decode to the current text keeps a byte-order mark,
    // bytes after the first zero and replaced units through a round trip, while any edit makes the
    // block be encoded afresh.
    return stored.size() == size && read(stored.data(), size) == text;
}

}  // namespace

// Each set flag adds its kTm25FlagColumns entry, and each additional column adds one more.
int Tm25Header::columns() const {
    int n = 0;
    for (int i = 0; i < 8; ++i)
        if (flags[static_cast<std::size_t>(i)]) n += kTm25FlagColumns[i];
    return n + static_cast<int>(columnNames.size());
}

// A column's index is the number of columns of the set flags before it, so it moves when an
// earlier flag changes; -1 when the flag is clear.
int Tm25Header::columnOf(Tm25Flag flag) const {
    if (!flags[flag]) return -1;
    int n = 0;
    for (int i = 0; i < flag; ++i)
        if (flags[static_cast<std::size_t>(i)]) n += kTm25FlagColumns[i];
    return n;
}

// Counts code points, not bytes. A cut text keeps most − 3 of them plus "...", so with most = 10,
// 12 points become 7 points and "...", 10 in all.
std::string cutText(std::string_view text, std::size_t most) {
    const std::u32string points = codePoints(text);
    if (points.size() <= most) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i + 3 < most; ++i) appendUtf8(out, points[i]);
    return out + "...";
}

// Writes the parts in the order openTm25 reads them: the fixed part, the tables, padding to 32
// bytes, the column names and the additional text.
std::string encodeTm25Header(const Tm25Header& h) {
    std::string bytes(kTm25FixedBytes, '\0');
    std::memcpy(bytes.data(), kMagic, 4);
    putValue(bytes, 4, h.version);
    putValue(bytes, 8, h.creationMethod);
    putValue(bytes, 12, h.luminousFlux);
    putValue(bytes, 16, h.radiantFlux);
    putValue(bytes, 20, h.rayCount);
    const Tm25Header::StoredTexts& stored = h.stored;
    // The stored 28 bytes are reused when they still read as h.date. Otherwise up to 28 bytes of
    // h.date are copied, and the rest of the field stays zero.
    if (stored.date.size() == kDateBytes && dateOf(stored.date) == h.date)
        std::memcpy(bytes.data() + 28, stored.date.data(), kDateBytes);
    else
        std::memcpy(bytes.data() + 28, h.date.data(), std::min(h.date.size(), kDateBytes));
    putValue(bytes, 56, h.startPosition);
    putValue(bytes, 60, h.spectralIdentifier);
    putValue(bytes, 64, h.wavelength);
    putValue(bytes, 68, h.minWavelength);
    putValue(bytes, 72, h.maxWavelength);
    // The table and column counts come from the vectors, so they always match the blocks appended
    // below.
    putValue(bytes, 76, static_cast<std::int32_t>(h.tables.size()));
    putValue(bytes, 80, static_cast<std::int32_t>(h.columnNames.size()));
    // The chosen text block decides the size written at byte 84, so the stated size equals the
    // bytes appended at the end.
    std::string text = h.additionalText.empty() ? "" : utf32Text(h.additionalText);
    if (keptAsStored(stored.additionalText, stored.additionalText.size(), h.additionalText,
                     fromUtf32))
        text = stored.additionalText;
    putValue(bytes, 84, static_cast<std::int32_t>(text.size()));
    for (std::size_t i = 0; i < 8; ++i)
        putValue(bytes, kFlagsOffset + 4 * i, static_cast<std::int32_t>(h.flags[i]));
    for (std::size_t i = 0; i < kTm25TextFields; ++i) {
        const std::size_t at = kTextsOffset + i * kTm25TextFieldBytes;
        // The same keep-or-encode rule as the date, field by field.
        if (keptAsStored(stored.fields[i], kTm25TextFieldBytes, h.texts[i], fromUtf32))
            std::memcpy(bytes.data() + at, stored.fields[i].data(), kTm25TextFieldBytes);
        else
            putUtf32(bytes, at, kTm25TextFieldBytes, h.texts[i]);
    }
    // Each table is an int32 point count followed by one pair of floats per point, 8 bytes a
    // point.
    const std::size_t tablesStart = bytes.size();
    for (const auto& table : h.tables) {
        const std::size_t at = bytes.size();
        bytes.resize(at + 4 + 8 * table.size());
        putValue(bytes, at, static_cast<std::int32_t>(table.size()));
        for (std::size_t k = 0; k < table.size(); ++k) {
            putValue(bytes, at + 4 + 8 * k, table[k].first);
            putValue(bytes, at + 8 + 8 * k, table[k].second);
        }
    }
    // Only the table region is padded, measured from tablesStart: one table of 3 points takes 4 +
    // 24 = 28 bytes and is padded to 32.
    bytes.resize(tablesStart + paddedTo32(bytes.size() - tablesStart));
    for (std::size_t c = 0; c < h.columnNames.size(); ++c) {
        const std::size_t at = bytes.size();
        bytes.resize(at + kTm25ColumnNameBytes);
        // A stored name counts only where one exists at this index; names beyond the stored ones
        // are always encoded.
        const bool kept = c < stored.columnNames.size() &&
                          keptAsStored(stored.columnNames[c], kTm25ColumnNameBytes,
                                       h.columnNames[c], fromUtf32);
        if (kept)
            std::memcpy(bytes.data() + at, stored.columnNames[c].data(), kTm25ColumnNameBytes);
        else
            putUtf32(bytes, at, kTm25ColumnNameBytes, h.columnNames[c]);
    }
    // The additional text goes last, after the column names.
    return bytes + text;
}

// Uses SOURCE_DATE_EPOCH, the reproducible-builds variable, in place of the clock, so runs can
// write equal dates. The UTC text is 20 characters, which fits the 28-byte date field.
std::string tm25DateNow() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // Only a whole non-negative decimal is taken: "12abc" stops before the end and "-5" is
        // negative, and both leave the clock time.
        if (*end == '\0' && seconds >= 0) now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// ---- writing ------------------------------------------------------------------------

namespace {

class Tm25Format final : public RaySetFormat {
public:
    // The flux as the radiant or the luminous column, or rays in watts with both; the
    // wavelength a column (identifier 2), or one for all in the header (identifier 1).
    Tm25Format(bool radiant, bool luminous, bool wavelengthColumn, bool single)
        : single_(single) {
        // Position and direction are always on. In flag order the switches are radiant (index 2),
        // wavelength (3) and luminous (4); the table index and the other flags stay off.
        flags_ = {true, true, radiant, wavelengthColumn, luminous, false, false, false};
        Tm25Header h;
        h.flags = flags_;
        // The offsets are computed once from a scratch header with this flag set; an absent column
        // gives 4 × -1, a negative offset that encode tests for.
        recordBytes_ = 4 * static_cast<std::size_t>(h.columns());
        radiantAt_ = 4 * h.columnOf(kTm25Radiant);
        wavelengthAt_ = 4 * h.columnOf(kTm25Wavelength);
        luminousAt_ = 4 * h.columnOf(kTm25Luminous);
    }

    // Written before any ray, with the totals that layout leaves in place; finish overwrites this
    // header at offset 0.
    std::string header(const RaySetFacts& facts) const override {
        return encodeTm25Header(layout(facts));
    }
    std::size_t maxRecordBytes() const override { return recordBytes_; }
    double typicalRecordBytes() const override { return static_cast<double>(recordBytes_); }
    // Lumens are taken only when both flux columns exist; otherwise the one flux column holds
    // fields[6].
    bool takesLumens() const override { return both(); }

    std::size_t encode(std::span<const RayRecord> rays, char* out) const override {
        char* p = out;
        // 28 bytes means exactly seven columns: position, direction and a single flux, with no
        // wavelength column.
        if (recordBytes_ == 28) {
            // Seven columns, the same bytes as a Zemax binary record, in a loop of constant
            // bounds.
            for (const RayRecord& ray : rays) {
                for (int i = 0; i < 7; ++i) putFloat(p + 4 * i, ray.fields[i]);
                p += 28;
            }
            return static_cast<std::size_t>(p - out);
        }
        for (const RayRecord& ray : rays) {
            for (int i = 0; i < 6; ++i) putFloat(p + 4 * i, ray.fields[i]);
            if (radiantAt_ >= 0) putFloat(p + radiantAt_, ray.fields[6]);
            // Wavelengths are micrometres in a RayRecord and nanometres in the file: 0.55 is
            // written as 550.
            if (wavelengthAt_ >= 0) putFloat(p + wavelengthAt_, ray.wavelength * 1000);
            // With both columns the radiant one holds fields[6] in watts and the luminous one the
            // ray's lumens; with luminous alone, fields[6] is that flux.
            if (luminousAt_ >= 0) putFloat(p + luminousAt_, both() ? ray.lumens : ray.fields[6]);
            p += recordBytes_;
        }
        return static_cast<std::size_t>(p - out);
    }

    // The totals and the wavelength range, known only now.
    void finish(RaySetFile& file, const RaySetFacts& facts) const override {
        // layout adds no tables, column names or additional text, so this header has the same
        // length as the one header() wrote, and the rewrite covers only that header.
        Tm25Header h = layout(facts);
        if (flags_[kTm25Radiant]) h.radiantFlux = static_cast<float>(facts.fluxSum);
        if (flags_[kTm25Luminous])
            h.luminousFlux = static_cast<float>(both() ? facts.luminousSum : facts.fluxSum);
        if (flags_[kTm25Wavelength]) {
            h.minWavelength = static_cast<float>(facts.wavelengthRange[0] * 1000);
            h.maxWavelength = static_cast<float>(facts.wavelengthRange[1] * 1000);
        }
        file.writeAt(0, encodeTm25Header(h));
    }

private:
    bool both() const { return flags_[kTm25Radiant] && flags_[kTm25Luminous]; }

    Tm25Header layout(const RaySetFacts& facts) const {
        Tm25Header h;
        if (facts.tm25) {
            h.creationMethod = facts.tm25->creationMethod;
            h.date = facts.tm25->date;
            h.texts = facts.tm25->texts;
        }
        h.rayCount = static_cast<std::uint64_t>(facts.rayCount);
        h.flags = flags_;
        // 2 for a wavelength column, 1 for one wavelength in the header, 0 for neither.
        h.spectralIdentifier = flags_[kTm25Wavelength] ? 2 : single_ ? 1 : 0;
        if (single_) {
            // Known before the first ray: the header has it even where it cannot be gone
            // back to, as every reader needs it.
            h.wavelength = h.minWavelength = h.maxWavelength =
                static_cast<float>(facts.wavelengthRange[0] * 1000);
        }
        return h;
    }

    std::array<bool, 8> flags_;
    bool single_;
    std::size_t recordBytes_;
    // Byte offsets in a record; negative for a column the record has not.
    int radiantAt_, wavelengthAt_, luminousAt_;
};

// ---- reading ------------------------------------------------------------------------

class Tm25Decoder final : public FixedRecordDecoder {
public:
    // Rays have eight fields when a wavelength column exists. single_ converts the header's
    // nanometres to micrometres. plain_ holds when exactly one flux column sits at column 6, there
    // is no table index and any wavelength is column 7: e.g. position, direction, radiant and
    // wavelength. Other columns may follow them in the record.
    Tm25Decoder(const Tm25Header& header, std::size_t recordBytes)
        : FixedRecordDecoder(header.rayCount, recordBytes,
                             header.flags[kTm25Wavelength] ? 8 : 7),
          columns_(header.columns()),
          radiant_(header.columnOf(kTm25Radiant)),
          luminous_(header.columnOf(kTm25Luminous)),
          wavelength_(header.columnOf(kTm25Wavelength)),
          index_(header.columnOf(kTm25TableIndex)),
          tables_(static_cast<std::int64_t>(header.tables.size())),
          single_(header.spectralIdentifier == 1 ? header.wavelength / 1000.0 : 0),
          plain_((radiant_ >= 0) != (luminous_ >= 0) && std::max(radiant_, luminous_) == 6 &&
                 index_ < 0 && (wavelength_ < 0 || wavelength_ == 7)) {}

    FluxColumnSums fluxColumnSums() const override { return sums_; }

private:
    // Only plain layouts are checked here; for any other layout this returns false without reading
    // the bytes.
    bool checkStored(const char* bytes, std::size_t n) override {
        if (!plain_) return false;
        double& sum = radiant_ >= 0 ? sums_.radiant : sums_.luminous;
        const std::size_t stride = 4 * static_cast<std::size_t>(columns_);
        return wavelength_ >= 0 ? checkFloatRecords<8>(bytes, n, stride, sum)
                                : checkFloatRecords<7>(bytes, n, stride, sum);
    }

    bool decode(RayInput& input, const char* bytes, std::size_t n, RayRecord* out,
                std::uint64_t firstRay) override {
        // With both flux columns the radiant one is preferred, so fields[6] is in watts whenever a
        // radiant column exists.
        const std::size_t flux = 4 * static_cast<std::size_t>(radiant_ >= 0 ? radiant_ : luminous_);
        const std::size_t stride = 4 * static_cast<std::size_t>(columns_);
        bool notFinite = false;
        // Summed here, not in the members, which the stores to `out` could alias.
        double radiant = sums_.radiant, luminous = sums_.luminous;
        if (plain_) {
            // x y z kx ky kz flux [wavelength], the flux the only flux column: the most
            // common layout by far.
            double& sum = radiant_ >= 0 ? sums_.radiant : sums_.luminous;
            // The plain path passes the same nanometre-to-micrometre scale and single wavelength
            // that the general loop below uses.
            return wavelength_ >= 0 ? widenFloatRecords<true>(bytes, n, stride, 1000.0, 0, out, sum)
                                    : widenFloatRecords<false>(bytes, n, stride, 1, single_, out, sum);
        }
        for (std::size_t r = 0; r < n; ++r, bytes += stride) {
            RayRecord& ray = out[r];
            // checkedFloatAt sets notFinite for any field that is not finite, and the loop goes
            // on; the flag is the return value.
            for (std::size_t i = 0; i < 6; ++i) ray.fields[i] = checkedFloatAt(bytes, 4 * i, notFinite);
            ray.fields[6] = checkedFloatAt(bytes, flux, notFinite);
            ray.wavelength =
                wavelength_ >= 0
                    ? checkedFloatAt(bytes, 4 * static_cast<std::size_t>(wavelength_), notFinite) /
                          1000.0
                    : single_;
            // Both flux columns are summed from the raw floats, even the one that is not copied
            // into fields[6].
            if (radiant_ >= 0) radiant += valueAt<float>(bytes, 4 * static_cast<std::size_t>(radiant_));
            if (luminous_ >= 0)
                luminous += valueAt<float>(bytes, 4 * static_cast<std::size_t>(luminous_));
            if (index_ >= 0) {
                const float index = valueAt<float>(bytes, 4 * static_cast<std::size_t>(index_));
                // The index must be a whole number from 1 to the table count. NaN fails every
                // comparison: with 2 tables, 2.5, 3 and NaN are all rejected.
                if (!(index >= 1 && index <= static_cast<float>(tables_) && index == std::floor(index)))
                    input.fail("ray " + std::to_string(firstRay + r) + ": the spectrum-table index " +
                               shortText(index) + " names no table: the file has " +
                               (tables_ == 1 ? std::string("table 1 only")
                                             : "tables 1 ... " + std::to_string(tables_)));
            }
        }
        // The local sums are written back once, after the last store to `out`.
        sums_.radiant = radiant;
        sums_.luminous = luminous;
        return notFinite;
    }

    int columns_, radiant_, luminous_, wavelength_, index_;
    std::int64_t tables_;
    double single_;
    bool plain_;
    FluxColumnSums sums_;
};

}  // namespace

// Indexed [wavelengthPerRay][luminous]; e.g. a wavelength per ray in watts selects the format with
// radiant, luminous and wavelength columns. The four formats are built once, on the first call.
const RaySetFormat& tm25Format(bool wavelengthPerRay, bool luminous) {
    // Rays in watts with a wavelength get their lumens too.
    static const Tm25Format formats[2][2] = {
        {Tm25Format(true, false, false, false), Tm25Format(false, true, false, false)},
        {Tm25Format(true, true, true, false), Tm25Format(false, true, true, false)}};
    return formats[wavelengthPerRay][luminous];
}

// Both flux columns and no wavelength column; the one wavelength goes in the header under
// identifier 1.
const RaySetFormat& tm25SingleWavelengthFormat() {
    static const Tm25Format format(true, true, false, true);
    return format;
}

// Fewer than four bytes is never TM-25.
bool isTm25(std::string_view firstBytes) {
    return firstBytes.size() >= 4 && std::memcmp(firstBytes.data(), kMagic, 4) == 0;
}

std::unique_ptr<RayDecoder> openTm25(RayInput& input, RaySetInfo& info) {
    // ensure returns how many bytes it could make available, which is fewer than the fixed part
    // only when the input ends sooner.
    const std::size_t available = input.ensure(kTm25FixedBytes);
    if (available < kTm25FixedBytes)
        input.fail("the TM-25 header is cut short: " + std::to_string(available) + " of its " +
                   std::to_string(kTm25FixedBytes) + " bytes");
    const char* b = input.data();
    // Shared, because info.tm25 keeps the header for the slice and join helpers after this
    // function returns.
    auto header = std::make_shared<Tm25Header>();
    Tm25Header& h = *header;
    h.version = valueAt<std::int32_t>(b, 4);
    h.creationMethod = valueAt<std::int32_t>(b, 8);
    h.luminousFlux = valueAt<float>(b, 12);
    h.radiantFlux = valueAt<float>(b, 16);
    h.rayCount = valueAt<std::uint64_t>(b, 20);
    // The raw date is kept next to its text so that encodeTm25Header can write the same bytes
    // back.
    h.stored.date.assign(b + 28, kDateBytes);
    h.date = dateOf(h.stored.date);
    h.startPosition = valueAt<std::int32_t>(b, 56);
    h.spectralIdentifier = valueAt<std::int32_t>(b, 60);
    h.wavelength = valueAt<float>(b, 64);
    h.minWavelength = valueAt<float>(b, 68);
    h.maxWavelength = valueAt<float>(b, 72);
    const auto tableCount = valueAt<std::int32_t>(b, 76);
    const auto columnCount = valueAt<std::int32_t>(b, 80);
    const auto textBytes = valueAt<std::int32_t>(b, 84);
    // Any value but 0 or 1 fails, and the message names the flag's byte.
    for (std::size_t i = 0; i < 8; ++i) {
        const auto flag = valueAt<std::int32_t>(b, kFlagsOffset + 4 * i);
        if (flag != 0 && flag != 1)
            input.fail(byteAt(kFlagsOffset + 4 * i) + "the flag of the " + kTm25FlagNames[i] +
                       " is " + std::to_string(flag) + ", not 0 or 1");
        h.flags[i] = flag == 1;
    }
    for (std::size_t i = 0; i < kTm25TextFields; ++i) {
        const char* field = b + kTextsOffset + i * kTm25TextFieldBytes;
        h.stored.fields[i].assign(field, kTm25TextFieldBytes);
        h.texts[i] = fromUtf32(field, kTm25TextFieldBytes);
    }
    // Consumed only after every fixed-part field has been read from b.
    input.consume(kTm25FixedBytes);

    const int id = h.spectralIdentifier;
    if (id < 0 || id > 4)
        input.fail(byteAt(60) + "the spectral identifier is " + std::to_string(id) +
                   ", not 0 (none), 1 (one wavelength), 2 (a wavelength per ray), 3 (one "
                   "spectrum table) or 4 (a table index per ray)");
    if (tableCount < 0)
        input.fail(byteAt(76) + "the number of spectrum tables is " + std::to_string(tableCount));
    if (columnCount < 0)
        input.fail(byteAt(80) + "the number of additional columns is " +
                   std::to_string(columnCount));
    if (textBytes < 0 || textBytes % 32 != 0)
        input.fail(byteAt(84) + "the size of the additional text is " + std::to_string(textBytes) +
                   (textBytes < 0 ? " bytes" : " bytes, not a multiple of 32"));
    // The position flag is at byte 256 and the direction flag at 260; when both are missing,
    // position is named.
    if (!h.flags[kTm25Position] || !h.flags[kTm25Direction])
        input.fail(byteAt(h.flags[kTm25Position] ? 260 : 256) + "the rays have no " +
                   (h.flags[kTm25Position] ? "direction" : "position") +
                   " column, which every ray set needs");
    if (!h.flags[kTm25Radiant] && !h.flags[kTm25Luminous])
        input.fail(byteAt(264) + "the rays have neither a radiant nor a luminous flux column");
    if (id == 1 && !(std::isfinite(h.wavelength) && h.wavelength > 0))
        input.fail(byteAt(64) + "spectral identifier 1 needs the single wavelength, which is " +
                   shortText(h.wavelength));
    if (id == 2 && !h.flags[kTm25Wavelength])
        input.fail(byteAt(60) + "spectral identifier 2 (a wavelength per ray) without the "
                   "wavelength column (flag at byte 268)");
    if (id == 4 && !h.flags[kTm25TableIndex])
        input.fail(byteAt(60) + "spectral identifier 4 (a table index per ray) without the "
                   "spectrum-table index column (flag at byte 284)");
    // A table index column, or identifier 3 or 4, needs at least one table.
    if ((id == 3 || id == 4 || h.flags[kTm25TableIndex]) && tableCount == 0)
        input.fail(byteAt(76) + (id == 3 || id == 4 ? "spectral identifier " + std::to_string(id)
                                                     : std::string("a spectrum-table index column")) +
                   " without a spectrum table");

    // Every part's size is checked against what a regular file has left before it is read,
    // so that a lying header cannot make the reader hold more than the file.
    const auto left = [&input] {
        // Where no bound is known (a file that is not regular, or an offset past the size) the
        // limit is the largest value, so only a failing take catches a short input.
        return input.regular() && input.fileSize() >= input.offset()
                   ? input.fileSize() - input.offset()
                   : std::numeric_limits<std::uint64_t>::max();
    };
    // Named at the field that states the size, which is what is wrong.
    const auto tooLarge = [&](std::uint64_t field, const std::string& what, std::uint64_t bytes) {
        input.fail(byteAt(field) + what + " " + counted(bytes, "byte") + ", but the file has " +
                   std::to_string(input.fileSize()) + " in all");
    };
    std::string bytes;
    const std::uint64_t tablesStart = input.offset();
    for (std::int32_t t = 0; t < tableCount; ++t) {
        const std::uint64_t at = input.offset();
        if (!input.take(4, bytes))
            input.fail(byteAt(at) + "the file ends inside spectrum table " + std::to_string(t + 1));
        const auto points = valueAt<std::int32_t>(bytes.data(), 0);
        if (points < 0)
            input.fail(byteAt(at) + "spectrum table " + std::to_string(t + 1) + " has " +
                       std::to_string(points) + " points");
        // In 64 bits: at most 2^31 − 1 points give under 2^34 bytes, so this cannot wrap.
        const std::uint64_t size = 8 * static_cast<std::uint64_t>(points);
        if (size > left())
            tooLarge(at,
                     "spectrum table " + std::to_string(t + 1) + " of " +
                         counted(static_cast<std::uint64_t>(points), "point") + " needs",
                     size);
        if (!input.take(size, bytes))
            input.fail(byteAt(input.offset()) + "the file ends inside spectrum table " +
                       std::to_string(t + 1));
        // Tables are kept in file order, so index 1 names the first one.
        auto& table = h.tables.emplace_back(static_cast<std::size_t>(points));
        for (std::size_t k = 0; k < table.size(); ++k)
            table[k] = {valueAt<float>(bytes.data(), 8 * k), valueAt<float>(bytes.data(), 8 * k + 4)};
    }
    // Bytes up to the next multiple of 32 after the tables: 28 bytes of tables leave 4 bytes of
    // padding, and no tables leave none.
    const std::uint64_t padding = paddedTo32(input.offset() - tablesStart) - (input.offset() - tablesStart);
    if (!input.take(padding, bytes))
        input.fail(byteAt(input.offset()) + "the file ends in the padding after the spectrum tables");
    const std::uint64_t namesBytes = kTm25ColumnNameBytes * static_cast<std::uint64_t>(columnCount);
    if (namesBytes > left())
        tooLarge(80,
                 "the names of " +
                     counted(static_cast<std::uint64_t>(columnCount), "additional column") +
                     (columnCount == 1 ? " needs" : " need"),
                 namesBytes);
    for (std::int32_t c = 0; c < columnCount; ++c) {
        if (!input.take(kTm25ColumnNameBytes, bytes))
            input.fail(byteAt(input.offset()) + "the file ends inside the name of additional column " +
                       std::to_string(c + 1));
        // Both the decoded name and its raw bytes are kept, for the keep rule of encodeTm25Header.
        h.columnNames.push_back(fromUtf32(bytes.data(), bytes.size()));
        h.stored.columnNames.push_back(bytes);
    }
    if (static_cast<std::uint64_t>(textBytes) > left())
        tooLarge(84, "the additional text needs", static_cast<std::uint64_t>(textBytes));
    if (!input.take(static_cast<std::uint64_t>(textBytes), bytes))
        input.fail(byteAt(input.offset()) + "the file ends inside the additional text");
    h.additionalText = fromUtf32(bytes.data(), bytes.size());
    h.stored.additionalText = bytes;

    const std::uint64_t headerBytes = input.offset();
    const std::size_t recordBytes = 4 * static_cast<std::size_t>(h.columns());
    if (input.regular()) {
        // 128 bits, so a huge ray count cannot wrap around to a matching size; e.g. 2^62 rays of
        // 28 bytes exceed 2^64.
        const unsigned __int128 implied =
            headerBytes + static_cast<unsigned __int128>(h.rayCount) * recordBytes;
        if (implied != input.fileSize()) {
            // The count of rays the file does hold is given only when its body divides evenly into
            // records.
            const std::uint64_t body =
                input.fileSize() > headerBytes ? input.fileSize() - headerBytes : 0;
            const bool clamp = implied > std::numeric_limits<std::uint64_t>::max();
            input.fail(
                "the header implies a file of " +
                (clamp ? std::string("more than 2^64") : std::to_string(static_cast<std::uint64_t>(implied))) +
                " bytes (" + counted(h.rayCount, "ray") + " of " + std::to_string(recordBytes) +
                " bytes after a " + std::to_string(headerBytes) + "-byte header), but it has " +
                std::to_string(input.fileSize()) + " bytes" +
                (body % recordBytes == 0
                     ? " (" + counted(body / recordBytes, "ray") + ")"
                     : ""));
        }
    }
    info.format = OutputFormat::Tm25;
    info.statedCount = h.rayCount;
    // Identifier 1 counts as a wavelength per ray, because each ray is given the header's single
    // wavelength.
    info.wavelengthPerRay = h.flags[kTm25Wavelength] || id == 1;
    // The flux is luminous only without a radiant column; with both, the radiant column is the
    // flux.
    info.fluxLuminous = !h.flags[kTm25Radiant];
    info.binary.source.fluxType = info.fluxLuminous ? kLumens : kWatts;
    info.recordBytes = recordBytes;
    info.tm25 = header;
    return std::make_unique<Tm25Decoder>(h, recordBytes);
}

namespace {

// " --rays M" in a data reference, which a slice states of itself: the run's R instead.
std::string withRayCount(std::string reference, std::uint64_t rays) {
    // Replaces the digits after the last " --rays " and leaves a reference without one unchanged:
    // "x --rays 1000 --seed 3" with 0 gives "x --rays 0 --seed 3".
    const std::size_t at = reference.rfind(" --rays ");
    if (at == std::string::npos) return reference;
    const std::size_t digits = at + 8;
    std::size_t end = digits;
    while (end < reference.size() && reference[end] >= '0' && reference[end] <= '9') ++end;
    return reference.replace(digits, end - digits, std::to_string(rays));
}

// The data reference's note names the slice and its run's digest.
std::string tm25RunOf(const RaySetInfo& info, std::optional<RunSlice>& slice) {
    // Builds a header from which the slice's own values are removed, so that slices of one run
    // encode to the same bytes. `slice` is set only where the reference ends with a note.
    Tm25Header h = *info.tm25;
    std::string& reference = h.texts[kTm25DataReference];
    if (const auto noted = withoutReferenceNote(reference)) {
        reference = noted->text;
        slice = noted->slice;
    }
    // Each slice states its own ray count, so it is zeroed here.
    reference = withRayCount(reference, 0);
    // The digest stands for the whole description, which the reference may hold cut,
    // each slice at its own length.
    if (slice && slice->digest != 0) reference.clear();
    h.date.clear();  // slices are made at different times
    // The count and the totals differ from slice to slice, so they are cleared as well.
    h.rayCount = 0;
    h.radiantFlux = h.luminousFlux = 0;
    return encodeTm25Header(h);
}

// Byte offsets of the radiant and luminous columns in a record, -1 for a column the rays lack.
std::array<int, 2> tm25FluxOffsets(const RaySetInfo& info) {
    const int radiant = info.tm25->columnOf(kTm25Radiant);
    const int luminous = info.tm25->columnOf(kTm25Luminous);
    return {radiant < 0 ? -1 : 4 * radiant, luminous < 0 ? -1 : 4 * luminous};
}

// With no sums both present flux totals become kUnknown. A reference with a note gets its --rays
// set to the joined count while the result is still a slice, or to the run's R once it is the
// whole run.
std::string tm25Joined(const RaySetInfo& first, std::uint64_t rays,
                       const std::array<double, 2>* sums, const RunSlice* slice) {
    Tm25Header h = *first.tm25;
    h.rayCount = rays;
    const std::array<int, 2> at = tm25FluxOffsets(first);
    // Only present columns are set; a file with only a radiant column keeps the first slice's
    // luminous total as it was.
    if (at[0] >= 0) h.radiantFlux = sums ? static_cast<float>((*sums)[0]) : Tm25Header::kUnknown;
    if (at[1] >= 0) h.luminousFlux = sums ? static_cast<float>((*sums)[1]) : Tm25Header::kUnknown;
    std::string& reference = h.texts[kTm25DataReference];
    if (const auto noted = withoutReferenceNote(reference)) {
        reference = withRayCount(noted->text, slice ? rays : noted->slice.runRays);
        // The note whole, however long the rest: it is what a later join reads.
        if (slice) {
            const std::string note = sliceReferenceNote(*slice);
            // cutText counts characters, so with a note of 40 characters the rest is cut to
            // kTm25MostCharacters − 40 and the note always stays whole.
            reference = cutText(reference, kTm25MostCharacters - note.size()) + note;
        }
    }
    return encodeTm25Header(h);
}

}  // namespace

// The three TM-25 slice helpers, in the order SliceHeaders declares them.
const SliceHeaders kTm25Slices = {tm25RunOf, tm25FluxOffsets, tm25Joined};

}  // namespace lumiva
