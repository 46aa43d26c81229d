#pragma once
// The near field: where on the emitter the rays start, binned over the emitter's rectangle,
// shown as flux per area relative to the uniform value, with the fill's uniformity.

#include <vector>

#include "generation/run_parameters.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"

namespace lumiva {

class NearFieldBins {
public:
    // No bins: the emitter has no area.
    NearFieldBins() = default;
    explicit NearFieldBins(const RunParameters& p);

    // About kRaysPerBin rays a bin of the emitter.
    void size(double rays);

    void add(double x, double y, double w) {
        if (sums_.empty()) return;
        const int bin = grid_.binOf(x, y);
        if (bin >= 0) sums_[static_cast<std::size_t>(bin)].add(w);
    }

    // The map and the fill's uniformity.
    void show(CheckResult& r) const;

private:
    Grid grid_;
    bool ellipse_ = false;
    bool oneEmitter_ = true;  // not a source of several components
    double xSize_ = 0, ySize_ = 0;
    std::vector<BinSums> sums_;
};

}  // namespace lumiva
