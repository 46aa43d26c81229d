// The TM-25 reader on any header and body. An input is a TM-25 file without its magic and
// its nine text fields: the fields, reserved bytes and flags of bytes 4 ... 287, then what
// follows the text fields (tables, column names, additional text, rays). The text fields
// are written as zeros: 36000 bytes would leave the fuzzer no room for the rest, and their
// decoding is the column names' and the additional text's, which the input holds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "base/failure.h"
#include "fuzz_check.h"
#include "memory_file.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"

namespace lumiva::fuzz {
namespace {

constexpr std::size_t kFieldBytes = 284;  // bytes 4 ... 287
constexpr std::size_t kTextBytes = kTm25TextFields * kTm25TextFieldBytes;

void readAll(const std::string& path) {
    RayReader reader(path);
    const RaySetInfo& info = reader.info();
    check(info.format == OutputFormat::Tm25 && info.tm25,
          "a file that begins with TM25 is read as TM-25");
    check(info.recordBytes == 4 * static_cast<std::size_t>(info.tm25->columns()),
          "a record holds every column the header states");
    RayRecord rays[64];
    std::uint64_t total = 0;
    double flux = 0;
    while (const std::size_t got = reader.read(std::span<RayRecord>(rays))) {
        check(got <= 64, "a read gives at most what was asked");
        for (std::size_t i = 0; i < got; ++i) {
            for (const double field : rays[i].fields)
                check(std::isfinite(field), "every field of a ray read is a finite number");
            check(std::isfinite(rays[i].wavelength), "a ray's wavelength is a finite number");
            flux += rays[i].fields[6];
        }
        total += got;
    }
    check(total == reader.raysRead(), "the rays read are counted");
    check(info.statedCount && *info.statedCount == total, "the stated count is the count read");
    const FluxColumnSums sums = reader.fluxColumnSums();
    check(flux == (info.fluxLuminous ? sums.luminous : sums.radiant),
          "the rays' fluxes sum to the sum of their flux column");

    // The records as stored pass the same checks, with the same sums.
    RayReader stored(path);
    while (stored.readStored(64) > 0) {
    }
    check(stored.raysRead() == total, "the records as stored are the rays read");
    const FluxColumnSums storedSums = stored.fluxColumnSums();
    check(storedSums.radiant == sums.radiant && storedSums.luminous == sums.luminous,
          "the records as stored sum as the rays read");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    // The TM-25 file of the input: the magic, the fields, the text fields as a hole, the rest.
    MemoryFile file("tm25");
    const std::size_t fields = std::min(size, kFieldBytes);
    file.append("TM25", 4);
    file.append(data, fields);
    if (size > kFieldBytes) {
        file.skip(kTextBytes);
        file.append(data + fields, size - fields);
    }
    try {
        readAll(file.path());
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(storedReadFault(file.path()) == failure.located(),
              "a file is refused alike read as rays or as stored records");
    }
    return 0;
}
