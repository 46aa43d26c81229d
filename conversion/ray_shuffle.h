#pragma once
// Rays in a uniformly random order, in bounded memory. Up to a memory budget the rays are
// held and shuffled in memory (Fisher-Yates). Beyond it they are scattered over 256
// bucket files, each ray to a bucket drawn at random, and the buckets are then read back
// one at a time, each shuffled in memory; a bucket still larger than the budget is
// scattered again. Sorting by independent random keys (bucket, place in it) gives every
// order the same chance, and only one bucket is ever in memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "raysets/ray_set_format.h"

namespace lumiva {

// A small seeded generator (SplitMix64) with exactly uniform draws below a bound; the
// same seed gives the same numbers on every machine.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in 0 ... bound - 1 (Lemire's multiply-and-reject); bound > 0.
    std::uint64_t below(std::uint64_t bound);

private:
    std::uint64_t state_;
};

class RayShuffle {
public:
    static constexpr std::size_t kBuckets = 256;

    // `folder` takes the bucket files (unnamed, gone when closed). With `floatsSuffice`
    // the values are float32 ones (read from a binary ray set), which the bucket files
    // then store in half the room.
    RayShuffle(std::uint64_t seed, std::size_t memoryBytes, std::string folder, bool floatsSuffice,
               std::size_t buckets = kBuckets);
    ~RayShuffle();
    RayShuffle(const RayShuffle&) = delete;
    RayShuffle& operator=(const RayShuffle&) = delete;

    void add(std::span<const RayRecord> rays);
    // Every ray added, in random order, in blocks. Once.
    void drain(const std::function<void(std::span<const RayRecord>)>& sink);

    // Whether the rays went to bucket files, for tests.
    bool usedFiles() const { return !buckets_.empty(); }

    // The bytes of bucket files a shuffle of `rays` rays writes with `memoryBytes` of
    // memory: none when they fit in it. A bucket scattered again holds its rays twice for
    // a while, but only after the buckets drained before it gave their room back.
    static std::uint64_t fileBytes(std::uint64_t rays, std::size_t memoryBytes,
                                   bool floatsSuffice);

private:
    struct Bucket;
    void scatter(std::span<const RayRecord> rays);
    void drainBucket(Bucket& bucket, const std::function<void(std::span<const RayRecord>)>& sink);
    void shuffleHeld(const std::function<void(std::span<const RayRecord>)>& sink);

    SeededRandom random_;
    std::size_t memoryBytes_;
    std::size_t capacity_;  // rays held in memory at most
    std::string folder_;
    bool floats_;
    std::size_t bucketCount_;
    std::vector<RayRecord> held_;
    std::vector<std::unique_ptr<Bucket>> buckets_;
};

}  // namespace lumiva
