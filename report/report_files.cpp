#include "report/report_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/failure.h"

namespace lumiva {

void makeReportFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0777) == 0) return;
    const int error = errno;
    if (error == EEXIST) {
        struct stat info {};
        if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        Failure failure("Cannot create the report folder '" + escaped(dir) +
                        "': a file that is not a folder has its name");
        failure.namedFile(dir);
        throw failure;
    }
    throw fileSystemFailure("Cannot create the report folder", dir, error);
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

void removeStaleReportFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    throw fileSystemFailure("Cannot remove the earlier report file", path, errno);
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
