// The flux histogram's bars for fluxes spread evenly over a range: each bar holds the
// rays of its overlap with the range, whatever the fine logarithmic bins behind it.
#include "verification/flux_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace lumiva {
namespace {

struct FlatCase {
    const char* name;
    double low, high;  // the fluxes, evenly spread
};

void PrintTo(const FlatCase& c, std::ostream* out) { *out << c.name; }

const FlatCase kFlatCases[] = {
    {"from0to1", 0, 1},
    {"from0p5to3", 0.5, 3},
    {"tiny", 1e-9, 7e-9},
    {"large", 1e5, 3.3e5},
};

class FlatFluxes : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatFluxes, GiveFlatBars) {
    const FlatCase& c = GetParam();
    constexpr int kRays = 1000000;
    FluxFigures figures;
    for (int i = 0; i < kRays; ++i) figures.add(c.low + (i + 0.5) * (c.high - c.low) / kRays);
    CheckResult r;
    figures.fill(r);
    const FluxHistogram& h = r.fluxHistogram;
    ASSERT_FALSE(h.counts.empty());
    const double width = (h.high - h.low) / static_cast<double>(h.counts.size());
    for (std::size_t bar = 0; bar < h.counts.size(); ++bar) {
        const double barLow = h.low + width * static_cast<double>(bar);
        const double overlap =
            std::max(0.0, std::min(c.high, barLow + width) - std::max(c.low, barLow));
        const double expected = kRays * overlap / (c.high - c.low);
        EXPECT_NEAR(static_cast<double>(h.counts[bar]), expected, 0.005 * expected + 2)
            << "bar " << bar;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, FlatFluxes, ::testing::ValuesIn(kFlatCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumiva
