#pragma once
// The report's folder and files. Every failure throws a Failure naming the folder or the
// file, with the system's reason.

#include <cstdio>
#include <string>
#include <string_view>

namespace lumiva {

// Creates `dir` (its parent must exist); a folder already there is kept.
void makeReportFolder(const std::string& dir);

// `name` inside `dir`.
std::string reportFilePath(const std::string& dir, std::string_view name);

// Writes `text` to `path` whole, replacing what was there.
void writeReportFile(const std::string& path, std::string_view text);

// Removes `path` when it is there: a picture an earlier report left that this one does not
// draw must not stay beside the new page.
void removeStaleReportFile(const std::string& path);

// A file open for writing, closed (and checked) by close(); the destructor closes it
// unchecked on the way out of a failure.
class ReportFile {
public:
    explicit ReportFile(std::string path);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // False when the write failed; the reason is kept for close().
    bool write(const void* bytes, std::size_t size);
    // Throws, naming the file, when a write or the close failed.
    void close();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

}  // namespace lumiva
