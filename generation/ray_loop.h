#pragma once
// The ray loop of a run: the calling thread draws every ray, in the run's one sequence;
// worker threads complete, weigh and encode blocks of drawn rays, which go to a sink in
// the run's order. The bytes do not depend on how the work is spread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "distributions/distribution_file.h"
#include "generation/run_parameters.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

class EqualFluxDirections;
class Emittance;
class SpatialPoints;

// How a run spreads its work. The calling thread draws every ray, in the one sequence;
// worker threads complete the directions, weigh and format blocks of drawn rays, and
// write them in order. The bytes do not depend on these numbers; tests vary them.
struct RunEngine {
    std::size_t raysPerBlock = 8192;
    unsigned workers = 0;  // 0: one per processor but the drawing thread's, 1 ... 8
    // A pseudo-random run of at least tabulateFrom rays, where at least tabulateShare of
    // the direction attempts need the aperture test's trigonometry, looks the trigonometry
    // up in a table of the grid (300000 function calls once, instead of three or more a
    // ray). The drawing thread's lookups then also bring the entries into the cache for
    // the workers; without them, a worker's lookups cost about what the calls do.
    std::int64_t tabulateFrom = 100000;
    double tabulateShare = 0.01;
};

// How many rays had a flux that no optical program can use, and the fluxes' sum as a
// binary header states it.
struct FluxTally {
    std::int64_t notFinite = 0;  // infinite or not a number
    std::int64_t negative = 0;   // finite and below 0 (a profile's negative value)
    std::int64_t zero = 0;
    double sum = 0;  // each flux rounded to float32, added in double in ray order
    // The same of each ray's lumens, for a format that takes them (RaySetFormat::takesLumens).
    double luminousSum = 0;
    // Weighted User Defined runs: the fluxes as written and as they would be without the
    // whole-number cut of the Y profile, for the share the cut takes.
    double cutSum = 0, uncutSum = 0;
};

// Where the encoded rays go: blocks of whole records, in the run's order, one at a time.
class RaySink {
public:
    virtual ~RaySink() = default;
    // Throws a Failure when the bytes cannot go where they should.
    virtual void write(const char* bytes, std::size_t size) = 0;
};

// One emitting part of a run's source, as writeRays draws it: its own parameters (emitter,
// angular distribution, spectrum) and angular profiles, which must outlive the call.
struct SourcePart {
    const RunParameters* p = nullptr;
    const Distribution* angularY = nullptr;
    const Distribution* angularX = nullptr;
    double share = 1;                 // of the rays, the parts' shares summing to 1
    double xOffset = 0, yOffset = 0;  // mm, added to its emission points
    double fluxScale = 1;             // every weight of the part is multiplied by it
    // Its table of equal-flux directions in an equal-flux run (null: tabulated here).
    const EqualFluxDirections* equalFlux = nullptr;
    // Part 0 of every run draws from the run's seed and its Sobol state (the window's,
    // RunParameters::sobolState, or one of its own, unshifted: sobolShift 0); the others from
    // seeds and shifted Sobol states of their own.
    std::uint32_t seed = 0;
    bool ownSobol = false;
    std::uint64_t sobolShift = 0;
    // A spatial law other than Uniform (spatial_law.h): the emittance a weighted part's
    // fluxes are multiplied by at their points, and an equal-flux part's points (null: the
    // part's points are uniform over its emitter and its fluxes left as they are).
    const Emittance* emittance = nullptr;
    const SpatialPoints* spatialPoints = nullptr;
};

// The part that ray k (from 1) of a run belongs to: after any first k rays, each part has
// within 1 of k × its share (Tijdeman's chairman assignment), so that a program tracing
// only a file's first rays sees every part in its share.
class PartSchedule {
public:
    explicit PartSchedule(std::vector<double> shares);
    std::size_t next();

private:
    std::vector<double> shares_;
    std::vector<std::int64_t> counts_;
    double slack_;
    std::int64_t rays_ = 0;
};

// The seed of part `index` (0: the run's own) of a run of seed `seed`, and its Sobol shift.
std::uint32_t partSeed(std::uint32_t seed, std::size_t index);
std::uint64_t partSobolShift(std::uint32_t seed, std::size_t index);

// Draws, weighs and encodes the run.rayCount rays of a source of several parts into
// `sink`, each ray from the part the PartSchedule gives. Every equal-flux ray carries
// `equalFlux` (with run.equalFlux).
FluxTally writeRays(const RunParameters& run, const std::vector<SourcePart>& parts,
                    double equalFlux, const RaySetFormat& format, RaySink& sink,
                    const std::function<void(int permille)>& progress,
                    const RunEngine& engine = {});

// A slice of a run (RunParameters::firstRay > 0) first replays the draws of the rays before
// its first one, which takes seconds for a far one: after every this many of them (a few
// milliseconds of drawing) while more follow, `progress` hears 0, so that it can stop the
// run on the way by throwing.
inline constexpr std::int64_t kRaysBetweenSkipReports = std::int64_t{1} << 16;

// Draws, weighs and encodes the p.rayCount rays of a run into `sink`. `progress` (may be
// empty) gets (i × 1000) div N at the start of ray i whenever that changes, and 0 while a
// slice skips to its first ray (kRaysBetweenSkipReports). Throws the
// first Failure of the drawing, the sink or the start of the workers; no worker is left
// running afterwards. Returns the tally of the fluxes written.
// An equal-flux run (p.equalFlux) draws its directions from `equalFlux`, the table of
// this run's intensity, or from one it tabulates first when that is null.
FluxTally writeRays(const RunParameters& p, const Distribution& angularY,
                    const Distribution& angularX, const RaySetFormat& format, RaySink& sink,
                    const std::function<void(int permille)>& progress,
                    const RunEngine& engine = {}, const EqualFluxDirections* equalFlux = nullptr);

}  // namespace lumiva
