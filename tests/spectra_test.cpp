// The CIE 1931 observer as the project holds it: V(λ) and the table's known sums.

#include "spectra/cie1931.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumiva {
namespace {

TEST(Cie1931, LuminousEfficiency) {
    const struct {
        double nm;
        double v;
    } cases[] = {
        {555, 1},                                  // the peak, where K_m is defined
        {555.5, (1 + 0.9998567) / 2},              // between two rows: the straight line
        {360, 0.000003917},                        // the table's first row
        {830, kCie1931[830 - kCie1931FirstNm].y},  // its last
        {359.9, 0}, {830.1, 0}, {NAN, 0},          // no light outside the table
    };
    for (const auto& c : cases) EXPECT_NEAR(luminousEfficiency(c.nm), c.v, 1e-12) << c.nm;
    EXPECT_DOUBLE_EQ(lumensOf(2, 555), 2 * 683.002);
}

// The colour-matching functions are normalised so that light of equal energy at every
// wavelength is white, x = y = 1/3: their sums over the table agree within 0.05 %, and
// V(λ) sums to 106.857 nm at 1 nm.
TEST(Cie1931, TheTableIsTheStandardObserver) {
    double x = 0, y = 0, z = 0;
    for (const Cie1931Row& row : kCie1931) {
        x += row.x;
        y += row.y;
        z += row.z;
    }
    EXPECT_NEAR(y, 106.857, 0.001);
    EXPECT_NEAR(x / (x + y + z), 1.0 / 3, 0.0005);
    EXPECT_NEAR(y / (x + y + z), 1.0 / 3, 0.0005);
}

}  // namespace
}  // namespace lumiva
