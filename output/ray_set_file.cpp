#include "output/ray_set_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "output/interruption.h"

namespace lumiva {

namespace {

constexpr const char* kPartialMark = ".lumiva-partial.";

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path leads to, links followed, whether it exists yet or not: a rename must
// replace the file a link points to, never the link.
std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string to(PATH_MAX, '\0');
        const ssize_t size = ::readlink(path.c_str(), to.data(), to.size());
        if (size < 0) return path;
        to.resize(static_cast<std::size_t>(size));
        path = !to.empty() && to[0] == '/' ? to : folderOf(path) + "/" + to;
    }
    return path;
}

// Temporaries of this target whose run no longer lives (after SIGKILL or a crash).
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = "." + nameOf(target) + kPartialMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void checkRoomFor(const std::string& path, std::uint64_t expected, std::uint64_t available) {
    if (static_cast<double>(available) >= 0.9 * static_cast<double>(expected)) return;
    throw Failure("Not enough free space for the ray set " + escaped(path) + ": it needs about " +
                  megabytes(expected) + ", the file system has " + megabytes(available) + " free");
}

RaySetFile::RaySetFile(std::string path, std::size_t bufferSize, Options options)
    : path_(std::move(path)), options_(options), buffer_(bufferSize) {
    if (path_.empty()) throw fileSystemFailure("Cannot create file", path_, ENOENT);
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe takes the bytes as they come.
        do fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) throw fileSystemFailure("Cannot create file", path_, errno);
        return;
    }
    target_ = followLinks(path_);
    if (exists) {
        // The target must be writable now, as if it were opened for writing, so that a run
        // that could never replace it fails before it reads anything.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (probe < 0) throw fileSystemFailure("Cannot create file", path_, errno);
        ::close(probe);
        replaces_ = true;
    }
    removeStaleTemporaries(target_);
    openTemporary(target_);
    if (exists) ::fchmod(fd_, info.st_mode & 07777);
}

void RaySetFile::openTemporary(const std::string& target) {
    temporary_ =
        folderOf(target) + "/." + nameOf(target) + kPartialMark + std::to_string(::getpid());
    // Registered before it exists, so that no interruption can leave it behind.
    ticket_ = registerTemporaryRaySet(temporary_.c_str(), path_.c_str());
    for (int attempt = 0; attempt < 2; ++attempt) {
        do fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        // One left by this very process (an earlier run that was never committed).
        if (fd_ < 0 && errno == EEXIST && attempt == 0) {
            ::unlink(temporary_.c_str());
            continue;
        }
        break;
    }
    if (fd_ < 0) {
        const int error = errno;
        unregisterTemporaryRaySet(ticket_);
        temporary_.clear();
        throw fileSystemFailure("Cannot create file", path_, error);
    }
}

RaySetFile::~RaySetFile() {
    if (fd_ >= 0) ::close(fd_);
    removeTemporary();
}

void RaySetFile::removeTemporary() {
    if (temporary_.empty()) return;
    unregisterTemporaryRaySet(ticket_);
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

void RaySetFile::checkRoom(std::uint64_t expectedBytes) const {
    if (temporary_.empty() || fd_ < 0) return;
    struct statvfs space {};
    if (::fstatvfs(fd_, &space) != 0) return;
    checkRoomFor(path_, expectedBytes, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize);
}

void RaySetFile::releaseBuffer() {
    used_ = 0;
    std::vector<char>().swap(buffer_);
}

void RaySetFile::fail(std::string_view what, int errorNumber) {
    failure_ = fileSystemFailure(what, path_, errorNumber).what();
    releaseBuffer();
    throw Failure(failure_);
}

void RaySetFile::throwIfUnusable() const {
    if (!failure_.empty()) throw Failure(failure_);
    if (fd_ < 0) throw fileSystemFailure("Cannot write to file", path_, EBADF);
}

void RaySetFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd_, data, size);
        if (done < 0 && errno == EINTR) continue;
        // Nothing written for a non-empty request would otherwise loop for ever.
        if (done <= 0) fail("Cannot write to file", done < 0 ? errno : EIO);
        data += done;
        size -= static_cast<std::size_t>(done);
        written_ += static_cast<std::size_t>(done);
    }
}

void RaySetFile::flush() {
    throwIfUnusable();
    if (used_ == 0) return;
    writeAll(buffer_.data(), used_);
    used_ = 0;
}

void RaySetFile::writeBeyondBuffer(std::string_view bytes) {
    throwIfUnusable();
    flush();
    if (bytes.size() >= buffer_.size()) {
        writeAll(bytes.data(), bytes.size());  // no point in copying it through the buffer
    } else {
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
        used_ = bytes.size();
    }
}

bool RaySetFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    throwIfUnusable();
    if (temporary_.empty()) return false;
    if (offset + bytes.size() > bytesWritten())
        throw std::logic_error("RaySetFile::writeAt beyond the bytes written");
    flush();
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) fail("Cannot write to file", done < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

void RaySetFile::commit() {
    if (fd_ < 0) {
        if (!failure_.empty()) throw Failure(failure_);
        return;
    }
    flush();
    if (options_.syncToDisk && !temporary_.empty() && ::fsync(fd_) != 0)
        fail("Cannot write to file", errno);
    const int fd = std::exchange(fd_, -1);
    releaseBuffer();
    // On Linux an interrupted close has still released the descriptor; only a real error
    // means the data may not have reached the file.
    if (::close(fd) != 0 && errno != EINTR) fail("Cannot close file", errno);
    if (temporary_.empty()) return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("Cannot replace file", errno);
    unregisterTemporaryRaySet(ticket_);
    temporary_.clear();
    if (options_.syncToDisk) {
        // The rename itself reaches the disk with its folder.
        const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

bool RaySetFile::discard() {
    releaseBuffer();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    removeTemporary();
    return !target_.empty();
}

}  // namespace lumiva
