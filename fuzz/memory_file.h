#pragma once
// What the ray-set fuzz targets share: a regular file in memory that the reader opens as
// it opens any file, and the reader's two ways through a file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "base/failure.h"
#include "fuzz_check.h"
#include "raysets/ray_reader.h"

namespace lumiva::fuzz {

// A regular file, written in pieces, that lives as long as this does.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
        check(fd_ >= 0, "a file in memory can be made");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& path() const { return path_; }
    void append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const char*>(data);
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(fd_, bytes + done, size - done);
            check(wrote > 0, "the input fits in a file in memory");
            done += static_cast<std::size_t>(wrote);
        }
    }
    // `size` bytes of zeros, as a hole.
    void skip(std::size_t size) {
        check(::lseek(fd_, static_cast<off_t>(size), SEEK_CUR) >= 0,
              "a file in memory can have a hole");
    }

private:
    int fd_;
    std::string path_;
};

// The failure of reading `path` whole as stored records; empty when there is none. A
// binary file must fail alike read either way.
inline std::string storedReadFault(const std::string& path) {
    try {
        RayReader reader(path);
        while (reader.info().recordBytes > 0 && reader.readStored(64) > 0) {
        }
    } catch (const Failure& failure) {
        return failure.located();
    }
    return {};
}

}  // namespace lumiva::fuzz
