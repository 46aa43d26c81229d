#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "base/failure.h"

namespace lumiva {

namespace {

// Lines taken from text that arrives in pieces.
class LineSplitter {
public:
    LineSplitter(std::size_t count, std::size_t mostChars, const std::string* path)
        : count_(count), mostChars_(mostChars), path_(path) {}

    // False once enough lines are taken or the text has ended at a NUL.
    bool take(std::string_view piece) {
        for (const char c : piece) {
            if (done_) return false;
            if (std::exchange(afterCr_, false) && c == '\n') continue;
            if (c == '\0') {
                done_ = true;
            } else if (c == '\r' || c == '\n') {
                lines_.push_back(std::move(current_));
                current_.clear();
                afterCr_ = c == '\r';
                done_ = lines_.size() == count_;
            } else {
                if (current_.size() == mostChars_) tooLong();
                current_ += c;
            }
        }
        return !done_;
    }

    std::vector<std::string> lines() && {
        if (!current_.empty() && lines_.size() < count_) lines_.push_back(std::move(current_));
        return std::move(lines_);
    }

private:
    [[noreturn]] void tooLong() const {
        const std::string line = std::to_string(lines_.size() + 1);
        const std::string bound = " is longer than " + std::to_string(mostChars_) + " characters";
        throw Failure("Line " + line + " of file " + escaped(*path_) + bound)
            .namedFile(*path_)
            .inBatchWords("Line " + line + " of file " + quotedPath(*path_) + bound);
    }

    std::size_t count_;
    std::size_t mostChars_;
    const std::string* path_;
    std::vector<std::string> lines_;
    std::string current_;
    bool afterCr_ = false;
    bool done_ = false;
};

}  // namespace

RegularFileReader::RegularFileReader(const std::string& path) : path_(path) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    do fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw cannotOpenFile(path).because(std::strerror(errno)).inFile(path);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        throw cannotOpenFile(path).because(std::strerror(error)).inFile(path);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw cannotOpenFile(path).because("not a regular file").inFile(path);
    }
}

RegularFileReader::~RegularFileReader() { ::close(fd_); }

std::size_t RegularFileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw cannotOpenFile(path_).because(std::strerror(errno)).inFile(path_);
        return static_cast<std::size_t>(got);
    }
}

std::vector<std::string> readLines(const std::string& path, std::size_t count) {
    RegularFileReader file(path);
    LineSplitter splitter(count, kMostLineChars, &path);
    char buffer[65536];
    for (std::size_t got; (got = file.read(buffer, sizeof buffer)) > 0;)
        if (!splitter.take(std::string_view(buffer, got))) break;
    return std::move(splitter).lines();
}

std::vector<std::string> splitLines(std::string_view text) {
    static const std::string kNoFile;
    LineSplitter splitter(std::numeric_limits<std::size_t>::max(),
                          std::numeric_limits<std::size_t>::max(), &kNoFile);
    splitter.take(text);
    return std::move(splitter).lines();
}

}  // namespace lumiva
