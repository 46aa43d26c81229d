// The check against the reader alone: the time to read a text ray set of N rays (default
// 10 million, a Gaussian source as lumiva-gen writes it) and the time to check it against
// its target, interleaved over several rounds, each file in the page cache; prints the
// medians and their ratio, and the peak resident memory.
//   check_bench [N] [rounds]   (the file lives in $TMPDIR and is removed at the end)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/source_tables.h"
#include "generation/ray_run.h"
#include "raysets/ray_reader.h"
#include "verification/ray_check.h"

namespace {

double seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumiva;
    const long long rays = argc > 1 ? std::atoll(argv[1]) : 10000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("lumiva-check-bench-" + std::to_string(::getpid()));
    RunEntries entries;
    entries.angularType = AngularType::Gaussian;
    entries.gxDegrees = 10;
    entries.gyDegrees = 25;
    entries.naX = 0.9;
    entries.naY = 0.7;
    entries.rayCount = rays;
    entries.seed = 1;
    entries.format = OutputFormat::Zemax;
    entries.zemaxPath = path.string();
    generateRaySet(loadedRunParameters(entries, '.'));
    const CheckTarget target = targetOf(loadedRunParameters(entries, '.'));

    std::vector<double> reading, checking;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        RayReader reader(path.string());
        std::vector<RayRecord> block(4096);
        double sum = 0;
        for (std::size_t n; (n = reader.read(block)) > 0;) sum += block[n - 1].fields[6];
        reading.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        const CheckResult result = checkRaySet(path.string(), &target);
        checking.push_back(seconds(start));
        if (result.verdict != Verdict::Pass || sum < 0) std::printf("unexpected verdict\n");
    }
    std::filesystem::remove(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double read = median(reading), check = median(checking);
    std::printf("%lld text rays: reader alone %.3f s (%.1f M rays/s), check %.3f s; "
                "check / reader = %.2f (goal at most 2); peak memory %ld MiB\n",
                rays, read, rays / read / 1e6, check, check / read, usage.ru_maxrss / 1024);
}
