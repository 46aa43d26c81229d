#include "generation/ray_loop.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "generation/emission.h"
#include "generation/equal_flux.h"
#include "generation/flux.h"
#include "generation/ordered_pipeline.h"
#include "generation/progress_report.h"
#include "generation/wavelengths.h"

namespace lumiva {

namespace {

// One drawing thread keeps about this many workers busy (a ray's draws cost a fraction of
// its completion and encoding); more would only hold more blocks in memory.
constexpr unsigned kMostWorkers = 8;

// How many rays ahead a worker asks for the table entries of a ray.
constexpr std::size_t kPrefetchDistance = 8;

// Records go to the format this many at a time: one call for many rays, in a buffer that
// stays in the first-level cache.
constexpr std::size_t kRecordsAtOnce = 64;

// What the drawing thread keeps of a ray: everything the sequences decided.
struct DrawnRay {
    EmissionPoint point;
    DirectionDraw direction;
};

struct RayBlock {
    RayBlock(std::size_t capacity, std::size_t recordBytes, bool carriesOver, bool equalFlux)
        : drawn(capacity), fluxes(capacity), bytes(capacity * recordBytes) {
        if (carriesOver) {
            directions.resize(capacity);
            lookups.resize(capacity);
            inForce.resize(capacity);
        }
        if (equalFlux) fractions.resize(capacity);
    }
    std::size_t rays = 0;
    std::uint64_t firstRay = 0;  // the index of its first ray in the run, from 0
    FluxTally tally;
    std::vector<DrawnRay> drawn;
    std::vector<float> fluxes;  // as a binary record holds them, summed in order
    std::vector<char> bytes;
    std::size_t byteCount = 0;
    // User Defined runs only: the completed directions, what they found in the profiles,
    // and the IY and IX in force for each.
    std::vector<EmissionDirection> directions;
    std::vector<ProfileLookup> lookups;
    std::vector<ProfileCarry> inForce;
    // Equal-flux runs only: what the sequences gave each direction, which the workers
    // turn into the direction (the drawn DirectionDraw is not used).
    std::vector<DirectionFractions> fractions;
};

RayRecord recordOf(const EmissionPoint& point, const EmissionDirection& d, double flux) {
    return {{point.x, point.y, point.z, d.L, d.M, d.N, flux}};
}

// The workers' side of the loop, as the stages of an ordered pipeline. Only a weighted
// User Defined run needs anything from the blocks before (IY and IX): its blocks stop
// between their profile lookups and their weights for the in-order step.
class RayWork {
public:
    RayWork(const FluxWeighting& flux, const GridTrigonometry* grid,
            const EqualFluxDirections* equalFlux, const RayWavelengths* wavelengths,
            const RaySetFormat& format, RaySink& sink)
        : flux_(flux),
          grid_(grid),
          equalFlux_(equalFlux),
          wavelengths_(wavelengths),
          format_(format),
          sink_(sink) {}

    OrderedPipeline<RayBlock>::Stages stages() {
        const auto output = [this](RayBlock& b) {
            sink_.write(b.bytes.data(), b.byteCount);
            total_.notFinite += b.tally.notFinite;
            total_.negative += b.tally.negative;
            total_.zero += b.tally.zero;
            total_.cutSum += b.tally.cutSum;
            total_.uncutSum += b.tally.uncutSum;
            // In ray order, one at a time: the sum must not depend on the blocks.
            for (std::size_t i = 0; i < b.rays; ++i) total_.sum += b.fluxes[i];
        };
        if (equalFlux_) return {[this](RayBlock& b) { encodeEqualFlux(b); }, {}, {}, output};
        if (!flux_.carriesOver()) return {[this](RayBlock& b) { encodeAlone(b); }, {}, {}, output};
        return {[this](RayBlock& b) { lookUp(b); }, [this](RayBlock& b) { carry(b); },
                [this](RayBlock& b) { encodeCarried(b); }, output};
    }

    // What the output step has added up, once the pipeline is finished.
    const FluxTally& total() const { return total_; }

private:
    void encodeAlone(RayBlock& block) const {
        encode(block, [&](std::size_t i) {
            const EmissionDirection d = completeRay(block, i);
            return recordOf(block.drawn[i].point, d, flux_.weightOf(d));
        });
    }

    void encodeEqualFlux(RayBlock& block) const {
        const double flux = equalFlux_->flux();
        encode(block, [&](std::size_t i) {
            return recordOf(block.drawn[i].point, equalFlux_->direction(block.fractions[i]), flux);
        });
    }

    void lookUp(RayBlock& block) const {
        for (std::size_t i = 0; i < block.rays; ++i) {
            block.directions[i] = completeRay(block, i);
            block.lookups[i] = flux_.lookUp(block.directions[i]);
        }
    }

    void carry(RayBlock& block) {
        for (std::size_t i = 0; i < block.rays; ++i) {
            carry_.takeOver(block.lookups[i]);
            block.inForce[i] = carry_;
        }
    }

    void encodeCarried(RayBlock& block) const {
        encode(block, [&](std::size_t i) {
            const EmissionDirection& d = block.directions[i];
            const double flux = flux_.userWeight(block.inForce[i], d.phi);
            block.tally.cutSum += flux;
            block.tally.uncutSum += flux_.userWeight(block.inForce[i].uncut(), d.phi);
            return recordOf(block.drawn[i].point, d, flux);
        });
    }

    template <typename RecordOf>
    void encode(RayBlock& block, RecordOf record) const {
        RayRecord records[kRecordsAtOnce];
        char* out = block.bytes.data();
        block.tally = {};
        for (std::size_t first = 0; first < block.rays; first += kRecordsAtOnce) {
            const std::size_t count = std::min(kRecordsAtOnce, block.rays - first);
            for (std::size_t j = 0; j < count; ++j) {
                records[j] = record(first + j);
                if (wavelengths_)
                    records[j].wavelength = wavelengths_->micrometres(block.firstRay + first + j);
                const double flux = records[j].fields[6];
                block.fluxes[first + j] = static_cast<float>(flux);
                block.tally.notFinite += !std::isfinite(flux);
                block.tally.negative += std::isfinite(flux) && flux < 0;
                block.tally.zero += flux == 0;
            }
            out += format_.encode({records, count}, out);
        }
        block.byteCount = static_cast<std::size_t>(out - block.bytes.data());
    }

    // Ray i's whole direction; asks on the way for the table entries of a ray further on.
    EmissionDirection completeRay(const RayBlock& block, std::size_t i) const {
        if (grid_ && i + kPrefetchDistance < block.rays)
            grid_->prefetch(block.drawn[i + kPrefetchDistance].direction);
        return completeDirection(block.drawn[i].direction, grid_);
    }

    const FluxWeighting& flux_;
    const GridTrigonometry* grid_;
    const EqualFluxDirections* equalFlux_;
    const RayWavelengths* wavelengths_;
    const RaySetFormat& format_;
    RaySink& sink_;
    ProfileCarry carry_;  // touched by the in-order step only
    FluxTally total_;     // touched by the output step only
};

}  // namespace

FluxTally writeRays(const RunParameters& p, const Distribution& angularY,
                    const Distribution& angularX, const RaySetFormat& format, RaySink& sink,
                    const std::function<void(int permille)>& progress, const RunEngine& engine,
                    const EqualFluxDirections* equalFlux) {
    std::optional<EqualFluxDirections> ownTable;
    if (!p.equalFlux) {
        equalFlux = nullptr;
    } else if (!equalFlux) {
        equalFlux = &ownTable.emplace(RelativeIntensity(p, angularY, angularX));
    }
    RandomSource random(p.seed);
    SobolStream sobol(p.sobolStartSeed);
    // Equal-flux directions pass no aperture test, so they need no trigonometry table.
    std::optional<GridTrigonometry> grid;
    if (!p.angularSmoothing && !equalFlux && p.rayCount >= engine.tabulateFrom &&
        exactlyTestedShare(p) >= engine.tabulateShare)
        grid.emplace(p);
    const GridTrigonometry* lookUp = grid ? &*grid : nullptr;
    const PointSampler points(p);
    const DirectionSampler directions(p, lookUp);
    const FluxWeighting flux(p, angularY, angularX);
    std::optional<RayWavelengths> wavelengths;
    if (p.spectrum) wavelengths.emplace(*p.spectrum, p.seed, p.angularSmoothing);
    RayWork work(flux, lookUp, equalFlux, wavelengths ? &*wavelengths : nullptr, format, sink);

    const std::size_t raysPerBlock = std::max<std::size_t>(1, engine.raysPerBlock);
    // The drawing thread does workers' work whenever they fall behind, so one worker for
    // every other processor keeps every processor busy; a worker more would only take
    // processor time from the drawing thread, which alone decides how fast the rays come.
    const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned workers =
        engine.workers ? engine.workers : std::clamp(processors - 1, 1u, kMostWorkers);
    std::vector<RayBlock> blocks;
    for (std::size_t i = 0; i < OrderedPipeline<RayBlock>::blocksFor(workers); ++i)
        blocks.emplace_back(raysPerBlock, format.maxRecordBytes(), flux.carriesOver() && !equalFlux,
                            equalFlux != nullptr);
    std::optional<OrderedPipeline<RayBlock>> pipeline;
    try {
        pipeline.emplace(std::move(blocks), workers, work.stages());
    } catch (const std::system_error& error) {
        throw Failure(std::string("Cannot start a thread to write the ray set: ") + error.what());
    }

    const std::int64_t n = p.rayCount;
    ProgressReport report(n, progress);
    RayBlock* block = &pipeline->take();
    block->rays = 0;
    block->firstRay = 0;
    for (std::int64_t i = 1; i <= n; ++i) {
        report.at(i);
        DrawnRay& ray = block->drawn[block->rays];
        ray.point = points.draw(random, sobol);
        if (equalFlux)
            block->fractions[block->rays] = EqualFluxDirections::draw(p, random, sobol);
        else
            ray.direction = directions.draw(random, sobol);
        if (++block->rays == raysPerBlock && i < n) {
            pipeline->hand(*block);
            block = &pipeline->take();
            block->rays = 0;
            block->firstRay = static_cast<std::uint64_t>(i);
        }
    }
    pipeline->hand(*block);
    pipeline->finish();
    return work.total();
}

}  // namespace lumiva
