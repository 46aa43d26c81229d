// The reader's rows as Python takes them (lumiva.read, lumiva.iter_rays): any bytes as a ray
// set, from a regular file or through a pipe, read in chunks of any size, huge ones among
// them, by readRowBlocks, and by readRows into a buffer of exactly the rows asked for.
//
// An input is a byte of choices, eight bytes of a chunk size and the ray set:
//   byte 0, bit 0      through a pipe (its size says nothing, nor backs a stated count)
//           bit 1      readRows into a buffer of the chunk's rows (the chunk cut to
//                      kMostBufferRows), else readRowBlocks
//           bits 2-4   how the eight bytes make the chunk: as they are, the low 4, 8, 12 or
//                      16 bits (at least 1), 2^64 - 1 minus the low byte, 2^63 or more, or a
//                      power of two from the low 6 bits
//           bit 5      the ray set is a TM-25 file without its magic and its nine text
//                      fields, as tm25_fuzz takes it: they are added as "TM25" and zeros
//   bytes 1-8          little-endian, for the chunk
//   bytes 9 ...        the ray set

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fuzz_check.h"
#include "memory_file.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"

namespace lumiva::fuzz {
namespace {

constexpr std::size_t kChoiceBytes = 9;
// A pipe is given room for this much (Linux's default room): inputs up to it go through one.
constexpr std::size_t kMostPipedBytes = 65536;
// readRows writes `most` rows at `out`: a buffer of that many, the chunk cut to this.
constexpr std::uint64_t kMostBufferRows = 1 << 14;
// A TM-25 file: bytes 4 ... 287 of its header, then its text fields, here zeros.
constexpr std::size_t kTm25FieldBytes = 284;
constexpr std::size_t kTm25TextBytes = kTm25TextFields * kTm25TextFieldBytes;

// The ray set of an input: as it is, or a TM-25 file made of it.
std::string raySetOf(const std::uint8_t* data, std::size_t size, bool tm25) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (!tm25) return std::string(bytes, size);
    const std::size_t fields = std::min(size, kTm25FieldBytes);
    std::string file = "TM25" + std::string(bytes, fields);
    if (size > fields)
        file += std::string(kTm25TextBytes, '\0') + std::string(bytes + fields, size - fields);
    return file;
}

std::uint64_t chunkOf(unsigned how, std::uint64_t raw) {
    switch (how) {
        case 0:
            return std::max<std::uint64_t>(raw, 1);
        case 1:
            return (raw & 0xf) + 1;
        case 2:
            return (raw & 0xff) + 1;
        case 3:
            return (raw & 0xfff) + 1;
        case 4:
            return (raw & 0xffff) + 1;
        case 5:
            return std::numeric_limits<std::uint64_t>::max() - (raw & 0xff);
        case 6:
            return raw | (std::uint64_t{1} << 63);
        default:
            return std::uint64_t{1} << (raw & 63);
    }
}

// A pipe whose reading end is named by a path: the bytes are in it and its writing end is
// closed, so that a reader meets its end once it has read them. filled() is false when
// the pipe could not take them all at once (a system that gives pipes little room).
class FilledPipe {
public:
    explicit FilledPipe(const std::string& bytes) {
        int ends[2];
        // The writing end does not wait; the reader opens the pipe anew, and waits.
        check(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0, "a pipe can be made");
        read_ = ends[0];
        ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kMostPipedBytes));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        filled_ = done == bytes.size();
        ::close(ends[1]);
        path_ = "/proc/self/fd/" + std::to_string(read_);
    }
    ~FilledPipe() { ::close(read_); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;
    bool filled() const { return filled_; }
    const std::string& path() const { return path_; }

private:
    int read_ = -1;
    bool filled_ = false;
    std::string path_;
};

void checkRows(const double* rows, std::size_t count, std::size_t fields) {
    for (std::size_t i = 0; i < count * fields; ++i)
        check(std::isfinite(rows[i]), "every value of a row read is a finite number");
}

// Every ray of `path` in chunks of `chunk`, each as Python's iter_rays takes it.
void readInBlocks(const std::string& path, std::uint64_t chunk) {
    RayReader reader(path);
    const std::size_t fields = rowFields(reader);
    const std::optional<std::uint64_t> stated = reader.info().statedCount;
    std::uint64_t total = 0;
    for (;;) {
        const std::optional<std::uint64_t> left = reader.mostRaysLeft();
        const std::vector<RowBlock> blocks = readRowBlocks(reader, chunk);
        if (blocks.empty()) break;
        std::uint64_t rows = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const RowBlock& block = blocks[b];
            check(block.values != nullptr && block.fields == fields, "a block holds rows");
            check(block.rows >= 1 && block.rows <= block.capacity,
                  "the rows read never exceed the block");
            check(b + 1 == blocks.size() || block.rows == block.capacity,
                  "a chunk's blocks before its last are full");
            // No block is sized beyond what the file can hold (a row more, for the end).
            if (left) check(block.capacity <= *left + 1, "no block is larger than the file");
            checkRows(block.values.get(), block.rows, fields);
            rows += block.rows;
        }
        check(rows <= chunk, "a chunk holds at most the rays asked for");
        if (left) check(rows <= *left, "a file gives at most the rays its size can hold");
        total += rows;
        check(total == reader.raysRead(), "the rays read are counted");
        if (rows < chunk) {
            check(readRowBlocks(reader, chunk).empty(), "a short chunk is the last");
            break;
        }
    }
    if (stated) check(*stated == total, "a stated count is the count read");
}

// Every ray of `path` by readRows into a buffer of exactly `rows` rows.
void readIntoBuffer(const std::string& path, std::uint64_t rows) {
    RayReader reader(path);
    const std::size_t fields = rowFields(reader);
    const auto most = static_cast<std::size_t>(std::min(rows, kMostBufferRows));
    // Exactly the rows asked for, on the heap, so that a row beyond them is an overflow.
    const std::unique_ptr<double[]> buffer(new double[most * fields]);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = readRows(reader, buffer.get(), most);
        check(got <= most, "readRows reads at most the rows it is given room for");
        checkRows(buffer.get(), got, fields);
        total += got;
        if (got < most) break;
    }
    check(total == reader.raysRead(), "the rays read are counted");
    if (reader.info().statedCount)
        check(*reader.info().statedCount == total, "a stated count is the count read");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    if (size < kChoiceBytes) return 0;
    const unsigned choices = data[0];
    std::uint64_t raw = 0;
    for (int i = 8; i >= 1; --i) raw = raw << 8 | data[i];
    const std::uint64_t chunk = chunkOf((choices >> 2) & 7, raw);
    const std::string raySet = raySetOf(data + kChoiceBytes, size - kChoiceBytes, choices & 32);

    std::unique_ptr<MemoryFile> file;
    std::unique_ptr<FilledPipe> pipe;
    std::string path;
    if ((choices & 1) && raySet.size() <= kMostPipedBytes)
        pipe = std::make_unique<FilledPipe>(raySet);
    if (pipe && pipe->filled()) {
        path = pipe->path();
    } else {
        file = std::make_unique<MemoryFile>("ray-set");
        file->append(raySet.data(), raySet.size());
        path = file->path();
    }
    try {
        if (choices & 2)
            readIntoBuffer(path, chunk);
        else
            readInBlocks(path, chunk);
    } catch (const RowsBeyondMemory&) {
        broken("a block beyond the memory: every block is bounded by the file's rays");
    } catch (const Failure& failure) {
        checkMessage(failure);
    }
    return 0;
}
