#pragma once
// A run's progress in thousandths: (i × 1000) div N at the start of ray i, reported only
// when it changes, without a division for every ray.

#include <cstdint>
#include <functional>
#include <limits>

namespace lumiva {

class ProgressReport {
public:
    // `report` may be empty; it must outlive this object.
    ProgressReport(std::int64_t n, const std::function<void(int permille)>& report)
        : n_(n), report_(report), next_(report ? 1 : std::numeric_limits<std::int64_t>::max()) {}

    // At the start of ray i (1 ... N).
    void at(std::int64_t i) {
        if (i < next_) return;
        const std::int64_t permille = (i * 1000) / n_;
        report_(static_cast<int>(permille));
        next_ = ((permille + 1) * n_ + 999) / 1000;  // the first ray of the next thousandth
    }

private:
    std::int64_t n_;
    const std::function<void(int)>& report_;
    std::int64_t next_;
};

}  // namespace lumiva
