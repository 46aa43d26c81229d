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

// "Line 3 of file 'x.ang' is longer than 1048576 characters", in the window's words and
// the batch tools'.
Failure lineTooLong(const std::string& path, std::size_t line, std::size_t mostChars) {
    const std::string number = std::to_string(line);
    const std::string bound = " is longer than " + std::to_string(mostChars) + " characters";
    return Failure("Line " + number + " of file " + escaped(path) + bound)
        .namedFile(path)
        .inBatchWords("Line " + number + " of file " + quotedPath(path) + bound);
}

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

LineReader::LineReader(const std::string& path, Limits limits)
    : limits_(std::move(limits)), file_(std::make_unique<RegularFileReader>(path)),
      buffer_(65536) {}

LineReader::LineReader(std::string_view text, Limits limits)
    : data_(text.data()), size_(text.size()), limits_(std::move(limits)) {}

bool LineReader::next(std::string& line) {
    if (ended_) return false;
    line.clear();
    const bool dropsEnd = limits_.dropsDosEndOfFile;
    for (;;) {
        if (at_ == size_ && !fill()) return endText(line);
        if (std::exchange(afterCr_, false) && data_[at_] == '\n') {
            ++at_;
            continue;
        }
        // The run of ordinary characters up to the next line end, taken at once. A 0x1A
        // stops it only as the last byte at hand: only there can it be the file's last.
        std::size_t stop = at_;
        while (stop < size_ && !isLineEnd(data_[stop]) &&
               !(dropsEnd && data_[stop] == kDosEndOfFile && stop + 1 == size_))
            ++stop;
        append(line, std::string_view(data_ + at_, stop - at_));
        at_ = stop;
        if (at_ == size_) continue;
        const char c = data_[at_++];
        if (dropsEnd && c == kDosEndOfFile) {
            if (!fill()) return endText(line);
            append(line, std::string_view(&c, 1));
            continue;
        }
        if (c == '\0') return endText(line);
        afterCr_ = c == '\r';
        ++lines_;
        return true;
    }
}

void LineReader::append(std::string& line, std::string_view run) const {
    if (line.size() + run.size() > limits_.mostLineChars) throw limits_.tooLong(lines_ + 1);
    line.append(run);
}

bool LineReader::endText(const std::string& line) {
    ended_ = true;
    if (line.empty()) return false;
    ++lines_;
    lineOpen_ = true;
    return true;
}

bool LineReader::fill() {
    if (!file_) return false;
    size_ = file_->read(buffer_.data(), buffer_.size());
    data_ = buffer_.data();
    at_ = 0;
    read_ += size_;
    if (read_ > limits_.mostBytes) throw limits_.tooLarge();
    return size_ > 0;
}

std::vector<std::string> readLines(const std::string& path, std::size_t count) {
    LineReader reader(path, {kMostLineChars,
                             [&path](std::size_t line) {
                                 return lineTooLong(path, line, kMostLineChars);
                             },
                             static_cast<std::size_t>(-1), nullptr, false});
    std::vector<std::string> lines;
    for (std::string line; lines.size() < count && reader.next(line);)
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> splitLines(std::string_view text) {
    LineReader reader(text, {std::numeric_limits<std::size_t>::max(), nullptr,
                             static_cast<std::size_t>(-1), nullptr, false});
    std::vector<std::string> lines;
    for (std::string line; reader.next(line);) lines.push_back(std::move(line));
    return lines;
}

}  // namespace lumiva
