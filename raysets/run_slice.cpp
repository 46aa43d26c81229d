#include "raysets/run_slice.h"

#include <charconv>

namespace lumiva {

namespace {

// `text` ends with `before` K `between` R: the text before them, and K and R.
std::optional<NotedText> withoutNote(const std::string& text, const std::string& before,
                                     const std::string& between) {
    const std::size_t start = text.rfind(before);
    if (start == std::string::npos) return std::nullopt;
    const char* p = text.data() + start + before.size();
    const char* end = text.data() + text.size();
    NotedText noted{text.substr(0, start), {}};
    auto [afterFirst, error] = std::from_chars(p, end, noted.slice.firstRay);
    if (error != std::errc() || std::string(afterFirst, end).rfind(between, 0) != 0)
        return std::nullopt;
    p = afterFirst + between.size();
    auto [afterRun, runError] = std::from_chars(p, end, noted.slice.runRays);
    if (runError != std::errc() || afterRun != end) return std::nullopt;
    return noted;
}

}  // namespace

std::string sliceDescriptionNote(const RunSlice& slice) {
    return ", from ray " + std::to_string(slice.firstRay) + " of " + std::to_string(slice.runRays);
}

std::string sliceReferenceNote(const RunSlice& slice) {
    return " --first-ray " + std::to_string(slice.firstRay) + " --run-rays " +
           std::to_string(slice.runRays);
}

std::optional<NotedText> withoutDescriptionNote(const std::string& description) {
    return withoutNote(description, ", from ray ", " of ");
}

std::optional<NotedText> withoutReferenceNote(const std::string& reference) {
    return withoutNote(reference, " --first-ray ", " --run-rays ");
}

}  // namespace lumiva
