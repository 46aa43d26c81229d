#include "conversion/ray_join.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "conversion/ray_conversion.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/run_slice.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"

namespace lumiva {

namespace {

constexpr std::size_t kRaysAtOnce = 1 << 14;

// What a header says of its run, with what differs between the slices of one run (the
// count, the sums, the slice's note, a TM-25 set's date and the count in its data
// reference) left out.
struct RunOfSet {
    std::string header;  // the header's bytes with those fields emptied
    std::optional<RunSlice> slice;
};

// " --rays M" in a data reference, which a slice states of itself: the run's R instead.
std::string withRayCount(std::string reference, std::uint64_t rays) {
    const std::size_t at = reference.rfind(" --rays ");
    if (at == std::string::npos) return reference;
    const std::size_t digits = at + 8;
    std::size_t end = digits;
    while (end < reference.size() && reference[end] >= '0' && reference[end] <= '9') ++end;
    return reference.replace(digits, end - digits, std::to_string(rays));
}

RunOfSet runOf(const RaySetInfo& info) {
    RunOfSet run;
    if (info.kind == RaySetKind::Binary) {
        BinaryHeader h = info.binary;
        if (const auto noted = withoutDescriptionNote(h.source.description)) {
            h.source.description = noted->text;
            run.slice = noted->slice;
        }
        h.rayCount = 0;
        h.sourceFlux = h.raySetFlux = 0;
        run.header = encodeBinaryHeader(h);
    } else if (info.kind == RaySetKind::Tm25) {
        Tm25Header h = *info.tm25;
        std::string& reference = h.texts[kTm25DataReference];
        if (const auto noted = withoutReferenceNote(reference)) {
            reference = noted->text;
            run.slice = noted->slice;
        }
        reference = withRayCount(reference, 0);
        h.date.clear();  // slices are made at different times
        h.rayCount = 0;
        h.radiantFlux = h.luminousFlux = 0;
        run.header = encodeTm25Header(h);
    } else {
        run.header = std::to_string(static_cast<int>(info.kind)) + " " +
                     std::to_string(info.binary.source.dimensionUnits);
    }
    return run;
}

float floatAt(const char* bytes) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The bytes of a text set before its first ray and from it on.
std::pair<std::string, std::string> textOf(const std::string& path, std::uint64_t headerLines) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw cannotOpenFile(path);
    std::size_t at = 0;
    for (std::uint64_t line = 0; line < headerLines && at != std::string::npos; ++line) {
        at = all.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) at = all.size();
    return {all.substr(0, at), all.substr(at)};
}

}  // namespace

JoinSummary joinRaySets(const std::vector<std::string>& inputs, const std::string& output,
                        bool syncToDisk) {
    if (inputs.empty()) throw Failure("no ray sets to join");
    std::vector<std::unique_ptr<RayReader>> readers;
    std::vector<RunOfSet> runs;
    for (const std::string& input : inputs) {
        readers.push_back(std::make_unique<RayReader>(input));
        runs.push_back(runOf(readers.back()->info()));
    }
    const RaySetInfo& first = readers.front()->info();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const RaySetInfo& info = readers[i]->info();
        const auto refuse = [&](const std::string& why) {
            throw Failure(quotedPath(inputs[i]) + " " + why +
                          ": only slices of one run join, in its order")
                .namedFile(inputs[i]);
        };
        if (info.kind != first.kind || info.wavelengthPerRay != first.wavelengthPerRay ||
            info.recordBytes != first.recordBytes)
            refuse("is not of the format of " + quotedPath(inputs[0]));
        if (runs[i].header != runs[0].header || runs[i].slice.has_value() != runs[0].slice.has_value())
            refuse("states another run than " + quotedPath(inputs[0]));
        if (runs[i].slice &&
            (runs[i].slice->runRays != runs[0].slice->runRays ||
             runs[i].slice->firstRay != runs[0].slice->firstRay + total))
            refuse("holds the run's rays from ray " + std::to_string(runs[i].slice->firstRay) +
                   ", not from ray " + std::to_string(runs[0].slice->firstRay + total));
        if (!info.statedCount) {
            // Text without a count: read through for the count and every ray's check.
            RayReader count(inputs[i]);
            std::vector<RayRecord> records(kRaysAtOnce);
            while (count.read(records) > 0) {
            }
            total += count.raysRead();
        } else {
            total += *info.statedCount;
        }
    }
    // The whole run once joined: its header has no note, as the run's own file.
    std::optional<RunSlice> slice = runs[0].slice;
    if (slice && slice->firstRay == 0 && total == slice->runRays) slice.reset();

    JoinSummary summary;
    summary.format = formatOf(first.kind);
    summary.rays = total;
    RaySetFile file(output, 1 << 16, {syncToDisk});
    try {
        if (first.kind == RaySetKind::ZemaxText || first.kind == RaySetKind::OtherText) {
            for (std::size_t i = 0; i < readers.size(); ++i) {
                {
                    // Every ray checked before its line is copied as it stands.
                    std::vector<RayRecord> records(kRaysAtOnce);
                    while (readers[i]->read(records) > 0) {
                    }
                }
                auto [header, rays] = textOf(inputs[i], readers[i]->info().headerLines);
                if (i == 0) {
                    if (first.statedCount) {
                        const std::string stated = std::to_string(*first.statedCount) + " ";
                        const std::size_t at = header.rfind(stated);
                        if (at != std::string::npos)
                            header.replace(at, stated.size(), std::to_string(total) + " ");
                    }
                    file.write(header);
                }
                file.write(rays);
            }
        } else {
            // The fluxes in float32 as stored, added in double in ray order over all sets.
            double radiant = 0, luminous = 0;
            int radiantAt = -1, luminousAt = -1;
            if (first.kind == RaySetKind::Binary) {
                (first.binary.source.fluxType == kLumens ? luminousAt : radiantAt) = 24;
            } else {
                const int radiantColumn = first.tm25->columnOf(kTm25Radiant);
                const int luminousColumn = first.tm25->columnOf(kTm25Luminous);
                radiantAt = radiantColumn < 0 ? -1 : 4 * radiantColumn;
                luminousAt = luminousColumn < 0 ? -1 : 4 * luminousColumn;
            }
            std::string header;
            if (first.kind == RaySetKind::Binary) {
                header.assign(208, '\0');  // stated at the end, with the sums
            } else {
                header = encodeTm25Header(*first.tm25);
            }
            file.write(header);
            for (auto& reader : readers) {
                for (std::size_t n; (n = reader->readStored(kRaysAtOnce)) > 0;) {
                    const char* records = reader->lastRecords();
                    const std::size_t size = reader->info().recordBytes;
                    for (std::size_t r = 0; r < n; ++r) {
                        if (radiantAt >= 0) radiant += floatAt(records + r * size + radiantAt);
                        if (luminousAt >= 0) luminous += floatAt(records + r * size + luminousAt);
                    }
                    file.write(records, n * size);
                }
            }
            if (first.kind == RaySetKind::Binary) {
                BinaryHeader h = first.binary;
                h.rayCount = static_cast<std::uint32_t>(total);
                h.sourceFlux = h.raySetFlux =
                    static_cast<float>(first.binary.source.fluxType == kLumens ? luminous : radiant);
                if (runs[0].slice) {
                    h.source.description = withoutDescriptionNote(h.source.description)->text;
                    if (slice) h.source.description += sliceDescriptionNote(*slice);
                }
                header = encodeBinaryHeader(h);
            } else {
                Tm25Header h = *first.tm25;
                h.rayCount = total;
                if (radiantAt >= 0) h.radiantFlux = static_cast<float>(radiant);
                if (luminousAt >= 0) h.luminousFlux = static_cast<float>(luminous);
                std::string& reference = h.texts[kTm25DataReference];
                if (runs[0].slice) {
                    reference = withRayCount(withoutReferenceNote(reference)->text,
                                             slice ? total : runs[0].slice->runRays);
                    if (slice) reference += sliceReferenceNote(*slice);
                }
                header = encodeTm25Header(h);
            }
            file.writeAt(0, header);
        }
        file.commit();
        summary.bytes = file.bytesWritten();
    } catch (const Failure& failure) {
        file.discard();
        const std::string outcome = "; " + quotedPath(output) + " was left unchanged";
        throw failure.followedBy(outcome, outcome);
    }
    return summary;
}

}  // namespace lumiva
