/*
 * Writes and parses the notes that mark a ray set as one slice of a run: one note for a
 * description, and one in option form for a reference, which may end with a hex digest. Parsing
 * finds the note's last opening and accepts it only when everything after it matches the note
 * exactly. It then returns the text before the note together with the parsed slice.
 */
#include "raysets/run_slice.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace lumiva {

namespace {

constexpr std::string_view kDigestBefore = " (run ";
constexpr std::size_t kDigestDigits = 16;

// `text` ends with `before` K `between` R, and with `digested` the digest's part after R
// when it has one: the text before them, K, R and the digest.
std::optional<NotedText> withoutNote(const std::string& text, const std::string& before,
                                     const std::string& between, bool digested) {
    // Using the last occurrence keeps any earlier look-alike inside the returned text.
    const std::size_t start = text.rfind(before);
    if (start == std::string::npos) return std::nullopt;
    const char* p = text.data() + start + before.size();
    const char* end = text.data() + text.size();
    NotedText noted{text.substr(0, start), {}};
    auto [afterFirst, error] = std::from_chars(p, end, noted.slice.firstRay);
    // The separator must follow the first number directly. For example, ", from ray 10 of 40"
    // gives firstRay 10 and runRays 40.
    if (error != std::errc() || std::string_view(afterFirst, end).rfind(between, 0) != 0)
        return std::nullopt;
    p = afterFirst + between.size();
    auto [afterRun, runError] = std::from_chars(p, end, noted.slice.runRays);
    if (runError != std::errc()) return std::nullopt;
    // A note with nothing after the run count is complete, whether or not a digest was allowed.
    if (afterRun == end) return noted;
    const std::string_view rest(afterRun, end);
    // The digest part must be exactly " (run ", 16 hex digits and ")", which makes 23 bytes.
    if (!digested || rest.size() != kDigestBefore.size() + kDigestDigits + 1 ||
        !rest.starts_with(kDigestBefore) || !rest.ends_with(')'))
        return std::nullopt;
    const char* digits = afterRun + kDigestBefore.size();
    auto [afterDigest, digestError] =
        std::from_chars(digits, digits + kDigestDigits, noted.slice.digest, 16);
    // Fewer than 16 hex digits, or a stray character among them, rejects the note.
    if (digestError != std::errc() || afterDigest != digits + kDigestDigits) return std::nullopt;
    return noted;
}

}  // namespace

std::string sliceDescriptionNote(const RunSlice& slice) {
    return ", from ray " + std::to_string(slice.firstRay) + " of " + std::to_string(slice.runRays);
}

std::string sliceReferenceNote(const RunSlice& slice) {
    std::string note = " --first-ray " + std::to_string(slice.firstRay) + " --run-rays " +
                       std::to_string(slice.runRays);
    // A zero digest writes no digest part, so the note ends at the run count.
    if (slice.digest == 0) return note;
    char digits[kDigestDigits + 1];
    // Zero-padding to 16 digits makes the note meet the fixed length that withoutNote requires.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(slice.digest));
    return note + std::string(kDigestBefore) + digits + ")";
}

std::optional<NotedText> withoutDescriptionNote(const std::string& description) {
    return withoutNote(description, ", from ray ", " of ", false);
}

std::optional<NotedText> withoutReferenceNote(const std::string& reference) {
    return withoutNote(reference, " --first-ray ", " --run-rays ", true);
}

}  // namespace lumiva
