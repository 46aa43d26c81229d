#pragma once
// The near field: where on the emitter the rays start, binned over the emitter's rectangle,
// shown as flux per area relative to the uniform value, with the fill's uniformity. Against
// a target whose emitters spread their flux by a spatial law other than Uniform, the near
// field is also tested like the far field: χ² of the flux shares of its bins against the
// shares the law gives them, and the RMS deviation over the peak of flux per area.

#include <optional>
#include <vector>

#include "generation/run_parameters.h"
#include "verification/check_bins.h"
#include "verification/check_result.h"

namespace lumiva {

class Emittance;

// One emitter a near field is judged by: its emittance (which outlives the bins), its share
// of the source's flux and its offset from the source's centre, mm.
struct NearFieldEmitter {
    const Emittance* emittance = nullptr;
    double share = 1;
    double xOffset = 0, yOffset = 0;
};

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

    // The map and the fill's uniformity (a uniform emitter's alone).
    void show(CheckResult& r) const;

    // Judge the near field by these emitters' spatial laws, once the bins are sized.
    void judgeAgainst(std::vector<NearFieldEmitter> emitters) { emitters_ = std::move(emitters); }
    bool judged() const { return !emitters_.empty() && !sums_.empty(); }
    // The test of a judged near field at its share of the false-alarm rate, and the map of
    // the flux per area the target expects (over its mean, as the measured map is); none
    // when fewer than two bins can be judged.
    std::optional<FarFieldTest> compare(CheckResult& r, double falseAlarm) const;

private:
    Grid grid_;
    bool ellipse_ = false;
    bool oneEmitter_ = true;  // not a source of several components
    double xSize_ = 0, ySize_ = 0;
    std::vector<BinSums> sums_;
    std::vector<NearFieldEmitter> emitters_;
};

}  // namespace lumiva
