#include "generation/ray_run.h"

#include <array>
#include <string>

#include "base/failure.h"
#include "distributions/distribution_file.h"
#include "output/ray_set_file.h"
#include "output/ray_set_format.h"

namespace lumiva {

namespace {

// The file's own buffer only holds the header: blocks of encoded rays are larger and go
// straight from their block to the file.
constexpr std::size_t kFileBufferSize = 1 << 16;

class FileRaySink final : public RaySink {
public:
    explicit FileRaySink(RaySetFile& file) : file_(file) {}
    void write(const char* bytes, std::size_t size) override { file_.write(bytes, size); }

private:
    RaySetFile& file_;
};

// Read in picker order; a file that is not given counts 0.
std::array<Distribution, 4> readDistributionFiles(const RunParameters& p, char decimalSeparator) {
    std::array<Distribution, 4> tables;
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        if (p.distributionFiles[slot])
            tables[slot] = readDistributionFile(*p.distributionFiles[slot], decimalSeparator,
                                                kRunTableCapacity);
    return tables;
}

}  // namespace

RunSummary generateRaySet(const RunParameters& p, char decimalSeparator,
                          const RunCallbacks& callbacks, const RunEngine& engine) {
    if (p.rayCount < 1) throw Failure("The number of rays must be at least 1");
    RaySetFile file(p.outputPath, kFileBufferSize);
    // A failure here leaves the file created or emptied, as the run has always done, but
    // closed.
    const std::array<Distribution, 4> tables = readDistributionFiles(p, decimalSeparator);
    const RaySetFormat& format = raySetFormat(p.format);
    try {
        const HeaderCounts counts{static_cast<std::int64_t>(tables[kSpatialX].count()),
                                  static_cast<std::int64_t>(tables[kSpatialY].count()),
                                  static_cast<std::int64_t>(tables[kAngularY].count())};
        file.write(format.header({p.rayCount, counts}));
        if (callbacks.writingStarted) callbacks.writingStarted();
        FileRaySink sink(file);
        writeRays(p, tables[kAngularY], tables[kAngularX], format, sink, callbacks.progress,
                  engine);
        format.finish(file);
        file.commit();
    } catch (const Failure& failure) {
        const bool removed = file.discard();
        throw Failure(std::string(failure.what()) +
                      (removed ? "; the incomplete ray set " + p.outputPath + " was removed"
                               : "; the ray set " + p.outputPath + " is incomplete"));
    } catch (...) {
        file.discard();
        throw;
    }
    return RunSummary{p.rayCount, file.bytesWritten()};
}

}  // namespace lumiva
