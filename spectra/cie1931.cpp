/*
 * Samples the CIE 1931 observer table, interpolating linearly between its whole-nanometre rows.
 */
#include "spectra/cie1931.h"

#include <cmath>
#include <iterator>

namespace lumiva {

Cie1931Row observerAt(double nanometres) {
    if (!(nanometres >= kCie1931FirstNm && nanometres <= kCie1931LastNm)) return {0, 0, 0};
    const double offset = nanometres - kCie1931FirstNm;
    const auto below = static_cast<std::size_t>(offset);
    // At exactly 830 nm, offset 470 is the last row and has no neighbour, so it is returned as is.
    if (below + 1 >= std::size(kCie1931)) return kCie1931[below];
    const double t = offset - static_cast<double>(below);
    const Cie1931Row &a = kCie1931[below], &b = kCie1931[below + 1];
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace lumiva
