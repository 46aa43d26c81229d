#include "report/report_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/interruption.h"

namespace lumiva {

namespace {

Failure notAFolder(const std::string& dir) {
    Failure failure("Cannot create the report folder '" + escaped(dir) +
                    "': a file that is not a folder has its name");
    failure.namedFile(dir);
    return failure;
}

// Removes the report's files from `folder`, then the folder. Anything else in it stays, and
// so does the folder. Returns 0, or the reason the folder stays.
int removeReportFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        ::close(fd);
        return errno;
    }
    while (const dirent* entry = ::readdir(entries))
        if (isReportFileName(entry->d_name)) ::unlinkat(fd, entry->d_name, 0);
    ::closedir(entries);
    return ::rmdir(folder.c_str()) == 0 ? 0 : errno;
}

// ".NAME.report-" and six random letters or digits; mkdir tells whether it is taken.
std::string hiddenNameFor(const std::string& name, std::random_device& random) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string hidden = "." + name + ".report-";
    for (int i = 0; i < 6; ++i) hidden += kLetters[random() % (sizeof kLetters - 1)];
    return hidden;
}

bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

}  // namespace

bool isReportFileName(std::string_view name) {
    if (name == "index.html" || name == "summary.json") return true;
    for (const char* picture : kReportPictureNames)
        if (name == picture) return true;
    // A cut of any other name is drawn as cut-N.png.
    if (!name.starts_with("cut-") || !name.ends_with(".png")) return false;
    const std::string_view number = name.substr(4, name.size() - 8);
    return !number.empty() &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string reportFilePath(const std::string& dir, std::string_view name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

void writeReportFile(const std::string& path, std::string_view text) {
    ReportFile file(path);
    file.write(text.data(), text.size());
    file.close();
}

ReportFolder::ReportFolder(const std::string& dir) : dir_(dir) {
    try {
        std::string path = dir;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // A link to a folder: the folder it leads to is replaced, and the link stays.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (real == nullptr) throw notAFolder(dir);
            path = real;
            std::free(real);
        }
        const std::size_t slash = path.rfind('/');
        parent_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name_.empty() || name_ == "." || name_ == "..") {
            Failure failure("Cannot write the report into '" + escaped(dir) +
                            "': a report replaces its whole folder, which must be named by "
                            "its own name");
            failure.namedFile(dir);
            throw failure;
        }
        parentFd_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd_ < 0) throw fileSystemFailure("Cannot create the report folder", dir, errno);
        struct stat info {};
        if (::fstatat(parentFd_, name_.c_str(), &info, 0) == 0) {
            if (!S_ISDIR(info.st_mode)) throw notAFolder(dir);
            existed_ = true;
            mode_ = info.st_mode & 07777;
            refuseForeignFiles();
            // The earlier report's files are removed from it after the swap.
            if (::faccessat(parentFd_, name_.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                throw fileSystemFailure("Cannot replace the report folder", dir, errno);
        } else if (errno != ENOENT) {
            throw fileSystemFailure("Cannot create the report folder", dir, errno);
        }
        // Made here, before the check reads a ray, so that a place where nothing can be
        // written fails at once. mkdir gives it the mode a new folder gets.
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            hiddenName_ = hiddenNameFor(name_, random);
            if (::mkdirat(parentFd_, hiddenName_.c_str(), 0777) == 0) break;
            if (errno != EEXIST || attempt == 100)
                throw fileSystemFailure(existed_ ? "Cannot replace the report folder"
                                                 : "Cannot create the report folder",
                                        dir, errno);
        }
        hidden_ = hiddenPathOf(hiddenName_);
        if (!existed_) {
            struct stat made {};
            if (::fstatat(parentFd_, hiddenName_.c_str(), &made, 0) == 0)
                mode_ = made.st_mode & 07777;
        }
        // An interruption removes the hidden folder too: before the swap the new report,
        // after it the earlier one, which is to go anyway.
        std::vector<std::string> files = {reportFilePath(hidden_, "index.html"),
                                          reportFilePath(hidden_, "summary.json")};
        for (const char* picture : kReportPictureNames)
            files.push_back(reportFilePath(hidden_, picture));
        scratchTicket_ = registerScratchFolder(hidden_, files);
    } catch (...) {
        if (!hidden_.empty()) removeReportFolder(hidden_);
        if (parentFd_ >= 0) ::close(parentFd_);
        throw;
    }
}

ReportFolder::~ReportFolder() {
    if (!inPlace_) {
        // Its mode may already be the earlier folder's, which need not let its owner write.
        ::chmod(hidden_.c_str(), 0700);
        removeReportFolder(hidden_);
    }
    unregisterScratchFolder(scratchTicket_);
    if (parentFd_ >= 0) ::close(parentFd_);
}

std::string ReportFolder::hiddenPathOf(const std::string& hiddenName) const {
    return parent_ == "/" ? "/" + hiddenName : parent_ + "/" + hiddenName;
}

void ReportFolder::refuseForeignFiles() const {
    const int fd = ::openat(parentFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw fileSystemFailure("Cannot read the report folder", dir_, errno);
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        const int error = errno;
        ::close(fd);
        throw fileSystemFailure("Cannot read the report folder", dir_, error);
    }
    std::string first;  // in the order of names, so that a second run names the same file
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool report = isReportFileName(name);
        if (report && entry->d_type != DT_REG) {
            struct stat info {};
            report = entry->d_type == DT_UNKNOWN &&
                     ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(info.st_mode);
        }
        if (!report && (first.empty() || name < first)) first = name;
    }
    ::closedir(entries);
    if (first.empty()) return;
    Failure failure("Cannot write the report into '" + escaped(dir_) + "': it holds '" +
                    escaped(first) +
                    "', which is not a report's file, and a report replaces the whole folder");
    failure.namedFile(dir_);
    throw failure;
}

std::string ReportFolder::putInPlace() {
    if (inPlace_) return {};
    ::chmod(hidden_.c_str(), mode_);
    std::string earlier;  // where the earlier report is once the new one is in place
    for (int attempt = 0;; ++attempt) {
        struct stat info {};
        if (::fstatat(parentFd_, name_.c_str(), &info, 0) != 0) {
            if (errno != ENOENT)
                throw fileSystemFailure("Cannot put the report into the folder", dir_, errno);
            if (::renameat2(parentFd_, hiddenName_.c_str(), parentFd_, name_.c_str(),
                            RENAME_NOREPLACE) == 0) {
                inPlace_ = true;
                break;
            }
            // A folder of that name came meanwhile: it is taken as an earlier one.
            if (errno == EEXIST && attempt == 0) continue;
            // Where the file system knows no RENAME_NOREPLACE, a plain rename can replace
            // only an empty folder that came meanwhile, which loses nothing.
            if (!exchangeUnsupported(errno) ||
                ::renameat(parentFd_, hiddenName_.c_str(), parentFd_, name_.c_str()) != 0)
                throw fileSystemFailure("Cannot put the report into the folder", dir_, errno);
            inPlace_ = true;
            break;
        }
        if (!S_ISDIR(info.st_mode)) throw notAFolder(dir_);
        // Again: the check may have taken minutes, and a file put into the folder meanwhile
        // must not go with the earlier report.
        refuseForeignFiles();
        if (::renameat2(parentFd_, hiddenName_.c_str(), parentFd_, name_.c_str(),
                        RENAME_EXCHANGE) == 0) {
            earlier = hidden_;
            break;
        }
        if (!exchangeUnsupported(errno))
            throw fileSystemFailure("Cannot put the report into the folder", dir_, errno);
        // The file system cannot exchange two names in one step: the earlier folder is moved
        // aside, then the new one in. This gives up the one step: for a moment there is no
        // folder of that name, and an interruption between the two renames leaves the
        // earlier report beside it, under a hidden name, instead of in it. Nothing is lost.
        const std::string asideName = hiddenName_ + ".earlier";
        if (::renameat(parentFd_, name_.c_str(), parentFd_, asideName.c_str()) != 0)
            throw fileSystemFailure("Cannot put the report into the folder", dir_, errno);
        if (::renameat(parentFd_, hiddenName_.c_str(), parentFd_, name_.c_str()) != 0) {
            const int error = errno;
            ::renameat(parentFd_, asideName.c_str(), parentFd_, name_.c_str());
            throw fileSystemFailure("Cannot put the report into the folder", dir_, error);
        }
        earlier = hiddenPathOf(asideName);
    }
    inPlace_ = true;
    std::string warning;
    if (!earlier.empty()) {
        const int error = removeReportFolder(earlier);
        if (error != 0)
            warning = "the earlier report could not be removed: it is left in '" +
                      escaped(earlier) + "' (" + std::strerror(error) + ")";
    }
    unregisterScratchFolder(scratchTicket_);
    scratchTicket_ = 0;
    return warning;
}

ReportFile::ReportFile(std::string path) : path_(std::move(path)) {
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ == nullptr) throw fileSystemFailure("Cannot write the report file", path_, errno);
}

ReportFile::~ReportFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool ReportFile::write(const void* bytes, std::size_t size) {
    if (error_ != 0 || file_ == nullptr) return false;
    if (size == 0) return true;
    if (std::fwrite(bytes, 1, size, file_) != size) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

void ReportFile::close() {
    if (file_ == nullptr) return;
    errno = 0;
    // A full disk may show only when the buffer goes out, at fflush or fclose.
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
    if (error_ != 0) throw fileSystemFailure("Cannot write the report file", path_, error_);
}

}  // namespace lumiva
