#include "conversion/ray_conversion.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "conversion/ray_shuffle.h"
#include "raysets/ray_set_file.h"
#include "raysets/ray_set_format.h"
#include "raysets/ray_set_writing.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"
#include "spectra/cie1931.h"

namespace lumiva {

namespace {

constexpr std::size_t kRaysAtOnce = 8192;
// Records copied as stored: as many as the reader holds at once.
constexpr std::size_t kStoredAtOnce = std::size_t{1} << 20;
constexpr std::size_t kRecordsAtOnce = 64;
constexpr std::size_t kFileBufferSize = 1 << 16;

// The selection and the order draw from streams of their own, so that keeping M rays
// picks the same rays with or without --shuffle.
constexpr std::uint64_t kOrderStream = 0x6a09e667f3bcc909ULL;

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a shuffle's bucket files go: beside the output, on a file system that has room
// for it; standard output, a device or a pipe has no folder of its own.
std::string folderForBuckets(const std::string& output) {
    struct stat status {};
    if (namesStandardOutput(output) ||
        (::stat(output.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }
    return folderOf(output);
}

// The room of a shuffle's bucket files, counted with the ray set's when both are on one
// file system (`target`: the file the ray set replaces; empty for a device or a pipe, which
// takes no room). Like RaySetFile::checkRoom, it fails only when clearly too little is free.
void checkBucketRoom(const std::string& folder, std::uint64_t bucketBytes,
                     const std::string& output, const std::string& target,
                     std::uint64_t raySetBytes) {
    struct stat buckets {};
    struct stat raySet {};
    struct statvfs space {};
    if (bucketBytes == 0 || ::stat(folder.c_str(), &buckets) != 0 ||
        ::statvfs(folder.c_str(), &space) != 0)
        return;
    const auto available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    const bool together = !target.empty() && ::stat(folderOf(target).c_str(), &raySet) == 0 &&
                          raySet.st_dev == buckets.st_dev;
    const std::uint64_t expected = bucketBytes + (together ? raySetBytes : 0);
    if (static_cast<double>(available) >= 0.9 * static_cast<double>(expected)) return;
    const std::string figures = (together ? ": they need about " + sizeText(expected) + " (" +
                                                sizeText(raySetBytes) + " for the ray set)"
                                          : ": they need about " + sizeText(expected)) +
                                ", the file system has " + sizeText(available) + " free";
    throw Failure(together ? "Not enough free space for the ray set " + quotedPath(output) +
                                 " and the shuffle's temporary files beside it" + figures
                           : "Not enough free space for the shuffle's temporary files in " +
                                 quotedPath(folder) + figures);
}

std::uint64_t countRays(const std::string& path) {
    RayReader reader(path);
    std::vector<RayRecord> block(kRaysAtOnce);
    while (reader.read(block) > 0) {
    }
    return reader.raysRead();
}

// The rays as the output takes them: positions in millimetres for a text output, fluxes
// times N / M; each encoded and written, the flux sum and the smallest N (the largest
// polar angle) kept on the way.
class ConvertedRays {
public:
    ConvertedRays(const RaySetFormat& format, RaySetFile& file, double toMillimetres,
                  double fluxScale)
        : format_(format),
          file_(file),
          toMillimetres_(toMillimetres),
          fluxScale_(fluxScale),
          lumens_(format.takesLumens()),
          bytes_(kRecordsAtOnce * format.maxRecordBytes()) {}

    void write(std::span<const RayRecord> rays) {
        RayRecord records[kRecordsAtOnce];
        for (std::size_t first = 0; first < rays.size(); first += kRecordsAtOnce) {
            const std::size_t n = std::min(kRecordsAtOnce, rays.size() - first);
            for (std::size_t i = 0; i < n; ++i) {
                RayRecord& r = records[i];
                r = rays[first + i];
                for (int k = 0; k < 3; ++k) r.fields[k] *= toMillimetres_;
                r.fields[6] *= fluxScale_;
                fluxSum_ += static_cast<float>(r.fields[6]);
                if (lumens_) {
                    // Once, here: the column and its sum hold the same float.
                    r.lumens = lumensOf(r.fields[6], r.wavelength * 1000);
                    luminousSum_ += static_cast<float>(r.lumens);
                }
                smallestN_ = std::min(smallestN_, r.fields[5]);
                wavelengths_[0] = std::min(wavelengths_[0], r.wavelength);
                wavelengths_[1] = std::max(wavelengths_[1], r.wavelength);
            }
            file_.write(bytes_.data(), format_.encode({records, n}, bytes_.data()));
            written_ += n;
        }
    }

    double fluxSum() const { return fluxSum_; }
    double luminousSum() const { return luminousSum_; }
    std::uint64_t written() const { return written_; }
    void addWritten(std::uint64_t rays) { written_ += rays; }
    // Micrometres, smallest and largest.
    double smallestWavelength() const { return wavelengths_[0]; }
    double largestWavelength() const { return wavelengths_[1]; }
    // Degrees; 0 without rays.
    double largestPolarAngle() const {
        return written_ ? std::acos(std::clamp(smallestN_, -1.0, 1.0)) * 180 / 3.141592653589793
                        : 0;
    }

private:
    const RaySetFormat& format_;
    RaySetFile& file_;
    double toMillimetres_;
    double fluxScale_;
    bool lumens_;
    std::vector<char> bytes_;
    double fluxSum_ = 0, luminousSum_ = 0;
    double smallestN_ = 1;
    double wavelengths_[2] = {HUGE_VAL, -HUGE_VAL};
    std::uint64_t written_ = 0;
};

// Selection sampling (Knuth's algorithm S): ray t of N is kept with probability
// (M - kept so far) / (N - t), which keeps exactly M, each set of M equally likely.
class Selection {
public:
    Selection(std::uint64_t seed, std::uint64_t total, std::uint64_t wanted, std::string input)
        : random_(seed), total_(total), wanted_(wanted), input_(std::move(input)) {}
    bool keep() {
        if (seen_ >= total_)
            throw Failure("the file changed while it was read: " + counted(total_, "ray") +
                          " when counted, more now")
                .inFile(input_);
        const bool kept = random_.below(total_ - seen_) < wanted_ - kept_;
        ++seen_;
        kept_ += kept;
        return kept;
    }

private:
    SeededRandom random_;
    std::uint64_t total_, wanted_;
    std::string input_;
    std::uint64_t seen_ = 0, kept_ = 0;
};

// The smallest magnitude that rounds to infinity in single precision: FLT_MAX plus half
// its last place (a tie rounds to the even infinity). Tiny values that round to 0 or to a
// subnormal are fine.
constexpr double kBeyondSinglePrecision = 0x1.ffffffp127;

// A binary output holds single-precision numbers; a finite value that would become
// infinite there makes a file that no reader takes. `fluxScale` is what the flux is
// multiplied by on the way.
void refuseBeyondSinglePrecision(std::span<const RayRecord> rays, const RayReader& reader,
                                 double fluxScale) {
    const int fields = reader.info().wavelengthPerRay ? 8 : 7;
    const std::uint64_t first = reader.raysRead() - rays.size() + 1;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        for (int k = 0; k < fields; ++k) {
            const double value = k == 7 ? rays[i].wavelength
                                 : k == 6 ? rays[i].fields[6] * fluxScale
                                          : rays[i].fields[k];
            if (std::fabs(value) < kBeyondSinglePrecision) continue;
            const std::uint64_t ray = first + i;
            Failure failure("ray " + std::to_string(ray) + ": the " + kRayFieldNames[k] + " " +
                            shortText(value) +
                            " is beyond the range of the binary format's single-precision "
                            "numbers (3.4e+38)");
            failure.inFile(reader.path());
            if (reader.lineOfRay(ray) > 0) failure.atLine(reader.lineOfRay(ray));
            throw failure;
        }
    }
}

// The writer for the output, and what the input has that it cannot hold: refused unless
// the request allows dropping it, else a warning.
struct OutputPlan {
    const RaySetFormat* format = nullptr;
    bool keepWavelength = false;
    bool raw = false;    // TM-25 into TM-25: header and records as stored
    bool plain = false;  // x y z L M N flux in float32 on both sides: records as stored
    std::vector<std::string> warnings;
};

OutputPlan planOutput(const ConversionRequest& request, const RaySetInfo& in, OutputFormat out) {
    OutputPlan plan;
    const RaySetFormatEntry& entry = formatEntry(out);
    const Tm25Header* tm25 = in.tm25.get();
    plan.raw = tm25 && in.format == out;
    const std::string name = "'" + escaped(request.input) + "'";
    const bool tables = tm25 && !tm25->tables.empty() && !plan.raw;
    const bool wavelength = in.wavelengthPerRay && !plan.raw;
    if (wavelength && !request.dropWavelength) {
        if (!entry.wavelengthPerRay)
            throw Failure(name + " has a wavelength on every ray, which " + entry.title +
                          " cannot hold: --drop-wavelength converts it without");
        if (!entry.lumensWithWavelengths && in.fluxLuminous)
            throw Failure(name + " has luminous fluxes (lm) with its wavelengths, but " +
                          entry.title +
                          " with wavelengths holds radiant fluxes (W): --drop-wavelength "
                          "converts it as lumens without the wavelengths");
    }
    if (tables && !in.wavelengthPerRay && !request.dropWavelength)
        throw Failure(name + " describes its spectrum by tables, not by a wavelength on each ray, "
                      "which " + entry.title +
                      " cannot hold: --drop-wavelength converts it without");
    plan.keepWavelength = wavelength && !request.dropWavelength;
    if (tm25 && !plan.raw) {
        std::vector<std::string> dropped;
        if (tm25->flags[kTm25Radiant] && tm25->flags[kTm25Luminous])
            dropped.push_back("the luminous flux (the radiant one is kept)");
        if (tm25->flags[kTm25Stokes]) dropped.push_back("the Stokes parameters");
        if (tm25->flags[kTm25Tristimulus]) dropped.push_back("the tristimulus X and Z");
        if (tm25->flags[kTm25TableIndex] || tables)
            dropped.push_back(counted(tm25->tables.size(), "spectrum table") +
                              (tm25->flags[kTm25TableIndex] ? " and each ray's index" : ""));
        for (const std::string& column : tm25->columnNames)
            dropped.push_back("the additional column '" + echoed(column) + "'");
        if (in.wavelengthPerRay && !plan.keepWavelength) dropped.push_back("the wavelengths");
        if (!dropped.empty()) {
            std::string text = std::string(entry.title) + " cannot hold ";
            for (std::size_t i = 0; i < dropped.size(); ++i)
                text += (i == 0 ? "" : i + 1 == dropped.size() ? " and " : ", ") + dropped[i];
            plan.warnings.push_back(text + " of " + name + ": dropped");
        }
    } else if (in.wavelengthPerRay && !plan.keepWavelength && !plan.raw) {
        plan.warnings.push_back("the wavelengths of " + name + " were dropped");
    }
    if (plan.raw) return plan;
    plan.format =
        &entry.writer({.wavelengthPerRay = plan.keepWavelength, .luminous = in.fluxLuminous});
    // Seven float32 fields a record, x y z L M N flux, on both sides.
    const bool plainIn =
        formatEntry(in.format).plainRecords && in.recordBytes == 28 && !in.wavelengthPerRay;
    const bool mm = in.binary.source.dimensionUnits == kMillimetres;
    plan.plain = plainIn && !plan.keepWavelength && entry.plainRecords && (entry.keepsUnits || mm);
    return plan;
}

// Records copied as stored: a TM-25 set into TM-25 (every column), or between the
// 28-byte float32 layouts of Zemax binary and TM-25 (x y z L M N flux), which are the same
// bytes. The flux-like columns (radiant, luminous, tristimulus X and Z) are scaled when
// keeping M of N rays, and the flux summed as the header states it.
class StoredRecords {
public:
    StoredRecords(std::size_t recordBytes, std::vector<std::size_t> scaled, double fluxScale,
                  std::optional<std::size_t> summed)
        : recordBytes_(recordBytes), scale_(fluxScale), scaled_(std::move(scaled)), summed_(summed) {}

    // False when a scaled value is beyond single precision (the record is not added).
    bool add(const char* record) {
        const std::size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), record, record + recordBytes_);
        if (scale_ != 1) {
            for (const std::size_t offset : scaled_) {
                float value;
                std::memcpy(&value, bytes_.data() + at + offset, 4);
                const double scaled = value * scale_;
                if (!(std::fabs(scaled) < kBeyondSinglePrecision)) {
                    bytes_.resize(at);
                    return false;
                }
                value = static_cast<float>(scaled);
                std::memcpy(bytes_.data() + at + offset, &value, 4);
            }
        }
        if (summed_) {
            float flux;
            std::memcpy(&flux, bytes_.data() + at + *summed_, 4);
            fluxSum_ += flux;
        }
        return true;
    }
    // Writes what was added since the last call; returns the count of records.
    std::uint64_t flush(RaySetFile& file) {
        const std::uint64_t n = bytes_.size() / recordBytes_;
        file.write(bytes_.data(), bytes_.size());
        bytes_.clear();
        return n;
    }
    // The same into a shuffle.
    std::uint64_t flush(RecordShuffle& shuffle) {
        const std::uint64_t n = bytes_.size() / recordBytes_;
        shuffle.add(bytes_.data(), static_cast<std::size_t>(n));
        bytes_.clear();
        return n;
    }
    double fluxSum() const { return fluxSum_; }

private:
    std::size_t recordBytes_;
    double scale_;
    std::vector<std::size_t> scaled_;
    std::optional<std::size_t> summed_;
    std::vector<char> bytes_;
    double fluxSum_ = 0;
};

// The offsets of a TM-25 record's flux-like columns.
std::vector<std::size_t> fluxLikeOffsets(const Tm25Header& header) {
    std::vector<std::size_t> offsets;
    for (const Tm25Flag flag : {kTm25Radiant, kTm25Luminous, kTm25Tristimulus}) {
        const int first = header.columnOf(flag);
        for (int k = 0; first >= 0 && k < kTm25FlagColumns[flag]; ++k)
            offsets.push_back(4 * static_cast<std::size_t>(first + k));
    }
    return offsets;
}

}  // namespace

ConversionSummary convertRaySet(const ConversionRequest& request,
                                const std::function<void(int permille)>& progress) {
    RayReader reader(request.input);
    const RaySetInfo& in = reader.info();
    ConversionSummary summary;
    summary.input = in;
    summary.format = request.format.value_or(in.format);
    const RaySetFormatEntry& into = formatEntry(summary.format);
    const bool binaryOut = into.singlePrecision;
    const OutputPlan plan = planOutput(request, in, summary.format);
    summary.warnings = plan.warnings;
    if (request.keep && *request.keep == 0) throw Failure("cannot keep 0 rays");
    // Appending to the input while it is read would write over what is still to be read.
    if (namesStandardOutput(request.output) && standardOutputIs(request.input))
        throw Failure("standard output is " + quotedPath(request.input) +
                      ", the ray set being converted, which writing there would destroy");

    RaySetFile file(request.output, kFileBufferSize, {request.syncToDisk});
    writeRaySet(file, [&](RaySetWriting& writing) {
        // The count goes before the rays in every header that states one, and the selection
        // needs it: a text input without one is read once more to count.
        std::optional<std::uint64_t> total = in.statedCount;
        if (!total && (request.keep || into.statesCount)) {
            if (!reader.regularFile())
                throw Failure(
                    "its header states no ray count, and a file that is not a "
                    "regular one cannot be read twice to count them")
                    .inFile(request.input);
            total = countRays(request.input);
        }
        if (request.keep && *request.keep > *total)
            throw Failure("cannot keep " + std::to_string(*request.keep) + " rays: " +
                          quotedPath(request.input) + " holds " + std::to_string(*total));
        const std::uint64_t count = request.keep ? *request.keep : total.value_or(0);

        RaySetFacts facts;
        facts.rayCount = static_cast<std::int64_t>(count);
        facts.tm25 = request.tm25;
        if (in.tm25) {
            auto texts = std::make_shared<Tm25Header>(*in.tm25);
            for (std::size_t i = 0; i < kTm25TextFields; ++i)
                if (request.tm25Given[i] && request.tm25) {
                    texts->texts[i] = request.tm25->texts[i];
                    texts->stored.fields[i].clear();  // written as given
                }
            facts.tm25 = texts;
        }
        if (formatEntry(in.format).statesSource) {
            facts.source = in.binary.source;
        } else if (in.tm25 && !in.tm25->texts[kTm25Name].empty()) {
            // At most 99 bytes, as below, cut between two characters of the UTF-8.
            const std::string name = cutText(in.tm25->texts[kTm25Name], 99);
            std::size_t end = std::min<std::size_t>(name.size(), 99);
            while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80)
                --end;
            facts.source.description = name.substr(0, end);
            facts.source.azimuth[1] = 360;
            facts.source.fluxType = in.binary.source.fluxType;
        } else {
            // Cut to leave a NUL: readers in C print the field as a string.
            facts.source.description =
                ("Lumiva LED ray set from " + nameOf(request.input)).substr(0, 99);
            facts.source.azimuth[1] = 360;
            facts.source.dimensionUnits = in.binary.source.dimensionUnits;
            facts.source.fluxType = in.binary.source.fluxType;
        }
        // Only a format that states its units keeps the input's; TM-25 means millimetres, as
        // text does.
        const double toMillimetres =
            into.keepsUnits ? 1 : millimetresPer(in.binary.source.dimensionUnits);
        const double fluxScale =
            request.keep ? static_cast<double>(*total) / static_cast<double>(*request.keep) : 1;
        // TM-25 into TM-25: the input's header whole, but for the count.
        Tm25Header stored;
        if (plan.raw) {
            stored = *facts.tm25;
            stored.rayCount = count;
        }
        const double recordBytes = plan.raw ? static_cast<double>(in.recordBytes)
                                            : plan.format->typicalRecordBytes();
        const auto raySetBytes =
            static_cast<std::uint64_t>(static_cast<double>(count) * recordBytes);
        const bool floatsSuffice = in.recordBytes > 0;
        try {
            // The bucket files first: beside the ray set they are judged with it.
            if (request.shuffle)
                checkBucketRoom(folderForBuckets(request.output),
                                plan.raw ? RecordShuffle::fileBytes(
                                               count, request.shuffleMemory / in.recordBytes,
                                               in.recordBytes)
                                         : RayShuffle::fileBytes(count, request.shuffleMemory,
                                                                 floatsSuffice),
                                request.output, file.target(), raySetBytes);
            file.checkRoom(raySetBytes);
        } catch (Failure& failure) {
            // The room follows the count the input's header states, which a header that lies
            // makes far more than the rays ever fill: name the input and its count.
            if (in.statedCount && !request.keep)
                failure.because(quotedPath(request.input) + " states " + counted(count, "ray"));
            throw;
        }
        writing.header(plan.raw ? encodeTm25Header(stored) : plan.format->header(facts));

        const RaySetFormat& format = plan.raw ? raySetFormat(summary.format) : *plan.format;
        ConvertedRays out(format, file, toMillimetres, fluxScale);
        std::optional<StoredRecords> records;
        if (plan.raw)
            records.emplace(in.recordBytes, fluxLikeOffsets(stored), fluxScale, std::nullopt);
        else if (plan.plain && !request.shuffle)
            records.emplace(28, std::vector<std::size_t>{24}, fluxScale, 24);
        // TM-25 into TM-25 shuffles its records as stored.
        std::optional<RecordShuffle> storedShuffle;
        if (request.shuffle && plan.raw)
            storedShuffle.emplace(request.seed ^ kOrderStream, request.shuffleMemory / in.recordBytes,
                                  folderForBuckets(request.output), in.recordBytes);
        std::optional<RayShuffle> shuffle;
        if (request.shuffle && !plan.raw)
            shuffle.emplace(request.seed ^ kOrderStream, request.shuffleMemory,
                            folderForBuckets(request.output), floatsSuffice);
        std::optional<Selection> selection;
        if (request.keep) selection.emplace(request.seed, *total, *request.keep, request.input);

        std::vector<RayRecord> block(kRaysAtOnce);
        int permille = -1;
        // With a shuffle the reading is the first half of the work, the writing in the new
        // order (from memory, or the buckets read back) the second.
        const std::uint64_t readingShare = request.shuffle ? 500 : 1000;
        const auto showReading = [&] {
            if (!progress || reader.fileSize() == 0) return;
            const int now = static_cast<int>(reader.bytesTaken() * readingShare / reader.fileSize());
            if (now != permille) progress(permille = now);
        };
        std::uint64_t shuffled = 0;
        // Every record as stored, in order: straight from the reader's buffer to the file.
        const bool direct = records && !selection && fluxScale == 1 && !storedShuffle;
        for (std::size_t n; direct && (n = reader.readStored(kStoredAtOnce)) > 0;) {
            file.writeThrough({reader.lastRecords(), n * in.recordBytes});
            out.addWritten(n);
            showReading();
        }
        for (std::size_t n; !direct && (n = reader.read(block)) > 0;) {
            std::span<const RayRecord> rays(block.data(), n);
            if (records) {
                const char* stored = reader.lastRecords();
                for (std::size_t i = 0; i < n; ++i)
                    if ((!selection || selection->keep()) && !records->add(stored + i * in.recordBytes))
                        throw Failure("ray " + std::to_string(reader.raysRead() - n + i + 1) +
                                      ": the flux times " + shortText(fluxScale) +
                                      " is beyond the range of single-precision numbers (3.4e+38)")
                            .inFile(request.input);
                if (storedShuffle) {
                    const std::uint64_t added = records->flush(*storedShuffle);
                    shuffled += added;
                } else {
                    out.addWritten(records->flush(file));
                }
                rays = {};
            }
            // Single-precision input goes beyond single precision only by a scaled flux,
            // which the stored records check themselves.
            if (binaryOut && in.recordBytes == 0)
                refuseBeyondSinglePrecision(rays, reader, fluxScale);
            if (selection && !records) {
                std::size_t kept = 0;
                for (std::size_t i = 0; i < n; ++i)
                    if (selection->keep()) block[kept++] = block[i];
                rays = rays.first(kept);
            }
            if (shuffle) {
                shuffle->add(rays);
                shuffled += rays.size();
            } else {
                out.write(rays);
            }
            showReading();
        }
        // The header states the count counted first: a file that grew or shrank since
        // would get a header that does not match its rays.
        if (total && reader.raysRead() != *total)
            throw Failure("the file changed while it was read: " + counted(*total, "ray") +
                          " when counted, " + std::to_string(reader.raysRead()) + " now")
                .inFile(request.input);
        if (reader.lastLineUnterminated() && !request.allowUnterminated)
            throw Failure(
                "the last line has no line end, so the file may have been cut short inside "
                "its last number (--allow-unterminated converts it as it is)")
                .inFile(request.input)
                .atLine(reader.lineOfRay(reader.raysRead()));
        if (storedShuffle)
            storedShuffle->drain([&](const char* stored, std::size_t n) {
                file.write(stored, n * in.recordBytes);
                out.addWritten(n);
                if (!progress) return;
                const int now = static_cast<int>(500 + out.written() * 500 /
                                                           std::max<std::uint64_t>(shuffled, 1));
                if (now != permille) progress(permille = now);
            });
        if (shuffle)
            shuffle->drain([&](std::span<const RayRecord> rays) {
                out.write(rays);  // the shuffle's rays are the only ones written
                if (!progress) return;
                const int now = static_cast<int>(500 + out.written() * 500 /
                                                           std::max<std::uint64_t>(shuffled, 1));
                if (now != permille) progress(permille = now);
            });

        facts.rayCount = static_cast<std::int64_t>(out.written());
        const FluxColumnSums sums = reader.fluxColumnSums();
        facts.fluxSum = direct    ? (in.fluxLuminous ? sums.luminous : sums.radiant)
                        : records ? records->fluxSum()
                                  : out.fluxSum();
        facts.luminousSum = out.luminousSum();
        facts.wavelengthRange[0] = out.smallestWavelength();
        facts.wavelengthRange[1] = out.largestWavelength();
        if (!formatEntry(in.format).statesSource)
            facts.source.inclination[1] = static_cast<float>(out.largestPolarAngle());
        if (plan.raw)
            writing.commit();
        else
            writing.finish(format, facts);
        summary.raysRead = reader.raysRead();
        summary.raysWritten = out.written();
        summary.bytes = file.bytesWritten();
    });
    return summary;
}

}  // namespace lumiva
