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
    return std::max<std::size_t>(1, memoryBytes / sizeof(RayRecord));
}

std::size_t packedBytes(bool floats) { return floats ? 8 * sizeof(float) : sizeof(RayRecord); }

void pack(const RayRecord& ray, bool floats, char* out) {
    if (!floats) {
        std::memcpy(out, &ray, sizeof ray);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        const auto value = static_cast<float>(i < 7 ? ray.fields[i] : ray.wavelength);
        std::memcpy(out + 4 * i, &value, sizeof value);
    }
}

void unpack(const char* in, bool floats, RayRecord& ray) {
    if (!floats) {
        std::memcpy(&ray, in, sizeof ray);
        return;
    }
    float values[8];
    std::memcpy(values, in, sizeof values);
    for (int i = 0; i < 7; ++i) ray.fields[i] = values[i];
    ray.wavelength = values[7];
}

}  // namespace

std::uint64_t SeededRandom::next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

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

struct RayShuffle::Bucket {
    Bucket(const std::string& folder, bool floats)
        : folder(folder), floats(floats), fd(openUnnamedFile(folder)), buffer(kBucketBufferBytes) {}
    ~Bucket() {
        if (fd >= 0) ::close(fd);
    }

    void add(const RayRecord& ray) {
        const std::size_t size = packedBytes(floats);
        if (used + size > buffer.size()) flush();
        pack(ray, floats, buffer.data() + used);
        used += size;
        ++rays;
    }

    void flush() {
        const char* p = buffer.data();
        std::size_t left = used;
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

    // The next `count` rays from the start of the file on, after rewind().
    void readBack(RayRecord* out, std::size_t count) {
        const std::size_t size = packedBytes(floats);
        if (buffer.empty()) buffer.resize(kBucketBufferBytes);
        while (count > 0) {
            const std::size_t n = std::min(count, buffer.size() / size);
            std::size_t got = 0;
            while (got < n * size) {
                const ssize_t done = ::read(fd, buffer.data() + got, n * size - got);
                if (done < 0 && errno == EINTR) continue;
                if (done <= 0)
                    throw fileSystemFailure("Cannot read a temporary file in", folder,
                                            done < 0 ? errno : EIO);
                got += static_cast<std::size_t>(done);
            }
            for (std::size_t i = 0; i < n; ++i) unpack(buffer.data() + i * size, floats, out[i]);
            out += n;
            count -= n;
        }
    }

    void rewind() {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            throw fileSystemFailure("Cannot read a temporary file in", folder, errno);
    }

    std::string folder;
    bool floats;
    int fd;
    std::vector<char> buffer;
    std::size_t used = 0;
    std::uint64_t rays = 0;
};

RayShuffle::RayShuffle(std::uint64_t seed, std::size_t memoryBytes, std::string folder,
                       bool floatsSuffice, std::size_t buckets)
    : random_(seed),
      memoryBytes_(memoryBytes),
      capacity_(capacityOf(memoryBytes)),
      folder_(std::move(folder)),
      floats_(floatsSuffice),
      bucketCount_(std::max<std::size_t>(2, buckets)) {}

RayShuffle::~RayShuffle() = default;

std::uint64_t RayShuffle::fileBytes(std::uint64_t rays, std::size_t memoryBytes,
                                    bool floatsSuffice) {
    return rays <= capacityOf(memoryBytes) ? 0 : rays * packedBytes(floatsSuffice);
}

void RayShuffle::add(std::span<const RayRecord> rays) {
    if (buckets_.empty() && held_.size() + rays.size() <= capacity_) {
        // Room for the whole budget at once: growing by doubling would need more for a while.
        if (held_.capacity() == 0) held_.reserve(capacity_);
        held_.insert(held_.end(), rays.begin(), rays.end());
        return;
    }
    if (buckets_.empty()) {
        for (std::size_t i = 0; i < bucketCount_; ++i)
            buckets_.push_back(std::make_unique<Bucket>(folder_, floats_));
        scatter(held_);
        std::vector<RayRecord>().swap(held_);
    }
    scatter(rays);
}

void RayShuffle::scatter(std::span<const RayRecord> rays) {
    for (const RayRecord& ray : rays) buckets_[random_.below(bucketCount_)]->add(ray);
}

void RayShuffle::shuffleHeld(const std::function<void(std::span<const RayRecord>)>& sink) {
    for (std::size_t i = held_.size(); i > 1; --i) std::swap(held_[i - 1], held_[random_.below(i)]);
    for (std::size_t first = 0; first < held_.size(); first += kRaysAtOnce)
        sink({held_.data() + first, std::min(kRaysAtOnce, held_.size() - first)});
}

void RayShuffle::drainBucket(Bucket& bucket,
                             const std::function<void(std::span<const RayRecord>)>& sink) {
    bucket.rewind();
    if (bucket.rays <= capacity_) {
        held_.resize(bucket.rays);
        bucket.readBack(held_.data(), held_.size());
        shuffleHeld(sink);
        std::vector<RayRecord>().swap(held_);
        return;
    }
    // Unlucky, or more rays than 256 budgets: this bucket is scattered again.
    RayShuffle inner(random_.next(), memoryBytes_, folder_, floats_, bucketCount_);
    std::vector<RayRecord> block(std::min<std::uint64_t>(kRaysAtOnce, capacity_));
    for (std::uint64_t left = bucket.rays; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        bucket.readBack(block.data(), n);
        inner.add({block.data(), n});
        left -= n;
    }
    inner.drain(sink);
}

void RayShuffle::drain(const std::function<void(std::span<const RayRecord>)>& sink) {
    if (buckets_.empty()) {
        shuffleHeld(sink);
        std::vector<RayRecord>().swap(held_);
        return;
    }
    // Only the bucket being read back keeps a buffer.
    for (auto& bucket : buckets_) {
        bucket->flush();
        std::vector<char>().swap(bucket->buffer);
    }
    for (auto& bucket : buckets_) {
        drainBucket(*bucket, sink);
        bucket.reset();  // its disk space back at once
    }
    buckets_.clear();
}

}  // namespace lumiva
