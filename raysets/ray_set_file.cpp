#include "raysets/ray_set_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "base/interruption.h"
#include "base/number_text.h"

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
// replace the file a link points to, never the link. Throws ELOOP for a loop of links.
std::string followLinks(const std::string& given) {
    std::string path = given;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string to(PATH_MAX, '\0');
        const ssize_t size = ::readlink(path.c_str(), to.data(), to.size());
        if (size < 0) return path;
        to.resize(static_cast<std::size_t>(size));
        path = !to.empty() && to[0] == '/' ? to : folderOf(path) + "/" + to;
    }
    throw fileSystemFailure("Cannot create file", given, ELOOP);
}

// Room left in a file name for the mark, a process id of up to 10 digits, a number telling
// apart two temporaries of one process (".99") and the suffix of a kept previous file.
constexpr std::size_t kTemporarySuffixRoom = 1 + 16 + 10 + 3 + 9;

// ".<name>.lumiva-partial.": the name cut so that a temporary's name fits in NAME_MAX even
// for a target whose own name nearly fills it.
std::string temporaryPrefix(const std::string& target) {
    std::string name = nameOf(target);
    if (name.size() > NAME_MAX - kTemporarySuffixRoom) name.resize(NAME_MAX - kTemporarySuffixRoom);
    return "." + name + kPartialMark;
}

constexpr const char* kPreviousSuffix = ".previous";

// The temporaries this process has open, so that two files of one run never share one.
std::mutex gTemporariesMutex;
std::set<std::string> gTemporaries;

void (*gAfterRename)() = nullptr;

// rename(2), then the test seam.
int renameInto(const std::string& from, const std::string& to) {
    const int result = ::rename(from.c_str(), to.c_str());
    if (result == 0 && gAfterRename) gAfterRename();
    return result;
}

std::atomic<bool> gStandardOutputClosed{false};

// Temporaries (and kept previous files) of this target whose run no longer lives (after
// SIGKILL or a crash).
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = temporaryPrefix(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || (*end != '\0' && *end != '.')) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

}  // namespace

bool namesStandardOutput(const std::string& path) { return path == "/dev/stdout"; }

bool standardOutputIs(const std::string& path) {
    struct stat out {
    }, file{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

void holdStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) gStandardOutputClosed.store(true);
        // The lowest free number, which is fd itself: the ones below it are open by now.
        const int null = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void setAfterRenameHookForTesting(void (*hook)()) { gAfterRename = hook; }

bool sameTarget(const std::string& a, const std::string& b) {
    const auto canonical = [](const std::string& path) {
        const std::string target = followLinks(path);
        char* folder = ::realpath(folderOf(target).c_str(), nullptr);
        if (!folder) return target;
        std::string result = std::string(folder) + "/" + nameOf(target);
        std::free(folder);
        return result;
    };
    return canonical(a) == canonical(b);
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void checkRoomFor(const std::string& path, std::uint64_t expected, std::uint64_t available) {
    if (static_cast<double>(available) >= 0.9 * static_cast<double>(expected)) return;
    const std::string figures = ": it needs about " + sizeText(expected) +
                                ", the file system has " + sizeText(available) + " free";
    throw Failure("Not enough free space for the ray set " + escaped(path) + figures)
        .inBatchWords("Not enough free space for the ray set " + quotedPath(path) + figures)
        .namedFile(path)
        .withErrorNumber(ENOSPC);
}

RaySetFile::RaySetFile(std::string path, std::size_t bufferSize, Options options)
    : path_(std::move(path)), options_(options), buffer_(bufferSize) {
    if (path_.empty()) throw fileSystemFailure("Cannot create file", path_, ENOENT);
    if (namesStandardOutput(path_)) {
        openStandardOutput();
        return;
    }
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    if (!exists && errno == ELOOP) throw fileSystemFailure("Cannot create file", path_, ELOOP);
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

void RaySetFile::openStandardOutput() {
    standardOutput_ = true;
    if (gStandardOutputClosed.load())
        throw Failure("Cannot write to file '" + escaped(path_) + "': standard output is closed")
            .namedFile(path_)
            .withErrorNumber(EBADF);
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags == -1) throw fileSystemFailure("Cannot write to file", path_, errno);
    if ((flags & O_ACCMODE) == O_RDONLY)
        throw Failure("Cannot write to file '" + escaped(path_) +
                      "': standard output is open for reading only")
            .namedFile(path_)
            .withErrorNumber(EBADF);
    fd_ = STDOUT_FILENO;
    // A file the shell opened can take the header's sums where the set starts, unless it
    // is in append mode, where every write, a positioned one too, goes to the end.
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && !(flags & O_APPEND)) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= 0) startOffset_ = at;
    }
}

void RaySetFile::openTemporary(const std::string& target) {
    const std::string base = folderOf(target) + "/" + temporaryPrefix(target) +
                             std::to_string(::getpid());
    {
        // A second file of this process to the same target gets a name of its own.
        const std::lock_guard<std::mutex> lock(gTemporariesMutex);
        temporary_ = base;
        for (int k = 2; gTemporaries.count(temporary_) != 0 && k < 100; ++k)
            temporary_ = base + "." + std::to_string(k);
        gTemporaries.insert(temporary_);
    }
    // Registered before it exists, so that no interruption can leave it behind.
    ticket_ = registerTemporaryRaySet(temporary_.c_str(), path_.c_str());
    for (int attempt = 0; attempt < 2; ++attempt) {
        do fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd_ < 0 && errno == EINTR);
        // One left by an earlier process of the same id, or by a run of this one that
        // ended without its destructor.
        if (fd_ < 0 && errno == EEXIST && attempt == 0) {
            ::unlink(temporary_.c_str());
            continue;
        }
        break;
    }
    if (fd_ < 0) {
        const int error = errno;
        forgetTemporary();
        throw fileSystemFailure("Cannot create file", path_, error);
    }
    startOffset_ = 0;
}

RaySetFile::~RaySetFile() {
    if (fd_ >= 0 && !standardOutput_) ::close(fd_);
    removeTemporary();
}

void RaySetFile::forgetTemporary() {
    unregisterTemporaryRaySet(ticket_);
    releaseTemporaryName();
}

void RaySetFile::releaseTemporaryName() {
    const std::lock_guard<std::mutex> lock(gTemporariesMutex);
    gTemporaries.erase(temporary_);
    temporary_.clear();
}

void RaySetFile::removeTemporary() {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    forgetTemporary();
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
    failure_ = fileSystemFailure(what, path_, errorNumber);
    releaseBuffer();
    throw *failure_;
}

void RaySetFile::throwIfUnusable() const {
    if (failure_) throw *failure_;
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

void RaySetFile::writeThrough(std::string_view bytes) {
    throwIfUnusable();
    flush();
    writeAll(bytes.data(), bytes.size());
}

bool RaySetFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    throwIfUnusable();
    if (startOffset_ < 0) return false;
    if (offset + bytes.size() > bytesWritten())
        throw std::logic_error("RaySetFile::writeAt beyond the bytes written");
    flush();
    offset += static_cast<std::uint64_t>(startOffset_);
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
    finishWriting();
    putInPlace();
}

void RaySetFile::finishWriting() {
    if (fd_ < 0) {
        if (failure_) throw *failure_;
        return;
    }
    flush();
    if (options_.syncToDisk && (!temporary_.empty() || standardOutput_) && ::fsync(fd_) != 0 &&
        (!standardOutput_ || errno != EINVAL))
        fail("Cannot write to file", errno);
    const int fd = std::exchange(fd_, -1);
    releaseBuffer();
    // Standard output stays open: it is the process's own, not the run's.
    if (standardOutput_) return;
    // On Linux an interrupted close has still released the descriptor; only a real error
    // means the data may not have reached the file.
    if (::close(fd) != 0 && errno != EINTR) fail("Cannot close file", errno);
}

void RaySetFile::putInPlace() {
    if (temporary_.empty()) return;
    if (renameInto(temporary_, target_) != 0) fail("Cannot replace file", errno);
    markRaySetWritten(ticket_);
    releaseTemporaryName();
    if (options_.syncToDisk) {
        // The rename itself reaches the disk with its folder.
        const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
}

void commitTogether(std::span<RaySetFile* const> files) {
    for (RaySetFile* file : files) file->finishWriting();
    // A link to each previous file, so that a later failed rename can give it back.
    std::vector<std::string> previous(files.size());
    const auto forgetPrevious = [&] {
        for (const std::string& kept : previous)
            if (!kept.empty()) ::unlink(kept.c_str());
    };
    std::size_t done = 0;
    try {
        for (; done < files.size(); ++done) {
            RaySetFile& file = *files[done];
            if (file.temporary_.empty()) continue;
            if (file.replaces_) {
                const std::string kept = file.temporary_ + kPreviousSuffix;
                ::unlink(kept.c_str());
                if (::link(file.target_.c_str(), kept.c_str()) == 0) previous[done] = kept;
            }
            file.putInPlace();
        }
    } catch (...) {
        for (std::size_t i = done; i-- > 0;) {
            RaySetFile& file = *files[i];
            if (file.target_.empty()) continue;
            unregisterTemporaryRaySet(file.ticket_);
            if (!previous[i].empty()) {
                if (::rename(previous[i].c_str(), file.target_.c_str()) == 0) previous[i].clear();
            } else if (!file.replaces_) {
                ::unlink(file.target_.c_str());
            }
        }
        forgetPrevious();
        throw;
    }
    forgetPrevious();
}

bool RaySetFile::discard() {
    releaseBuffer();
    if (fd_ >= 0 && !standardOutput_) ::close(fd_);
    fd_ = -1;
    removeTemporary();
    return !target_.empty();
}

}  // namespace lumiva
