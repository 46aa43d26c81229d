#pragma once
// The hint after a name that is not known: the known name it is likely a typo of, for the
// options of every tool and the keys of every file read alike.

#include <span>
#include <string>
#include <string_view>

namespace lumiva {

// The known name within two edits (insertions, deletions, substitutions) of `typed`, the
// nearest, the first of equals; empty when none is that near.
std::string nearestName(std::string_view typed, std::span<const std::string> known);

// "; did you mean 'NAME'?" for the nearest known name, empty when none is near.
std::string didYouMean(std::string_view typed, std::span<const std::string> known);

}  // namespace lumiva
