// The intensity table measured from rays and the photometric files written from it: solid
// angles by hand, a Lambertian source against its formula, and the files read back by the
// photometric reader as the profiles they were written from.

#include "distributions/intensity_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "distributions/photometric.h"

namespace lumiva {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "a line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(IntensityTable, StepsDivideNinety) {
    const struct {
        double step;
        bool valid;
    } cases[] = {{0.5, true}, {1, true}, {2.5, true}, {7.5, true}, {45, true},  {0.25, false},
                 {4, false},  {50, false}, {90, false}, {0, false}, {NAN, false}};
    for (const auto& c : cases) EXPECT_EQ(isPhotometricStep(c.step), c.valid) << c.step;
}

// Single rays into cells whose solid angles are worked out by hand.
TEST(IntensityGrid, AFluxOverItsCellsSolidAngle) {
    IntensityGrid grid(10);
    grid.add(0, 0, 1, 2);  // the axis: the cap of 5 degrees, every plane's
    const double g = 40 * kDegree, c = 90 * kDegree;
    grid.add(std::sin(g) * std::cos(c), std::sin(g) * std::sin(c), std::cos(g), 3);  // C90, 40°
    grid.add(-std::sin(g), 0, std::cos(g) * -1, 5);  // C180, 140°
    const IntensityTable t = grid.table(10, true);
    ASSERT_EQ(t.planes.size(), 36u);
    ASSERT_EQ(t.verticals.size(), 19u);
    const double cap = 2 * kPi * (1 - std::cos(5 * kDegree));
    const double zone40 = (std::cos(35 * kDegree) - std::cos(45 * kDegree)) * 2 * kPi / 36;
    for (std::size_t p = 0; p < 36; ++p) EXPECT_DOUBLE_EQ(t.intensity[p][0], 2 / cap) << p;
    EXPECT_DOUBLE_EQ(t.intensity[9][4], 3 / zone40);
    EXPECT_NEAR(t.intensity[18][14], 5 / zone40, 1e-12 * 5 / zone40);  // 140°: as large
    EXPECT_EQ(t.intensity[0][4], 0);                     // zeros where no ray goes
    // Every cell's intensity times its solid angle gives back the flux.
    double flux = t.intensity[0][0] * cap;
    for (std::size_t v = 1; v + 1 < 19; ++v) {
        const double gv = static_cast<double>(v) * 10 * kDegree;
        const double zone = (std::cos(gv - 5 * kDegree) - std::cos(gv + 5 * kDegree)) * 2 * kPi / 36;
        for (std::size_t p = 0; p < 36; ++p) flux += t.intensity[p][v] * zone;
    }
    EXPECT_NEAR(flux, 10, 1e-12);
}

// A Lambertian source of flux F has I = F cos(γ) / π: drawn ray by ray, the intensity
// averaged over the planes follows it within its counting noise.
TEST(IntensityGrid, ALambertianSourceFollowsItsFormula) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    constexpr int kRays = 1000000;
    constexpr double kFlux = 500;
    IntensityGrid grid(5);
    for (int i = 0; i < kRays; ++i) {
        const double n = std::sqrt(unit(random)), phi = 2 * kPi * unit(random);
        const double s = std::sqrt(1 - n * n);
        grid.add(s * std::cos(phi), s * std::sin(phi), n, kFlux / kRays);
    }
    const IntensityTable t = grid.table(kFlux, true);
    for (std::size_t v = 1; v < t.verticals.size(); ++v) {
        const double gamma = t.verticals[v];
        double mean = 0;
        for (const std::vector<double>& plane : t.intensity) mean += plane[v];
        mean /= static_cast<double>(t.planes.size());
        const double expected = gamma < 90 ? kFlux * std::cos(gamma * kDegree) / kPi : 0;
        // Four standard deviations of the ring's count of rays, and a little for the cell's
        // mean of a curved intensity.
        const double g = gamma * kDegree, h = 2.5 * kDegree;
        const double ring = 2 * kPi * (std::cos(g - h) - std::cos(g + h));
        const double rays = kRays * expected * ring / kFlux;
        if (gamma <= 60) {
            EXPECT_NEAR(mean, expected, (4 / std::sqrt(rays) + 0.002) * expected) << gamma;
        } else if (gamma > 90) {
            EXPECT_EQ(mean, 0) << gamma;
        }
    }
}

// A table with structure in every plane: C90 and C270 differ, C0 and C180 too.
IntensityTable someTable(bool lumens) {
    IntensityGrid grid(7.5);
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < 200000; ++i) {
        const double l = unit(random) * 0.6 + 0.1, m = unit(random) * 0.4 - 0.05;
        const double n = std::sqrt(std::max(0.0, 1 - l * l - m * m));
        grid.add(l, m, n, 0.01 + std::fabs(l));
    }
    grid.add(0, 0, -1, 0.5);  // a little light straight back
    return grid.table(1234.5, lumens);
}

// Written, and read back by the photometric reader: the Y profile is the mean of the C90 and
// C270 half-planes, the X profile that of C0 and C180, in percent of their peak.
TEST(PhotometricFiles, ReadBackAsTheProfilesTheyWereWrittenFrom) {
    for (const bool lumens : {true, false}) {
        const IntensityTable t = someTable(lumens);
        const std::size_t quarter = t.planes.size() / 4;
        std::vector<double> y, x;
        double peak = 0;
        for (std::size_t v = 0; v < t.verticals.size(); ++v) {
            y.push_back((t.intensity[quarter][v] + t.intensity[3 * quarter][v]) / 2);
            x.push_back((t.intensity[0][v] + t.intensity[2 * quarter][v]) / 2);
            peak = std::max({peak, y.back(), x.back()});
        }
        PhotometricLabels labels;
        labels.test = "a test";
        labels.manufacturer = "Maker";
        for (const char* path : {"made.ies", "made.ldt"}) {
            const std::string text =
                isEulumdatPath(path) ? eulumdatText(t, labels) : iesText(t, labels);
            const PhotometricProfiles read = parsePhotometricText(text, path);
            ASSERT_EQ(read.y.abscissae, t.verticals) << path;
            ASSERT_EQ(read.x.abscissae, t.verticals) << path;
            for (std::size_t v = 0; v < t.verticals.size(); ++v) {
                EXPECT_NEAR(read.y.ordinates[v], 100 * y[v] / peak, 2e-4) << path << " " << v;
                EXPECT_NEAR(read.x.ordinates[v], 100 * x[v] / peak, 2e-4) << path << " " << v;
            }
            // The peak in the file's unit: candela from lumens, else per 1000 lm (IES);
            // always cd/klm (EULUMDAT).
            const double perKlm = peak * 1000 / t.flux;
            const double expectedPeak = isEulumdatPath(path) || !lumens ? perKlm : peak;
            EXPECT_NEAR(read.peak, expectedPeak, 1e-6 * expectedPeak) << path << " " << lumens;
        }
    }
}

// The IES file's layout, line by line, for a table of 45-degree steps.
TEST(PhotometricFiles, TheIesLayout) {
    IntensityGrid grid(45);
    grid.add(0, 0, 1, 4);
    grid.add(std::sqrt(0.5), 0, std::sqrt(0.5), 1);  // C0, 45°
    const IntensityTable t = grid.table(5, true);
    PhotometricLabels labels;
    labels.test = "run 7";
    labels.issueDate = "2026-12-13";
    labels.manufacturer = "Maker\nInc";
    labels.notes = {"relative note"};
    const std::vector<std::string> lines = linesOf(iesText(t, labels));
    ASSERT_GE(lines.size(), 14u);
    const std::vector<std::string> head = {"IES:LM-63-2019",
                                           "[TEST] run 7",
                                           "[TESTLAB] none",
                                           "[ISSUEDATE] 2026-12-13",
                                           "[MANUFAC] Maker Inc",
                                           "[FILEGENINFO] Measured from a ray set by lumiva-check",
                                           "[OTHER] relative note",
                                           "TILT=NONE"};
    for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << i;
    // One lamp of absolute photometry, 5 vertical and 9 horizontal angles (C360 closing
    // the turn), type C, metres, a point; the largest value written as 1000.
    const double cap = 2 * kPi * (1 - std::cos(22.5 * kDegree));
    const double multiplier = 4 / cap / 1000;
    std::istringstream counts(lines[8]);
    std::string lampCount, lumensPerLamp, rest;
    double readMultiplier = 0;
    counts >> lampCount >> lumensPerLamp >> readMultiplier;
    std::getline(counts, rest);
    EXPECT_EQ(lampCount + " " + lumensPerLamp, "1 -1");
    EXPECT_DOUBLE_EQ(readMultiplier, multiplier);
    EXPECT_EQ(rest, " 5 9 1 2 0 0 0");
    EXPECT_EQ(lines[9], "1 1.00010 0");
    EXPECT_EQ(lines[10], "0 45 90 135 180");
    EXPECT_EQ(lines[11], "0 45 90 135 180 225 270 315 360");
    // C0, then C45 ... C315, then C0 again as C360.
    ASSERT_EQ(lines.size(), 12u + 9u);
    const double zone45 = (std::cos(22.5 * kDegree) - std::cos(67.5 * kDegree)) * 2 * kPi / 8;
    std::ostringstream c0;
    c0.precision(3);
    c0 << std::fixed << 1000.0 << " " << 1 / zone45 / multiplier << " 0.000 0.000 0.000";
    EXPECT_EQ(lines[12], c0.str());
    EXPECT_EQ(lines[13], "1000.000 0.000 0.000 0.000 0.000");
    EXPECT_EQ(lines[20], lines[12]);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 132u);
}

}  // namespace
}  // namespace lumiva
