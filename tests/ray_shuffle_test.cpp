// The shuffle: every ray comes back once, in memory or through bucket files, and every
// order is as likely as any other.

#include "conversion/ray_shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_files.h"

namespace lumiva {
namespace {

std::vector<RayRecord> numberedRays(int count) {
    std::vector<RayRecord> rays;
    for (int i = 0; i < count; ++i)
        rays.push_back(
            {{i + 0.5, -i * 0.25, 0, 0, 0, 1, i * 1.125}, i / 128.0});  // exact in float32
    return rays;
}

std::vector<RayRecord> shuffled(const std::vector<RayRecord>& rays, std::uint64_t seed,
                                std::size_t memoryBytes, std::size_t buckets, bool floats,
                                bool* usedFiles = nullptr) {
    RayShuffle shuffle(seed, memoryBytes, ".", floats, buckets);
    // In uneven pieces, as a reader hands them over.
    for (std::size_t first = 0, piece = 1; first < rays.size();
         first += piece, piece = piece * 3 % 17 + 1)
        shuffle.add({rays.data() + first, std::min(piece, rays.size() - first)});
    if (usedFiles) *usedFiles = shuffle.usedFiles();
    std::vector<RayRecord> out;
    shuffle.drain([&](std::span<const RayRecord> block) {
        out.insert(out.end(), block.begin(), block.end());
    });
    return out;
}

bool sameRay(const RayRecord& a, const RayRecord& b) {
    return std::equal(a.fields, a.fields + 7, b.fields) && a.wavelength == b.wavelength;
}

TEST(RayShuffle, EveryRayComesBackOnceInMemoryOrThroughFiles) {
    test::WorkingFolder folder;
    const std::vector<RayRecord> rays = numberedRays(3000);
    const struct {
        const char* name;
        std::size_t memoryBytes;
        std::size_t buckets;
        bool files;
    } cases[] = {
        {"in memory", 1 << 20, RayShuffle::kBuckets, false},
        {"through bucket files", 1000 * sizeof(RayRecord), RayShuffle::kBuckets, true},
        {"buckets scattered again", 40 * sizeof(RayRecord), 4, true},
        {"one ray in memory at a time", 1, 2, true},
        {"exactly the memory's worth", 3000 * sizeof(RayRecord), RayShuffle::kBuckets, false},
        {"one ray more than the memory's worth", 2999 * sizeof(RayRecord), RayShuffle::kBuckets,
         true},
    };
    for (const auto& c : cases)
        for (const bool floats : {false, true}) {
            bool usedFiles = false;
            const std::vector<RayRecord> out =
                shuffled(rays, 11, c.memoryBytes, c.buckets, floats, &usedFiles);
            EXPECT_EQ(usedFiles, c.files) << c.name;
            // What the free-space check counts on: each ray once in a file, as 8 doubles, or
            // 8 floats from a binary ray set.
            EXPECT_EQ(RayShuffle::fileBytes(rays.size(), c.memoryBytes, floats),
                      c.files ? rays.size() * 8 * (floats ? 4 : 8) : 0)
                << c.name;
            ASSERT_EQ(out.size(), rays.size()) << c.name;
            // The values are numbered: each place says which ray it holds.
            std::vector<int> seen(rays.size(), 0);
            int inPlace = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const auto which = static_cast<std::size_t>(out[i].fields[0]);
                ASSERT_LT(which, rays.size()) << c.name;
                EXPECT_TRUE(sameRay(out[i], rays[which])) << c.name << " " << which;
                ++seen[which];
                inPlace += which == i;
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 3000) << c.name;
            EXPECT_LT(inPlace, 20) << c.name;
            EXPECT_TRUE(std::equal(out.begin(), out.end(),
                                   shuffled(rays, 11, c.memoryBytes, c.buckets, floats).begin(),
                                   sameRay))
                << c.name << ": the same seed, the same order";
        }
}

// Where ray 0 and ray 3 of four end up, over many seeds, through bucket files that are
// scattered again: each of the four places equally often, within five standard deviations.
TEST(RayShuffle, EveryPlaceIsEquallyLikely) {
    test::WorkingFolder folder;
    const std::vector<RayRecord> rays = numberedRays(4);
    constexpr int kSeeds = 2000;
    int placeOf0[4] = {}, placeOf3[4] = {};
    for (int seed = 0; seed < kSeeds; ++seed) {
        const std::vector<RayRecord> out = shuffled(rays, seed, sizeof(RayRecord), 2, false);
        for (int i = 0; i < 4; ++i) {
            placeOf0[i] += out[i].fields[0] == 0.5;
            placeOf3[i] += out[i].fields[0] == 3.5;
        }
    }
    const double expected = kSeeds / 4.0, sigma = std::sqrt(kSeeds * 0.25 * 0.75);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(placeOf0[i], expected, 5 * sigma) << i;
        EXPECT_NEAR(placeOf3[i], expected, 5 * sigma) << i;
    }
}

TEST(SeededRandom, DrawsBelowABoundUniformlyAndRepeatably) {
    SeededRandom a(42), b(42), c(43);
    EXPECT_EQ(a.next(), b.next());
    EXPECT_NE(a.next(), c.next());
    for (const std::uint64_t bound : {1ULL, 3ULL, 1000ULL, (1ULL << 63) + 1})
        for (int i = 0; i < 1000; ++i) ASSERT_LT(a.below(bound), bound);
    constexpr int kDraws = 60000;
    int counts[6] = {};
    for (int i = 0; i < kDraws; ++i) ++counts[a.below(6)];
    const double sigma = std::sqrt(kDraws * (1.0 / 6) * (5.0 / 6));
    for (const int n : counts) EXPECT_NEAR(n, kDraws / 6.0, 5 * sigma);
}

}  // namespace
}  // namespace lumiva
