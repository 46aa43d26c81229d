#pragma once
// A ray set that holds a slice of a run's rays (lumiva-gen --first-ray K --run-rays R) says
// so in its header, for lumiva-convert --join: the binary description ends with ", from ray
// K of R" and a TM-25 set's data reference with " --first-ray K --run-rays R". Joined
// slices that make the whole run lose the note, and their header is the run's own.

#include <cstdint>
#include <optional>
#include <string>

namespace lumiva {

struct RunSlice {
    std::uint64_t firstRay = 0;
    std::uint64_t runRays = 0;
    bool operator==(const RunSlice&) const = default;
};

std::string sliceDescriptionNote(const RunSlice& slice);
std::string sliceReferenceNote(const RunSlice& slice);

// A text without its note, and the slice the note names; none when it ends with no note.
struct NotedText {
    std::string text;
    RunSlice slice;
};
std::optional<NotedText> withoutDescriptionNote(const std::string& description);
std::optional<NotedText> withoutReferenceNote(const std::string& reference);

}  // namespace lumiva
