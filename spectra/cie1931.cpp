#include "spectra/cie1931.h"

#include <cmath>
#include <iterator>

namespace lumiva {

double luminousEfficiency(double nanometres) {
    if (!(nanometres >= kCie1931FirstNm && nanometres <= kCie1931LastNm)) return 0;
    const double offset = nanometres - kCie1931FirstNm;
    const auto below = static_cast<std::size_t>(offset);
    if (below + 1 >= std::size(kCie1931)) return kCie1931[below].y;
    const double t = offset - static_cast<double>(below);
    return kCie1931[below].y + (kCie1931[below + 1].y - kCie1931[below].y) * t;
}

}  // namespace lumiva
