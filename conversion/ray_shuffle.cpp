/*
 * Shuffles fixed-size byte records by a seed. Records stay in one memory block until the capacity
 * is passed; past it they are scattered, each to a bucket file drawn at random, and the buckets
 * are later shuffled in memory one at a time. RayShuffle packs each RayRecord into eight floats or
 * doubles for RecordShuffle and unpacks them as they are drained. Any number of add calls come
 * before the single drain. Drain frees memory and bucket files as it goes. An oversized bucket
 * goes through a nested shuffle seeded from the outer generator, so the whole order still follows
 * from one seed.
 */
#include "conversion/ray_shuffle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/failure.h"

namespace lumiva {

namespace {

constexpr std::size_t kBucketBufferBytes = 1 << 16;
constexpr std::size_t kRaysAtOnce = 8192;

// A file without a name in `folder`, gone once closed, even after a crash.
int openUnnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
    // Where O_TMPFILE is missing or the folder refuses it, a named file is made and unlinked at
    // once, so it too has no name while open.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = folder + "/.lumiva-shuffle.XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) throw fileSystemFailure("Cannot create a temporary file in", folder, errno);
    ::unlink(name.c_str());
    return named;
}

// The rays a shuffle holds in memory at most.
std::size_t capacityOf(std::size_t memoryBytes) {
    // The budget is counted in whole RayRecords even though packed records are smaller; a budget
    // under one ray still holds one.
    return std::max<std::size_t>(1, memoryBytes / sizeof(RayRecord));
}

// Each ray's seven fields and wavelength, as doubles or, from a binary ray set, floats;
// its lumens are worked out after the shuffle, where the output takes them.
std::size_t packedBytes(bool floats) { return 8 * (floats ? sizeof(float) : sizeof(double)); }

// Slots 0 to 6 take the fields and slot 7 the wavelength, 4 bytes apart as float32 or 8 apart as
// double; memcpy needs no alignment in the byte buffer.
void pack(const RayRecord& ray, bool floats, char* out) {
    for (int i = 0; i < 8; ++i) {
        const double value = i < 7 ? ray.fields[i] : ray.wavelength;
        if (floats) {
            const auto narrow = static_cast<float>(value);
            std::memcpy(out + 4 * i, &narrow, sizeof narrow);
        } else {
            std::memcpy(out + 8 * i, &value, sizeof value);
        }
    }
}

void unpack(const char* in, bool floats, RayRecord& ray) {
    double values[8];
    for (int i = 0; i < 8; ++i) {
        if (floats) {
            float narrow;
            std::memcpy(&narrow, in + 4 * i, sizeof narrow);
            values[i] = narrow;
        } else {
            std::memcpy(&values[i], in + 8 * i, sizeof values[i]);
        }
    }
    // The sink's block is reused between calls, so clearing the ray first keeps no member from the
    // ray held there before.
    ray = {};
    std::copy(values, values + 7, ray.fields);
    ray.wavelength = values[7];
}

}  // namespace

std::uint64_t SeededRandom::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The high half of the 128-bit product of a draw and bound lies in 0 ... bound - 1. Rejecting a
// low half under 2^64 mod bound (here (0 - bound) % bound) removes the bias. For bound 3, the
// threshold is 1, so only a low half of 0 is redrawn. The modulo is skipped whenever low ≥ bound.
std::uint64_t SeededRandom::below(std::uint64_t bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

// The count of records includes those still in the buffer, not yet flushed. The buffer holds at
// least one record, so records over 64 KiB fit.
struct RecordShuffle::Bucket {
    Bucket(const std::string& folder, std::size_t recordBytes)
        : folder(folder), size(recordBytes), fd(openUnnamedFile(folder)),
          buffer(std::max(kBucketBufferBytes, recordBytes)) {}
    ~Bucket() {
        if (fd >= 0) ::close(fd);
    }

    void add(const char* record) {
        if (used + size > buffer.size()) flush();
        std::memcpy(buffer.data() + used, record, size);
        used += size;
        ++records;
    }

    void flush() {
        const char* p = buffer.data();
        std::size_t left = used;
        // Short writes continue where they stopped; EINTR retries; a write of zero bytes fails as
        // EIO.
        while (left > 0) {
            const ssize_t done = ::write(fd, p, left);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0)
                throw fileSystemFailure("Cannot write to a temporary file in", folder,
                                        done < 0 ? errno : EIO);
            p += done;
            left -= static_cast<std::size_t>(done);
        }
        used = 0;
    }

    // The next `count` records from the start of the file on, after rewind().
    void readBack(char* out, std::size_t count) {
        std::size_t got = 0;
        const std::size_t want = count * size;
        while (got < want) {
            const ssize_t done = ::read(fd, out + got, want - got);
            if (done < 0 && errno == EINTR) continue;
            // A read returning zero before `count` records means the file ended early and fails as
            // EIO.
            if (done <= 0)
                throw fileSystemFailure("Cannot read a temporary file in", folder,
                                        done < 0 ? errno : EIO);
            got += static_cast<std::size_t>(done);
        }
    }

    void rewind() {
        // lseek returns the new offset, which must be 0 for the next readBack to start at the
        // first record.
        if (::lseek(fd, 0, SEEK_SET) != 0)
            throw fileSystemFailure("Cannot read a temporary file in", folder, errno);
    }

    std::string folder;
    std::size_t size;
    int fd;
    std::vector<char> buffer;
    std::size_t used = 0;
    std::uint64_t records = 0;
};

// Two buckets at least: with one, every record of an oversized bucket would land in one inner
// bucket again, and the nesting would never end.
RecordShuffle::RecordShuffle(std::uint64_t seed, std::size_t capacity, std::string folder,
                             std::size_t recordBytes, std::size_t buckets)
    : random_(seed),
      capacity_(std::max<std::size_t>(1, capacity)),
      folder_(std::move(folder)),
      recordBytes_(recordBytes),
      bucketCount_(std::max<std::size_t>(2, buckets)) {}

RecordShuffle::~RecordShuffle() = default;

void RecordShuffle::add(const char* records, std::size_t count) {
    const std::size_t held = held_.size() / recordBytes_;
    // Capacity 1000, 900 held, 200 more: 1100 > 1000, so buckets open.
    if (buckets_.empty() && held + count <= capacity_) {
        // Room for the whole budget at once: growing by doubling would need more for a while.
        if (held_.capacity() == 0) held_.reserve(capacity_ * recordBytes_);
        held_.insert(held_.end(), records, records + count * recordBytes_);
        return;
    }
    if (buckets_.empty()) {
        for (std::size_t i = 0; i < bucketCount_; ++i)
            buckets_.push_back(std::make_unique<Bucket>(folder_, recordBytes_));
        // The held records are scattered before the new ones, keeping the order of draws the input
        // order.
        scatter(held_.data(), held);
        // Swapping with an empty vector frees the block; clear would keep its memory.
        std::vector<char>().swap(held_);
    }
    scatter(records, count);
}

void RecordShuffle::scatter(const char* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        buckets_[random_.below(bucketCount_)]->add(records + i * recordBytes_);
}

void RecordShuffle::shuffleHeld(const Sink& sink) {
    const std::size_t count = held_.size() / recordBytes_;
    char* base = held_.data();
    // Fisher-Yates from the end: record i - 1 trades places with a uniform j in 0 ... i - 1.
    // Records are raw bytes, hence swap_ranges.
    for (std::size_t i = count; i > 1; --i) {
        const std::size_t j = random_.below(i);
        if (j != i - 1)
            std::swap_ranges(base + (i - 1) * recordBytes_, base + i * recordBytes_,
                             base + j * recordBytes_);
    }
    // Blocks of at most 8192 records: 20000 records go out as 8192, 8192 and 3616.
    for (std::size_t first = 0; first < count; first += kRaysAtOnce)
        sink(base + first * recordBytes_, std::min(kRaysAtOnce, count - first));
}

void RecordShuffle::drainBucket(Bucket& bucket, const Sink& sink) {
    // Writing left the file position at the end.
    bucket.rewind();
    if (bucket.records <= capacity_) {
        held_.resize(bucket.records * recordBytes_);
        bucket.readBack(held_.data(), bucket.records);
        shuffleHeld(sink);
        std::vector<char>().swap(held_);
        return;
    }
    // Unlucky, or more records than 256 budgets: this bucket is scattered again.
    RecordShuffle inner(random_.next(), capacity_, folder_, recordBytes_, bucketCount_);
    // Blocks no larger than the capacity, so the read buffer stays within the budget while the
    // inner shuffle fills.
    const std::size_t blockRecords = std::min<std::size_t>(kRaysAtOnce, capacity_);
    std::vector<char> block(blockRecords * recordBytes_);
    for (std::uint64_t left = bucket.records; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, blockRecords));
        bucket.readBack(block.data(), n);
        inner.add(block.data(), n);
        left -= n;
    }
    inner.drain(sink);
}

void RecordShuffle::drain(const Sink& sink) {
    if (buckets_.empty()) {
        shuffleHeld(sink);
        std::vector<char>().swap(held_);
        return;
    }
    // Only the bucket being read back keeps a buffer.
    for (auto& bucket : buckets_) {
        // readBack reads only the file, so every buffered record must be written before any bucket
        // is drained.
        bucket->flush();
        std::vector<char>().swap(bucket->buffer);
    }
    for (auto& bucket : buckets_) {
        drainBucket(*bucket, sink);
        bucket.reset();  // its disk space back at once
    }
    buckets_.clear();
}

RayShuffle::RayShuffle(std::uint64_t seed, std::size_t memoryBytes, std::string folder,
                       bool floatsSuffice, std::size_t buckets)
    : floats_(floatsSuffice),
      records_(seed, capacityOf(memoryBytes), std::move(folder), packedBytes(floatsSuffice),
               buckets) {}

// The same capacity and packed size as the constructor, so the estimate matches what such a
// RayShuffle writes.
std::uint64_t RayShuffle::fileBytes(std::uint64_t rays, std::size_t memoryBytes,
                                    bool floatsSuffice) {
    return RecordShuffle::fileBytes(rays, capacityOf(memoryBytes), packedBytes(floatsSuffice));
}

void RayShuffle::add(std::span<const RayRecord> rays) {
    const std::size_t size = packedBytes(floats_);
    // Scratch reused between calls: RecordShuffle copies the bytes it is given, in memory or into
    // a bucket buffer.
    packed_.resize(rays.size() * size);
    for (std::size_t i = 0; i < rays.size(); ++i) pack(rays[i], floats_, packed_.data() + i * size);
    records_.add(packed_.data(), rays.size());
}

void RayShuffle::drain(const std::function<void(std::span<const RayRecord>)>& sink) {
    const std::size_t size = packedBytes(floats_);
    std::vector<RayRecord> block;
    records_.drain([&](const char* records, std::size_t count) {
        // Each sink call sees at most 8192 rays, valid only during that call, since the next block
        // overwrites them.
        block.resize(count);
        for (std::size_t i = 0; i < count; ++i) unpack(records + i * size, floats_, block[i]);
        sink(block);
    });
    std::vector<char>().swap(packed_);
}

}  // namespace lumiva
