// The far field's false-alarm rate: correct ray sets drawn from the definitions (a
// Lambertian source with equal and with weighted rays, a 10° Gaussian; tests/drawn_sets.h)
// checked against their own source with --strict, so that any test seeing a significant
// deviation counts; prints the share that does not PASS, with its 95 % Wilson interval,
// each test's count, and what those sets would be without --strict (the tolerance 0.02).
//   false_alarm_bench [sets] [rays]   (defaults: 10000 sets of 20000 rays)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "settings/source_tables.h"
#include "drawn_sets.h"
#include "verification/check_target.h"
#include "verification/ray_check.h"

int main(int argc, char** argv) {
    using namespace lumiva;
    const long sets = argc > 1 ? std::atol(argv[1]) : 10000;
    const long rays = argc > 2 ? std::atol(argv[2]) : 20000;
    const test::DrawnSource kinds[] = {
        {}, {.weighted = true}, {.type = AngularType::Gaussian}};
    CheckOptions strict;
    strict.strict = true;
    const char* const kindNames[] = {"Lambertian, equal flux", "Lambertian, weighted",
                                     "Gaussian 10 deg"};
    // Two threads, each its own share of the sets and its own counts.
    struct Counts {
        long alarms = 0;
        long byKind[3] = {};
        std::map<std::string, long> byTest;
        // Without --strict: beyond the tolerance, not told from it, within it.
        long beyond = 0, undecided = 0, within = 0;
    } counts[2];
    std::vector<std::thread> threads;
    for (int part = 0; part < 2; ++part)
        threads.emplace_back([&, part] {
            Counts& c = counts[part];
            for (long i = part; i < sets; i += 2) {
                const test::DrawnSource& kind = kinds[i % 3];
                const CheckTarget target = targetOf(loadedRunParameters(test::entriesOf(kind), '.'));
                const CheckResult r = checkRays(
                    test::drawRays(kind, rays, 0x5eed0000u + static_cast<unsigned long>(i)),
                    &target, strict);
                if (r.verdict == Verdict::Pass) continue;
                ++c.alarms;
                ++c.byKind[i % 3];
                if (!r.comparison) continue;
                bool beyond = false, undecided = false;
                for (const FarFieldTest& t : r.comparison->tests) {
                    if (!t.significant) continue;
                    ++c.byTest[t.name];
                    beyond = beyond || t.standing == Standing::Beyond;
                    undecided = undecided || t.standing == Standing::Undecided;
                }
                ++(beyond ? c.beyond : undecided ? c.undecided : c.within);
            }
        });
    for (std::thread& t : threads) t.join();
    long alarms = 0, byKind[3] = {}, beyond = 0, undecided = 0, within = 0;
    std::map<std::string, long> byTest;
    for (const Counts& c : counts) {
        alarms += c.alarms;
        beyond += c.beyond;
        undecided += c.undecided;
        within += c.within;
        for (int k = 0; k < 3; ++k) byKind[k] += c.byKind[k];
        for (const auto& [name, count] : c.byTest) byTest[name] += count;
    }
    // Wilson's score interval, 95 %: sound also when no set raises an alarm.
    const double n = static_cast<double>(sets), p = alarms / n, z = 1.959964;
    const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    const double half = z / (1 + z * z / n) * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n));
    std::printf("%ld correct sets of %ld rays, --strict: %ld not PASS, false-alarm rate %.5f "
                "(95 %% interval %.5f ... %.5f; stated at most 0.001)\n",
                sets, rays, alarms, p, std::max(0.0, centre - half), centre + half);
    for (int k = 0; k < 3; ++k) std::printf("  %s: %ld\n", kindNames[k], byKind[k]);
    for (const auto& [name, count] : byTest) std::printf("  %s: %ld\n", name.c_str(), count);
    std::printf(
        "  without --strict: %ld MISMATCH, %ld DEVIATION, MORE RAYS NEEDED, %ld PASS WITH "
        "DEVIATION\n",
        beyond, undecided, within);
    return 0;
}
