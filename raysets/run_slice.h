#pragma once
// A ray set that holds a slice of a run's rays (lumiva-gen --first-ray K --run-rays R) says
// so in its header, for lumiva-convert --join: the binary description ends with ", from ray
// K of R" and its reserved words hold the run's digest; a TM-25 set's data reference ends
// with " --first-ray K --run-rays R (run D)", D the digest in 16 hexadecimal digits.
// The digest sums up the run's whole description (every source option and the files and
// spectrum they name, the seed, the count, the format), so that slices of different
// sources are told apart even where the rest of the header cannot tell them. Joined slices
// that make the whole run lose the note and the digest, and their header is the run's own.

#include <cstdint>
#include <optional>
#include <string>

namespace lumiva {

struct RunSlice {
    std::uint64_t firstRay = 0;
    std::uint64_t runRays = 0;
    // The run's digest; 0 where none is stated (slices written before it was).
    std::uint64_t digest = 0;
    bool operator==(const RunSlice&) const = default;
};

std::string sliceDescriptionNote(const RunSlice& slice);
std::string sliceReferenceNote(const RunSlice& slice);

// A text without its note, and the slice the note names; none when it ends with no note.
// The binary description's note has no digest: the header's reserved words hold it.
struct NotedText {
    std::string text;
    RunSlice slice;
};
std::optional<NotedText> withoutDescriptionNote(const std::string& description);
std::optional<NotedText> withoutReferenceNote(const std::string& reference);

}  // namespace lumiva
