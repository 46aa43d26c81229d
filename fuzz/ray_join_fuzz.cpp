// Joining ray sets on any bytes: the input is cut into two sets, which join into a file
// only when they are slices of one run in its order (or, unchecked, text sets of one
// format). What joins reads back with every ray of both; what is refused leaves nothing.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "conversion/ray_join.h"
#include "fuzz_check.h"
#include "memory_file.h"
#include "raysets/ray_reader.h"

namespace lumiva::fuzz {
namespace {

std::uint64_t raysIn(const std::string& path) {
    RayReader reader(path);
    RayRecord rays[64];
    while (reader.read(std::span<RayRecord>(rays)) > 0) {
    }
    return reader.raysRead();
}

// A folder of its own for the joined file, made once.
const std::string& outputPath() {
    static const std::string path = [] {
        char folder[] = "/tmp/ray-join-fuzz-XXXXXX";
        check(::mkdtemp(folder) != nullptr, "a folder for the output can be made");
        return std::string(folder) + "/joined";
    }();
    return path;
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    if (size < 3) return 0;
    // Two bytes: where the first set ends; one: the options.
    const std::size_t at = static_cast<std::size_t>(data[0]) << 8 | data[1];
    const JoinOptions options{false, (data[2] & 1) != 0, (data[2] & 2) != 0};
    data += 3;
    size -= 3;
    const std::size_t cut = at % (size + 1);
    MemoryFile first("first"), second("second");
    first.append(data, cut);
    second.append(data + cut, size - cut);
    const std::string& output = outputPath();
    ::unlink(output.c_str());
    try {
        const JoinSummary joined = joinRaySets({first.path(), second.path()}, output, options);
        std::uint64_t expected = 0;
        for (const std::string& input : {first.path(), second.path()}) expected += raysIn(input);
        check(joined.rays == expected, "the joined set counts the rays of both");
        check(raysIn(output) == expected, "the joined set reads back with the rays of both");
    } catch (const Failure& failure) {
        checkMessage(failure);
        check(::access(output.c_str(), F_OK) != 0, "a refused join writes nothing");
    }
    return 0;
}
