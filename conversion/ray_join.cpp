#include "conversion/ray_join.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "base/failure.h"
#include "base/number_text.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/ray_set_writing.h"
#include "raysets/run_slice.h"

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

RunOfSet runOf(const RaySetInfo& info) {
    RunOfSet run;
    if (const SliceHeaders* slices = formatEntry(info.format).slices)
        run.header = slices->runOf(info, run.slice);
    else
        run.header = std::to_string(static_cast<int>(info.format)) + " " +
                     std::to_string(info.binary.source.dimensionUnits);
    return run;
}

float floatAt(const char* bytes) {
    float value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A text set's lines, split at the line end the reader takes: a carriage return alone
// where the first line end is one, a line feed otherwise (a carriage return before it is
// no part of the line).
class TextLines {
public:
    explicit TextLines(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_) throw cannotOpenFile(path);
        for (int c; (c = in_.get()) != std::char_traits<char>::eof();) {
            if (c == '\n') {
                lineEnd_ = "\n";
                break;
            }
            if (c == '\r') {
                lineEnd_ = in_.peek() == '\n' ? "\r\n" : "\r";
                break;
            }
        }
        in_.clear();
        in_.seekg(0);
    }

    // The next line without its line end; false at the end of the file.
    bool next(std::string& line) {
        if (!std::getline(in_, line, lineEnd_ == "\r" ? '\r' : '\n')) return false;
        if (lineEnd_ != "\r" && !line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    // How the first line ended: "\r\n", "\n" or "\r" (none when no line has an end).
    const std::string& lineEnd() const { return lineEnd_; }
    bool failed() const { return in_.bad(); }

private:
    std::ifstream in_;
    std::string lineEnd_;
};

bool isBlankLine(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

JoinSummary joinRaySets(const std::vector<std::string>& inputs, const std::string& output,
                        const JoinOptions& options) {
    if (inputs.empty()) throw Failure("no ray sets to join");
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(inputs[i], inputs[j]))
                throw Failure(quotedPath(inputs[i]) + " is the same file as " +
                              quotedPath(inputs[j]) + ": each slice joins once")
                    .namedFile(inputs[i]);
    std::vector<std::unique_ptr<RayReader>> readers;
    std::vector<RunOfSet> runs;
    for (const std::string& input : inputs) {
        readers.push_back(std::make_unique<RayReader>(input));
        runs.push_back(runOf(readers.back()->info()));
    }
    const RaySetInfo& first = readers.front()->info();
    const RaySetFormatEntry& format = formatEntry(first.format);
    const bool text = format.text();
    if (!text && !format.slices)
        throw Failure(quotedPath(inputs[0]) + " is a " + format.title +
                      " ray set, whose header cannot say which run it belongs to: such sets "
                      "do not join")
            .namedFile(inputs[0]);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        const RaySetInfo& info = readers[i]->info();
        const auto refuse = [&](const std::string& why) {
            throw Failure(quotedPath(inputs[i]) + " " + why +
                          ": only slices of one run join, in its order")
                .namedFile(inputs[i]);
        };
        if (info.format != first.format || info.wavelengthPerRay != first.wavelengthPerRay ||
            info.recordBytes != first.recordBytes)
            refuse("is not of the format of " + quotedPath(inputs[0]));
        if (text && !options.unchecked)
            throw Failure(quotedPath(inputs[i]) +
                          " is a text ray set, whose header cannot say which run it belongs "
                          "to, so --join cannot check that the sets are slices of one run in "
                          "its order; --unchecked joins text sets as they are, in the order "
                          "given")
                .namedFile(inputs[i]);
        // Text is read twice, for its count and then for its lines, which a pipe cannot be.
        if (text && !readers[i]->regularFile())
            throw Failure(quotedPath(inputs[i]) +
                          " is not a regular file: a text set is read twice to be joined, "
                          "which a pipe cannot be; save it to a file first")
                .namedFile(inputs[i]);
        // A first slice made without --run-rays is a run of its own, which ends with it.
        if (!text && inputs.size() > 1 && !runs[i].slice)
            refuse("is a whole run, its header notes no slice of one (write every slice of a "
                   "run, the first one too, with --run-rays R)");
        if (runs[i].header != runs[0].header)
            refuse("states another run than " + quotedPath(inputs[0]));
        if (const std::optional<RunSlice>& slice = runs[i].slice) {
            const RunSlice& firstSlice = *runs[0].slice;
            if (slice->runRays != firstSlice.runRays)
                refuse("states a run of " + std::to_string(slice->runRays) + " rays, " +
                       quotedPath(inputs[0]) + " one of " + std::to_string(firstSlice.runRays));
            if (slice->digest != firstSlice.digest)
                refuse("was made from another source than " + quotedPath(inputs[0]) +
                       " (their runs' descriptions differ: a source option, a file it reads, "
                       "the spectrum, the seed or the count)");
            if (slice->firstRay != firstSlice.firstRay + total)
                refuse("holds the run's rays from ray " + std::to_string(slice->firstRay) +
                       ", not from ray " + std::to_string(firstSlice.firstRay + total));
        }
        if (text) {
            // Every ray checked, and counted where the header states no count.
            std::vector<RayRecord> records(kRaysAtOnce);
            while (readers[i]->read(records) > 0) {
            }
            if (readers[i]->lastLineUnterminated() && !options.allowUnterminated)
                throw Failure(
                    "the last line has no line end, so the file may have been cut short inside "
                    "its last number (--allow-unterminated joins it as it is, given a line end)")
                    .inFile(inputs[i])
                    .atLine(readers[i]->lineOfRay(readers[i]->raysRead()));
            total += readers[i]->raysRead();
        } else {
            total += *info.statedCount;
        }
    }
    // The whole run once joined: its header has no note, as the run's own file.
    std::optional<RunSlice> slice = runs[0].slice;
    if (slice && slice->firstRay == 0 && total == slice->runRays) slice.reset();

    JoinSummary summary;
    summary.format = first.format;
    summary.rays = total;
    RaySetFile file(output, 1 << 16, {options.syncToDisk});
    writeRaySet(file, [&](RaySetWriting& writing) {
        if (text) {
            // Each line copied as it stands, ended as the first set's lines end, whatever
            // ended it in its own set; the first set's header with the count of all.
            std::string lineEnd;
            std::string line;
            for (std::size_t i = 0; i < readers.size(); ++i) {
                TextLines lines(inputs[i]);
                if (lineEnd.empty()) lineEnd = lines.lineEnd().empty() ? "\r\n" : lines.lineEnd();
                const std::uint64_t headerLines = readers[i]->info().headerLines;
                std::string header;
                const auto writeHeader = [&] {
                    if (first.statedCount) {
                        const std::string stated = std::to_string(*first.statedCount) + " ";
                        const std::size_t at = header.rfind(stated);
                        if (at != std::string::npos)
                            header.replace(at, stated.size(), std::to_string(total) + " ");
                    }
                    writing.header(header);
                };
                std::uint64_t n = 0, rays = 0;
                for (; lines.next(line); ++n) {
                    if (n < headerLines) {
                        if (i == 0) header += line + lineEnd;
                        continue;
                    }
                    if (n == headerLines && i == 0) writeHeader();
                    if (!isBlankLine(line)) ++rays;
                    file.write(line);
                    file.write(lineEnd);
                }
                if (lines.failed()) throw cannotOpenFile(inputs[i]).because("read error");
                if (i == 0 && n <= headerLines) writeHeader();
                // What was checked is what is copied: a set that changed since fails.
                if (rays != readers[i]->raysRead())
                    throw Failure("the file changed while it was read: " +
                                  counted(readers[i]->raysRead(), "ray") + " when counted, " +
                                  std::to_string(rays) + " now")
                        .inFile(inputs[i]);
            }
        } else {
            // The fluxes in float32 as stored, added in double in ray order over all sets.
            const std::array<int, 2> at = format.slices->fluxOffsets(first);
            std::array<double, 2> sums = {0, 0};
            const RunSlice* noted = slice ? &*slice : nullptr;
            // The sums are stated at the end, where the file can go back to the header.
            writing.header(format.slices->joined(first, total, nullptr, noted));
            for (auto& reader : readers) {
                for (std::size_t n; (n = reader->readStored(kRaysAtOnce)) > 0;) {
                    const char* records = reader->lastRecords();
                    const std::size_t size = reader->info().recordBytes;
                    for (std::size_t r = 0; r < n; ++r)
                        for (int k = 0; k < 2; ++k)
                            if (at[k] >= 0) sums[k] += floatAt(records + r * size + at[k]);
                    file.write(records, n * size);
                }
            }
            file.writeAt(0, format.slices->joined(first, total, &sums, noted));
        }
        writing.commit();
        summary.bytes = file.bytesWritten();
    });
    return summary;
}

}  // namespace lumiva
