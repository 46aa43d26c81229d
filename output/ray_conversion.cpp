#include "output/ray_conversion.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "output/binary_format.h"
#include "output/ray_set_file.h"
#include "output/ray_set_format.h"
#include "output/ray_shuffle.h"

namespace lumiva {

namespace {

constexpr std::size_t kRaysAtOnce = 8192;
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
                smallestN_ = std::min(smallestN_, r.fields[5]);
            }
            file_.write(bytes_.data(), format_.encode({records, n}, bytes_.data()));
            written_ += n;
        }
    }

    double fluxSum() const { return fluxSum_; }
    std::uint64_t written() const { return written_; }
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
    std::vector<char> bytes_;
    double fluxSum_ = 0;
    double smallestN_ = 1;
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

}  // namespace

RaysetFormat formatOf(RaySetKind kind) {
    switch (kind) {
        case RaySetKind::Binary:
            return RaysetFormat::ZemaxBinary;
        case RaySetKind::ZemaxText:
            return RaysetFormat::Zemax;
        case RaySetKind::OtherText:
            return RaysetFormat::TracePro;
    }
    return RaysetFormat::TracePro;  // not reached
}

ConversionSummary convertRaySet(const ConversionRequest& request,
                                const std::function<void(int permille)>& progress) {
    RayReader reader(request.input);
    const RaySetInfo& in = reader.info();
    ConversionSummary summary;
    summary.input = in;
    summary.format = request.format.value_or(formatOf(in.kind));
    const bool binaryOut = summary.format == RaysetFormat::ZemaxBinary;
    const RaySetFormat& format =
        binaryOut ? zemaxBinaryFormat(in.wavelengthPerRay) : raySetFormat(summary.format);
    if (request.keep && *request.keep == 0) throw Failure("cannot keep 0 rays");
    // Appending to the input while it is read would write over what is still to be read.
    if (namesStandardOutput(request.output) && standardOutputIs(request.input))
        throw Failure("standard output is " + quotedPath(request.input) +
                      ", the ray set being converted, which writing there would destroy");

    RaySetFile file(request.output, kFileBufferSize, {request.syncToDisk});
    bool writing = false;
    try {
        // The count goes before the rays in every header but TracePro's, and the selection
        // needs it: a text input without one is read once more to count.
        std::optional<std::uint64_t> total = in.statedCount;
        if (!total && (request.keep || summary.format != RaysetFormat::TracePro)) {
            struct stat status {};
            if (::stat(request.input.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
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
        if (in.kind == RaySetKind::Binary) {
            facts.source = in.binary.source;
        } else {
            // Cut to leave a NUL: readers in C print the field as a string.
            facts.source.description =
                ("Lumiva LED ray set from " + nameOf(request.input)).substr(0, 99);
            facts.source.azimuth[1] = 360;
            facts.source.dimensionUnits = in.binary.source.dimensionUnits;
        }
        const double toMillimetres =
            binaryOut ? 1 : millimetresPer(in.binary.source.dimensionUnits);
        const double fluxScale =
            request.keep ? static_cast<double>(*total) / static_cast<double>(*request.keep) : 1;
        const auto raySetBytes =
            static_cast<std::uint64_t>(static_cast<double>(count) * format.typicalRecordBytes());
        const bool floatsSuffice = in.kind == RaySetKind::Binary;
        try {
            // The bucket files first: beside the ray set they are judged with it.
            if (request.shuffle)
                checkBucketRoom(folderForBuckets(request.output),
                                RayShuffle::fileBytes(count, request.shuffleMemory, floatsSuffice),
                                request.output, file.target(), raySetBytes);
            file.checkRoom(raySetBytes);
        } catch (Failure& failure) {
            // The room follows the count the input's header states, which a header that lies
            // makes far more than the rays ever fill: name the input and its count.
            if (in.statedCount && !request.keep)
                failure.because(quotedPath(request.input) + " states " + counted(count, "ray"));
            throw;
        }
        writing = true;
        file.write(format.header(facts));

        ConvertedRays out(format, file, toMillimetres, fluxScale);
        std::optional<RayShuffle> shuffle;
        if (request.shuffle)
            shuffle.emplace(request.seed ^ kOrderStream, request.shuffleMemory,
                            folderForBuckets(request.output), floatsSuffice);
        std::optional<Selection> selection;
        if (request.keep) selection.emplace(request.seed, *total, *request.keep, request.input);

        std::vector<RayRecord> block(kRaysAtOnce);
        int permille = -1;
        // With a shuffle the reading is the first half of the work, the writing in the new
        // order (from memory, or the buckets read back) the second.
        const std::uint64_t readingShare = shuffle ? 500 : 1000;
        std::uint64_t shuffled = 0;
        for (std::size_t n; (n = reader.read(block)) > 0;) {
            std::span<const RayRecord> rays(block.data(), n);
            if (binaryOut) refuseBeyondSinglePrecision(rays, reader, fluxScale);
            if (selection) {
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
            if (progress && reader.fileSize() > 0) {
                const int now =
                    static_cast<int>(reader.bytesTaken() * readingShare / reader.fileSize());
                if (now != permille) progress(permille = now);
            }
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
        if (shuffle)
            shuffle->drain([&](std::span<const RayRecord> rays) {
                out.write(rays);  // the shuffle's rays are the only ones written
                if (!progress) return;
                const int now = static_cast<int>(500 + out.written() * 500 /
                                                           std::max<std::uint64_t>(shuffled, 1));
                if (now != permille) progress(permille = now);
            });

        facts.rayCount = static_cast<std::int64_t>(out.written());
        facts.fluxSum = out.fluxSum();
        if (in.kind != RaySetKind::Binary)
            facts.source.inclination[1] = static_cast<float>(out.largestPolarAngle());
        format.finish(file, facts);
        file.commit();
        summary.raysRead = reader.raysRead();
        summary.raysWritten = out.written();
        summary.bytes = file.bytesWritten();
    } catch (const Failure& failure) {
        const bool replacedWhole = file.discard();
        const std::string path = quotedPath(request.output);
        // A device or a pipe holds what was written so far: nothing, before the header.
        const std::string outcome = !replacedWhole && writing
                                        ? "; the ray set " + path + " is incomplete"
                                    : file.replacesAFile() ? "; " + path + " was left unchanged"
                                                           : "; no ray set was written to " + path;
        throw failure.followedBy(outcome, outcome);
    }
    return summary;
}

}  // namespace lumiva
