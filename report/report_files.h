#pragma once
// The report's folder and files. Every failure throws a Failure naming the folder or the
// file, with the system's reason.

#include <cstdio>
#include <string>
#include <string_view>

namespace lumiva {

// The pictures a report may draw, under these names, beside index.html and summary.json.
inline constexpr const char* kReportPictureNames[] = {
    "far-measured.png",   "far-target.png", "cut-x.png",          "cut-y.png",
    "far-difference.png", "near-field.png", "flux-histogram.png", "far-difference-sigma.png",
    "polar.png",          "profile.png",    "cumulative.png",     "spectrum.png",
    "colour-angle.png",   "far-colour.png", "near-target.png",    "near-difference-sigma.png"};

// Whether a file of this name is one a report writes (a report of any earlier check,
// which may have drawn pictures this one does not).
bool isReportFileName(std::string_view name);

// `name` inside `dir`.
std::string reportFilePath(const std::string& dir, std::string_view name);

// Writes `text` to `path` whole, replacing what was there.
void writeReportFile(const std::string& path, std::string_view text);

// A report's folder, written whole or not at all. The files go into a hidden folder beside
// it (".NAME.report-XXXXXX"), which then takes the folder's place in one step: the folder
// holds the earlier report or the new one, never a mix, whatever fails on the way.
class ReportFolder {
public:
    // Checks the place before anything else is done, and makes the hidden folder: a
    // missing or unwritable parent fails here, before the check reads a ray. Refuses a
    // folder that holds anything but a report's files, which the swap would throw away,
    // and a file of the folder's name. Throws a Failure naming the folder.
    explicit ReportFolder(const std::string& dir);
    // Removes the hidden folder, unless it took the folder's place.
    ~ReportFolder();
    ReportFolder(const ReportFolder&) = delete;
    ReportFolder& operator=(const ReportFolder&) = delete;

    const std::string& path() const { return dir_; }
    // Where the files are written until putInPlace.
    const std::string& writingPath() const { return hidden_; }
    // Whether a folder of that name was there when the check began.
    bool existed() const { return existed_; }

    // Puts the written folder in place of the earlier one (or where none was), then
    // removes the earlier one. Throws a Failure, with the folder as it was, when the
    // folder has come to hold a file that is not a report's, or the swap fails. Returns a
    // warning when the new report is in place but the earlier one could not be removed
    // whole; empty otherwise.
    std::string putInPlace();

private:
    std::string hiddenPathOf(const std::string& hiddenName) const;
    void refuseForeignFiles() const;

    std::string dir_;     // as the user named it
    std::string parent_;  // the folder it is in, and its name there
    std::string name_;
    std::string hiddenName_, hidden_;
    int parentFd_ = -1;
    unsigned mode_ = 0;  // of the folder: the earlier one's, or what a new one gets
    bool existed_ = false;
    bool inPlace_ = false;
    int scratchTicket_ = 0;
};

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
