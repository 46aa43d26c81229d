#include "generation/ray_loop.h"

#include <algorithm>
#include <limits>
#include <memory>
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
#include "generation/spatial_law.h"
#include "generation/wavelengths.h"
#include "spectra/cie1931.h"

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
    std::int32_t sobolSeed = -1;  // of the ray's last Sobol point, for its wavelength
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
    void holdLumens() { lumens.resize(drawn.size()); }
    void holdParts() {
        parts.resize(drawn.size());
        partRays.resize(drawn.size());
    }
    std::uint32_t partOf(std::size_t i) const { return parts.empty() ? 0 : parts[i]; }
    std::uint64_t partRay(std::size_t i) const {
        return parts.empty() ? firstRay + i : partRays[i];
    }
    std::size_t rays = 0;
    std::uint64_t firstRay = 0;  // the index of its first ray in the run, from 0
    FluxTally tally;
    std::vector<DrawnRay> drawn;
    // A source of several parts only: each ray's part and its index among that part's rays.
    std::vector<std::uint32_t> parts;
    std::vector<std::uint64_t> partRays;
    std::vector<float> fluxes;  // as a binary record holds them, summed in order
    std::vector<float> lumens;  // the same of the lumens, for a format that takes them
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


// What the workers need of one part of the source.
struct PartWork {
    const FluxWeighting* flux = nullptr;
    const GridTrigonometry* grid = nullptr;
    const EqualFluxDirections* equalFlux = nullptr;
    const RayWavelengths* wavelengths = nullptr;
    double xOffset = 0, yOffset = 0, fluxScale = 1;
    const Emittance* emittance = nullptr;  // a weighted part's spatial law, not Uniform
};

// The workers' side of the loop, as the stages of an ordered pipeline. Only a weighted
// User Defined run needs anything from the blocks before (IY and IX): its blocks stop
// between their profile lookups and their weights for the in-order step.
class RayWork {
public:
    RayWork(std::vector<PartWork> parts, bool equalFlux, double equalFluxValue,
            const RaySetFormat& format, RaySink& sink)
        : parts_(std::move(parts)),
          equalFlux_(equalFlux),
          equalFluxValue_(equalFluxValue),
          format_(format),
          sink_(sink),
          lumens_(format.takesLumens()),
          carry_(parts_.size()) {
        for (const PartWork& part : parts_) carries_ = carries_ || part.flux->carriesOver();
    }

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
            if (lumens_)
                for (std::size_t i = 0; i < b.rays; ++i) total_.luminousSum += b.lumens[i];
        };
        if (equalFlux_) return {[this](RayBlock& b) { encodeEqualFlux(b); }, {}, {}, output};
        if (!carries_) return {[this](RayBlock& b) { encodeAlone(b); }, {}, {}, output};
        return {[this](RayBlock& b) { lookUp(b); }, [this](RayBlock& b) { carry(b); },
                [this](RayBlock& b) { encodeCarried(b); }, output};
    }

    bool carriesOver() const { return carries_ && !equalFlux_; }

    // A ray before the first one produced, in a run that carries profile values: what it
    // found in the profiles is in force for the rays after it. Only before the pipeline runs.
    void skip(std::size_t part, const DirectionDraw& draw) {
        const PartWork& work = parts_[part];
        carry_[part].takeOver(work.flux->lookUp(completeDirection(draw, work.grid)));
    }

    // What the output step has added up, once the pipeline is finished.
    const FluxTally& total() const { return total_; }

private:
    RayRecord recordOf(const RayBlock& block, std::size_t i, const EmissionDirection& d,
                       double flux) const {
        const PartWork& part = parts_[block.partOf(i)];
        if (part.emittance)
            flux *= part.emittance->onEmitter(block.drawn[i].point.x, block.drawn[i].point.y);
        return {{shifted(block.drawn[i].point.x, part.xOffset),
                 shifted(block.drawn[i].point.y, part.yOffset), block.drawn[i].point.z, d.L, d.M,
                 d.N, part.fluxScale == 1 ? flux : flux * part.fluxScale}};
    }

    // A coordinate moved by a part's offset; without one, as drawn (−0 stays −0).
    static double shifted(double value, double offset) {
        return offset == 0 ? value : value + offset;
    }

    void encodeAlone(RayBlock& block) const {
        encode(block, [&](std::size_t i) {
            const EmissionDirection d = completeRay(block, i);
            return recordOf(block, i, d, parts_[block.partOf(i)].flux->weightOf(d));
        });
    }

    void encodeEqualFlux(RayBlock& block) const {
        encode(block, [&](std::size_t i) {
            const PartWork& part = parts_[block.partOf(i)];
            const EmissionPoint& point = block.drawn[i].point;
            const EmissionDirection d = part.equalFlux->direction(block.fractions[i]);
            return RayRecord{{shifted(point.x, part.xOffset), shifted(point.y, part.yOffset),
                              point.z, d.L, d.M, d.N, equalFluxValue_}};
        });
    }

    void lookUp(RayBlock& block) const {
        for (std::size_t i = 0; i < block.rays; ++i) {
            block.directions[i] = completeRay(block, i);
            parts_[block.partOf(i)].flux->lookUp(block.directions[i], block.lookups[i]);
        }
    }

    void carry(RayBlock& block) {
        if (block.parts.empty()) {
            // One part: the values in force stay in registers from ray to ray.
            ProfileCarry inForce = carry_[0];
            for (std::size_t i = 0; i < block.rays; ++i) {
                inForce.takeOver(block.lookups[i]);
                block.inForce[i] = inForce;
            }
            carry_[0] = inForce;
            return;
        }
        for (std::size_t i = 0; i < block.rays; ++i) {
            ProfileCarry& carry = carry_[block.partOf(i)];
            carry.takeOver(block.lookups[i]);
            block.inForce[i] = carry;
        }
    }

    void encodeCarried(RayBlock& block) const {
        encode(block, [&](std::size_t i) {
            const PartWork& part = parts_[block.partOf(i)];
            const FluxWeighting& weighting = *part.flux;
            const EmissionDirection& d = block.directions[i];
            if (!weighting.carriesOver()) return recordOf(block, i, d, weighting.weightOf(d));
            double blend = 0;
            if (weighting.blendsProfiles()) blend = blendOf(block, i, d);
            const FluxWeighting::CutAndUncut flux = weighting.userWeights(block.inForce[i], blend);
            block.tally.cutSum += flux.cut;
            block.tally.uncutSum += flux.uncut;
            return recordOf(block, i, d, flux.cut);
        });
    }

    // Ray i's ellipticalBlend: looked up for a draw on the grid of a run that tabulates it,
    // asking on the way for the entry of a ray further on.
    double blendOf(const RayBlock& block, std::size_t i, const EmissionDirection& d) const {
        if (i + kPrefetchDistance < block.rays) {
            const GridTrigonometry* ahead = parts_[block.partOf(i + kPrefetchDistance)].grid;
            const std::int32_t index = block.drawn[i + kPrefetchDistance].direction.phiIndex;
            if (ahead && ahead->holdsBlends() && index >= 0) ahead->prefetchBlend(index);
        }
        const GridTrigonometry* grid = parts_[block.partOf(i)].grid;
        const std::int32_t index = block.drawn[i].direction.phiIndex;
        if (grid && grid->holdsBlends() && index >= 0) return grid->blend(index);
        return ellipticalBlend(d.phi);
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
                const RayWavelengths* wavelengths = parts_[block.partOf(first + j)].wavelengths;
                if (wavelengths)
                    records[j].wavelength = wavelengths->micrometres(
                        block.partRay(first + j), block.drawn[first + j].sobolSeed);
                const double flux = records[j].fields[6];
                block.fluxes[first + j] = static_cast<float>(flux);
                if (lumens_) {
                    // Once, here: the column and its sum hold the same float.
                    records[j].lumens = lumensOf(flux, records[j].wavelength * 1000);
                    block.lumens[first + j] = static_cast<float>(records[j].lumens);
                }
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
        const GridTrigonometry* grid = parts_[block.partOf(i)].grid;
        if (i + kPrefetchDistance < block.rays) {
            const GridTrigonometry* ahead = parts_[block.partOf(i + kPrefetchDistance)].grid;
            if (ahead) ahead->prefetch(block.drawn[i + kPrefetchDistance].direction);
        }
        return completeDirection(block.drawn[i].direction, grid);
    }

    std::vector<PartWork> parts_;
    bool equalFlux_;
    double equalFluxValue_;
    const RaySetFormat& format_;
    RaySink& sink_;
    bool lumens_;
    bool carries_ = false;
    std::vector<ProfileCarry> carry_;  // per part, touched by the in-order step only
    FluxTally total_;                  // touched by the output step only
};

// What the drawing thread needs of one part of the source, and what it owns.
struct PartDrawing {
    PartDrawing(const RunParameters& run, const SourcePart& part, const RunEngine& engine)
        : p(*part.p),
          points(p, run.equalFlux ? part.spatialPoints : nullptr),
          flux(p, *part.angularY, *part.angularX),
          random(part.seed),
          sobol(part.ownSobol || !run.sobolState ? SobolStream(p.sobolStartSeed, part.sobolShift)
                                                 : SobolStream(p.sobolStartSeed, *run.sobolState)) {
        equalFlux = part.equalFlux;
        if (run.equalFlux && !equalFlux)
            equalFlux = &ownTable.emplace(RelativeIntensity(p, *part.angularY, *part.angularX));
        if (!run.equalFlux) equalFlux = nullptr;
        // Equal-flux directions pass no aperture test, so they need no trigonometry table.
        const double rays = static_cast<double>(run.rayCount) * part.share;
        if (!p.angularSmoothing && !equalFlux && !p.continuousDraws &&
            rays >= static_cast<double>(engine.tabulateFrom) &&
            exactlyTestedShare(p) >= engine.tabulateShare)
            grid.emplace(p);
        directions.emplace(p, grid ? &*grid : nullptr);
        if (p.spectrum)
            wavelengths.emplace(*p.spectrum, part.seed, p.angularSmoothing || p.spatialSmoothing);
    }

    PartWork work(const SourcePart& part) const {
        return {&flux,          grid ? &*grid : nullptr,
                equalFlux,      wavelengths ? &*wavelengths : nullptr,
                part.xOffset,   part.yOffset,
                part.fluxScale, equalFlux ? nullptr : part.emittance};
    }

    const RunParameters& p;
    std::optional<EqualFluxDirections> ownTable;
    const EqualFluxDirections* equalFlux = nullptr;
    std::optional<GridTrigonometry> grid;
    PointSampler points;
    std::optional<DirectionSampler> directions;
    FluxWeighting flux;
    std::optional<RayWavelengths> wavelengths;
    // What the drawing thread writes at every ray, from a cache line of its own on: the
    // workers read the members above at every ray, and a line that both sides touch would
    // move between the processors each time.
    alignas(64) RandomSource random;
    SobolStream sobol;
    std::uint64_t drawn = 0;
};

}  // namespace

PartSchedule::PartSchedule(std::vector<double> shares)
    : shares_(std::move(shares)),
      counts_(shares_.size(), 0),
      slack_(shares_.size() > 1 ? 1.0 / (2.0 * static_cast<double>(shares_.size() - 1)) : 0) {}

std::size_t PartSchedule::next() {
    // Tijdeman's rule: among the parts whose next ray is due (k × share has passed their
    // count by the slack σ = 1/(2n − 2)), the one whose deadline (count + 1 − σ) / share
    // comes first. It keeps |count − k × share| ≤ 1 − σ.
    const double k = static_cast<double>(++rays_);
    std::size_t best = shares_.size();
    double earliest = std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < 2 && best == shares_.size(); ++pass)
        for (std::size_t c = 0; c < shares_.size(); ++c) {
            if (!(shares_[c] > 0)) continue;
            const double count = static_cast<double>(counts_[c]);
            // The second pass, which rounding alone could need, takes every part.
            if (pass == 0 && k * shares_[c] - count < slack_ - 1e-9) continue;
            const double due = (count + 1 - slack_) / shares_[c];
            if (due < earliest) {
                earliest = due;
                best = c;
            }
        }
    if (best == shares_.size()) best = 0;
    ++counts_[best];
    return best;
}

namespace {

std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

std::uint32_t partSeed(std::uint32_t seed, std::size_t index) {
    if (index == 0) return seed;
    return static_cast<std::uint32_t>(splitMix((std::uint64_t{seed} << 20) ^ index) >> 32);
}

std::uint64_t partSobolShift(std::uint32_t seed, std::size_t index) {
    if (index == 0) return 0;
    return splitMix(splitMix((std::uint64_t{seed} << 20) ^ index));
}

FluxTally writeRays(const RunParameters& run, const std::vector<SourcePart>& parts,
                    double equalFlux, const RaySetFormat& format, RaySink& sink,
                    const std::function<void(int permille)>& progress, const RunEngine& engine) {
    std::vector<std::unique_ptr<PartDrawing>> drawing;
    std::vector<PartWork> work;
    std::vector<double> shares;
    for (const SourcePart& part : parts) {
        drawing.push_back(std::make_unique<PartDrawing>(run, part, engine));
        work.push_back(drawing.back()->work(part));
        shares.push_back(part.share);
    }
    const bool several = parts.size() > 1;
    RayWork rayWork(std::move(work), run.equalFlux, equalFlux, format, sink);

    const std::size_t raysPerBlock = std::max<std::size_t>(1, engine.raysPerBlock);
    // The drawing thread does workers' work whenever they fall behind, so one worker for
    // every other processor keeps every processor busy; a worker more would only take
    // processor time from the drawing thread, which alone decides how fast the rays come.
    const unsigned processors = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned workers =
        engine.workers ? engine.workers : std::clamp(processors - 1, 1u, kMostWorkers);
    std::vector<RayBlock> blocks;
    for (std::size_t i = 0; i < OrderedPipeline<RayBlock>::blocksFor(workers); ++i) {
        blocks.emplace_back(raysPerBlock, format.maxRecordBytes(), rayWork.carriesOver(),
                            run.equalFlux);
        if (several) blocks.back().holdParts();
        if (format.takesLumens()) blocks.back().holdLumens();
    }
    std::optional<OrderedPipeline<RayBlock>> pipeline;
    try {
        pipeline.emplace(std::move(blocks), workers, rayWork.stages());
    } catch (const std::system_error& error) {
        throw Failure(std::string("Cannot start a thread to write the ray set: ") + error.what());
    }

    PartSchedule schedule(shares);
    // Ray i of the run (from 1): its part, and its emission point and direction draws.
    const auto draw = [&](DrawnRay& ray, DirectionFractions* fractions) -> std::size_t {
        const std::size_t c = several ? schedule.next() : 0;
        PartDrawing& part = *drawing[c];
        part.points.draw(part.random, part.sobol, ray.point);
        if (part.equalFlux) {
            const DirectionFractions drawn = EqualFluxDirections::draw(part.p, part.random, part.sobol);
            if (fractions) *fractions = drawn;
        } else {
            part.directions->draw(part.random, part.sobol, ray.direction);
        }
        ray.sobolSeed = part.sobol.seed() - 1;
        return c;
    };
    // The rays before the first one produced: their draws only, for the sequences to reach
    // it; a User Defined run also carries their profile values, as it would have. A far
    // first ray takes seconds to reach: `progress` hears 0 on the way (ray_loop.h).
    const std::int64_t skipped = run.firstRay;
    for (std::int64_t done = 0; done < skipped;) {
        const std::int64_t stretch = std::min(skipped - done, kRaysBetweenSkipReports);
        for (std::int64_t i = 0; i < stretch; ++i) {
            DrawnRay ray;
            const std::size_t c = draw(ray, nullptr);
            ++drawing[c]->drawn;
            if (rayWork.carriesOver()) rayWork.skip(c, ray.direction);
        }
        done += stretch;
        if (progress && done < skipped) progress(0);
    }
    const std::int64_t n = raysWritten(run);
    ProgressReport report(n, progress);
    RayBlock* block = &pipeline->take();
    block->rays = 0;
    block->firstRay = static_cast<std::uint64_t>(skipped);
    for (std::int64_t i = 1; i <= n; ++i) {
        report.at(i);
        const std::size_t c = draw(block->drawn[block->rays],
                                   run.equalFlux ? &block->fractions[block->rays] : nullptr);
        const std::uint64_t partRay = drawing[c]->drawn++;
        if (several) {
            block->parts[block->rays] = static_cast<std::uint32_t>(c);
            block->partRays[block->rays] = partRay;
        }
        if (++block->rays == raysPerBlock && i < n) {
            pipeline->hand(*block);
            block = &pipeline->take();
            block->rays = 0;
            block->firstRay = static_cast<std::uint64_t>(skipped + i);
        }
    }
    pipeline->hand(*block);
    pipeline->finish();
    return rayWork.total();
}

FluxTally writeRays(const RunParameters& p, const Distribution& angularY,
                    const Distribution& angularX, const RaySetFormat& format, RaySink& sink,
                    const std::function<void(int permille)>& progress, const RunEngine& engine,
                    const EqualFluxDirections* equalFlux) {
    std::optional<EqualFluxDirections> ownTable;
    if (p.equalFlux && !equalFlux)
        equalFlux = &ownTable.emplace(RelativeIntensity(p, angularY, angularX));
    SourcePart part;
    part.p = &p;
    part.angularY = &angularY;
    part.angularX = &angularX;
    part.equalFlux = p.equalFlux ? equalFlux : nullptr;
    part.seed = p.seed;
    return writeRays(p, {part}, p.equalFlux ? equalFlux->flux() : 0, format, sink, progress,
                     engine);
}

}  // namespace lumiva
