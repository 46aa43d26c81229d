// Reading ray sets back: rays a second from text, Zemax binary and TM-25 files of the same rays,
// each in the page cache, read whole in blocks as a check reads them (each value widened to
// double) and, for the binary formats, as a conversion between them reads them (the records
// checked and left as stored). Peak resident
// memory is printed for reading 1 and 10 million binary rays, to show that it does not
// grow with the file.
//   ray_reader_bench [--benchmark_...]   (files in $TMPDIR, removed at the end)

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "raysets/ray_format.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_format.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

// Text files of a million rays; binary ones of 20 million, as large sets are written.
constexpr std::int64_t kTextRays = 1000000;
constexpr std::int64_t kBinaryRays = 20000000;

const fs::path& folder() {
    static const fs::path path = [] {
        fs::path p =
            fs::temp_directory_path() / ("lumiva-reader-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return path;
}

// Rays as a run writes them: sub-millimetre points, unit directions, fluxes.
void writeRaySet(const fs::path& path, const RaySetFormat& format, std::int64_t count) {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> unit(0, 1);
    std::ofstream out(path, std::ios::binary);
    const std::string header = format.header({count, {}});
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<RayRecord> rays(8192);
    std::vector<char> bytes(rays.size() * format.maxRecordBytes());
    for (std::int64_t done = 0; done < count;) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(rays.size())));
        for (std::size_t i = 0; i < n; ++i) {
            const double theta = std::acos(unit(random)), phi = 6.283185307179586 * unit(random);
            rays[i] = {{(unit(random) - 0.5) * 0.5, (unit(random) - 0.5) * 0.5, 0,
                        std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi),
                        std::cos(theta), 100 * std::cos(theta)}};
        }
        out.write(bytes.data(),
                  static_cast<std::streamsize>(format.encode({rays.data(), n}, bytes.data())));
        done += static_cast<std::int64_t>(n);
    }
}

const fs::path& fileOf(OutputFormat which, std::int64_t count) {
    static std::vector<std::pair<std::pair<int, std::int64_t>, fs::path>> made;
    for (const auto& [key, path] : made)
        if (key == std::make_pair(static_cast<int>(which), count)) return path;
    const fs::path path = folder() / ("rays-" + std::to_string(static_cast<int>(which)) + "-" +
                                      std::to_string(count));
    writeRaySet(path, raySetFormat(which), count);
    made.push_back({{static_cast<int>(which), count}, path});
    return made.back().second;
}

std::uint64_t readWhole(const std::string& path) {
    RayReader reader(path);
    std::vector<RayRecord> block(8192);
    double sum = 0;
    for (std::size_t n; (n = reader.read(block)) > 0;) sum += block[n - 1].fields[6];
    benchmark::DoNotOptimize(sum);
    return reader.raysRead();
}

// The records as stored, checked as the rays are but not widened: what a conversion
// between the binary formats reads.
std::uint64_t readStoredWhole(const std::string& path) {
    RayReader reader(path);
    double sum = 0;
    for (std::size_t n; (n = reader.readStored(std::size_t{1} << 20)) > 0;)
        sum += static_cast<double>(reader.lastRecords()[0]);
    benchmark::DoNotOptimize(sum);
    return reader.raysRead();
}

void read(benchmark::State& state, OutputFormat which, bool stored = false) {
    const bool text = formatEntry(which).text();
    const std::string path = fileOf(which, text ? kTextRays : kBinaryRays).string();
    readWhole(path);  // into the page cache
    std::uint64_t rays = 0;
    for (auto _ : state) rays += stored ? readStoredWhole(path) : readWhole(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(rays));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
}

void BM_ReadZemaxText(benchmark::State& state) { read(state, OutputFormat::Zemax); }
void BM_ReadTraceProText(benchmark::State& state) { read(state, OutputFormat::TracePro); }
void BM_ReadBinary(benchmark::State& state) { read(state, OutputFormat::ZemaxBinary); }
void BM_ReadTm25(benchmark::State& state) { read(state, OutputFormat::Tm25); }
void BM_ReadBinaryStored(benchmark::State& state) { read(state, OutputFormat::ZemaxBinary, true); }
void BM_ReadTm25Stored(benchmark::State& state) { read(state, OutputFormat::Tm25, true); }
BENCHMARK(BM_ReadZemaxText)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReadTraceProText)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReadBinary)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReadTm25)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReadBinaryStored)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ReadTm25Stored)->Unit(benchmark::kMillisecond)->MinTime(1);

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace
}  // namespace lumiva

int main(int argc, char** argv) {
    using namespace lumiva;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Memory: the peak after reading a file 1 and then 10 times the size; the files are
    // written first, so that writing them does not count.
    const std::string small = fileOf(OutputFormat::ZemaxBinary, 1000000).string();
    const std::string large = fileOf(OutputFormat::ZemaxBinary, 10000000).string();
    readWhole(small);
    const long afterSmall = peakResidentKiB();
    readWhole(large);
    std::printf(
        "peak resident memory: %ld KiB after reading 1000000 binary rays, %ld KiB after "
        "10000000\n",
        afterSmall, peakResidentKiB());
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
    return 0;
}
