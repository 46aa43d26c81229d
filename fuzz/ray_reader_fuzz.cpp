// The ray-set reader on any bytes: a ray set of ours or another program's, or anything
// else. It reads from a file in memory, as it reads any regular file.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/failure.h"
#include "fuzz_check.h"
#include "memory_file.h"
#include "raysets/ray_reader.h"

namespace lumiva::fuzz {
namespace {

void readAll(const std::string& path) {
    RayReader reader(path);
    RayRecord rays[64];
    std::uint64_t total = 0;
    while (const std::size_t got = reader.read(std::span<RayRecord>(rays))) {
        check(got <= 64, "a read gives at most what was asked");
        for (std::size_t i = 0; i < got; ++i)
            for (const double field : rays[i].fields)
                check(std::isfinite(field), "every field of a ray read is a finite number");
        total += got;
    }
    check(total == reader.raysRead(), "the rays read are counted");
    if (reader.info().statedCount)
        check(*reader.info().statedCount == total, "a stated count is the count read");
    if (reader.info().format != OutputFormat::ZemaxBinary)
        check(total > 0, "a text file read without a failure holds a ray");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    MemoryFile file("ray-set");
    file.append(data, size);
    try {
        readAll(file.path());
    } catch (const Failure& failure) {
        checkMessage(failure);
        const std::string stored = storedReadFault(file.path());
        check(stored.empty() || stored == failure.located(),
              "a binary file is refused alike read as rays or as stored records");
    }
    return 0;
}
