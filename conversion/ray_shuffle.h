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

// Records of `recordBytes` bytes each, as they are stored, shuffled so: a TM-25 set's
// records keep every column through a shuffle.
class RecordShuffle {
public:
    static constexpr std::size_t kBuckets = 256;

    // At most `capacity` records are held in memory; `folder` takes the bucket files
    // (unnamed, gone when closed).
    RecordShuffle(std::uint64_t seed, std::size_t capacity, std::string folder,
                  std::size_t recordBytes, std::size_t buckets = kBuckets);
    ~RecordShuffle();
    RecordShuffle(const RecordShuffle&) = delete;
    RecordShuffle& operator=(const RecordShuffle&) = delete;

    void add(const char* records, std::size_t count);
    // Every record added, in random order, in blocks. Once.
    void drain(const std::function<void(const char* records, std::size_t count)>& sink);

    bool usedFiles() const { return !buckets_.empty(); }
    // The bytes of bucket files a shuffle of `records` writes: none when they fit in
    // memory. A bucket scattered again holds its records twice for a while, but only after
    // the buckets drained before it gave their room back.
    static std::uint64_t fileBytes(std::uint64_t records, std::size_t capacity,
                                   std::size_t recordBytes) {
        return records <= capacity ? 0 : records * recordBytes;
    }

private:
    struct Bucket;
    using Sink = std::function<void(const char*, std::size_t)>;
    void scatter(const char* records, std::size_t count);
    void drainBucket(Bucket& bucket, const Sink& sink);
    void shuffleHeld(const Sink& sink);

    SeededRandom random_;
    std::size_t capacity_;
    std::string folder_;
    std::size_t recordBytes_;
    std::size_t bucketCount_;
    std::vector<char> held_;
    std::vector<std::unique_ptr<Bucket>> buckets_;
};

// Rays in a random order: RecordShuffle's records, each ray packed as eight float32 values
// where floats suffice (rays read from a binary ray set), whole otherwise. The memory
// budget counts each ray at its size in memory, a RayRecord's.
class RayShuffle {
public:
    static constexpr std::size_t kBuckets = RecordShuffle::kBuckets;

    RayShuffle(std::uint64_t seed, std::size_t memoryBytes, std::string folder, bool floatsSuffice,
               std::size_t buckets = kBuckets);

    void add(std::span<const RayRecord> rays);
    // Every ray added, in random order, in blocks. Once.
    void drain(const std::function<void(std::span<const RayRecord>)>& sink);

    // Whether the rays went to bucket files, for tests.
    bool usedFiles() const { return records_.usedFiles(); }

    // The bytes of bucket files a shuffle of `rays` rays writes with `memoryBytes` of
    // memory: none when they fit in it.
    static std::uint64_t fileBytes(std::uint64_t rays, std::size_t memoryBytes,
                                   bool floatsSuffice);

private:
    bool floats_;
    RecordShuffle records_;
    std::vector<char> packed_;
};

}  // namespace lumiva
