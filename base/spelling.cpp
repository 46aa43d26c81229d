/*
 * Suggests the known name closest to a mistyped one. A Levenshtein distance is taken between the
 * typed text and each known name in turn, and the first name found with the smallest distance
 * below three is kept. didYouMean wraps that name in the hint that messages append.
 */
#include "base/spelling.h"

#include <algorithm>
#include <vector>

namespace lumiva {

namespace {

// Levenshtein distance, one row at a time.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // row[j] holds the distance from the first i characters of a to the first j of b, so memory
    // grows with b alone.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j-1, which is overwritten before it is
        // needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // These are deletion, insertion and substitution, where a substitution is free when
            // the characters are equal: "colr" against "color" gives 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestName(std::string_view typed, std::span<const std::string> known) {
    std::string best;
    std::size_t bestDistance = 3;  // more edits than two is another word
    for (const std::string& name : known) {
        const std::size_t d = editDistance(typed, name);
        // The strict less-than keeps the first of equally near names. An empty typed text is as
        // far from a name as that name is long, so names of up to two characters still match it.
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

std::string didYouMean(std::string_view typed, std::span<const std::string> known) {
    const std::string nearest = nearestName(typed, known);
    // When no name is near, the result is empty, so a caller can append it unconditionally.
    return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

}  // namespace lumiva
