/*
 * Reads a file through one fixed buffer whose untaken bytes lie between begin_ and end_; refill()
 * slides them to the front and reads more behind them, so ensure(), take() and nextLine() each see
 * one contiguous run. Text readers call findLineEnd() once, then nextLine() until it returns
 * false.
 */
#include "raysets/ray_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace lumiva {

namespace {

// Room for the longest line, or header field, taken at once.
constexpr std::size_t kBufferBytes = 1 << 20;
// Bytes asked of the kernel at a time when no more is needed: the part of the buffer in use
// then stays in the processor's cache between the kernel's copy and the decoding.
constexpr std::size_t kReadBytes = std::size_t{256} << 10;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Open and read are retried on EINTR; a folder is refused with EISDIR, and only a regular file
// records a size.
RayInput::RayInput(const std::string& path) : path_(path) {
    do fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw fileSystemFailure("Cannot open file", path_, errno);
    struct stat status {};
    const int error = ::fstat(fd_, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    // A throwing constructor runs no destructor, so the descriptor is closed here.
    if (error != 0) {
        ::close(fd_);
        throw fileSystemFailure("Cannot read file", path_, error);
    }
    regular_ = S_ISREG(status.st_mode);
    if (regular_) fileSize_ = static_cast<std::uint64_t>(status.st_size);
    buffer_.resize(kBufferBytes);
}

RayInput::~RayInput() {
    if (fd_ >= 0) ::close(fd_);
}

void RayInput::fail(const std::string& message) const { throw Failure(message).inFile(path_); }

void RayInput::failAtLine(const std::string& message) const {
    Failure failure(message);
    failure.inFile(path_).atLine(line_);
    throw failure;
}

bool RayInput::refill() {
    if (atEnd_) return false;
    // Moving the untaken bytes to the front makes room behind them, keeping a partly read line
    // whole.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A buffer full of untaken bytes cannot grow; atEnd_ stays unset, which nextLine() takes as an
    // overlong line.
    if (end_ == buffer_.size()) return false;
    ssize_t got;
    do got = ::read(fd_, buffer_.data() + end_, std::min(buffer_.size() - end_, kReadBytes));
    while (got < 0 && errno == EINTR);
    if (got < 0) throw fileSystemFailure("Cannot read file", path_, errno);
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
}

std::size_t RayInput::ensure(std::size_t count) {
    while (end_ - begin_ < count && refill()) {
    }
    return end_ - begin_;
}

bool RayInput::take(std::uint64_t count, std::string& out) {
    out.clear();
    while (out.size() < count) {
        if (available() == 0 && !refill()) return false;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(available(), count - out.size()));
        out.append(data(), n);
        consume(n);
    }
    return true;
}

bool RayInput::nextLine(const char*& begin, const char*& end) {
    const char* newline = nullptr;
    for (;;) {
        newline = static_cast<const char*>(
            std::memchr(buffer_.data() + begin_, lineEnd_, end_ - begin_));
        if (newline || !refill()) break;
    }
    // The limit is one less than the buffer so that the newline still fits; the line number is
    // raised first so the failure names the overlong line.
    if (!newline && end_ - begin_ == buffer_.size()) {
        ++line_;
        failAtLine("the line is longer than " + std::to_string(buffer_.size() - 1) + " characters");
    }
    if (!newline && end_ == begin_) return false;  // the end of the file
    ++line_;
    begin = buffer_.data() + begin_;
    // A last line without a line end still counts, but the file may have been cut in it.
    const char* stop = newline ? newline : buffer_.data() + end_;
    // Only a last line that has no end and holds more than blanks is flagged, so trailing blanks
    // do not look like a cut file.
    if (!newline) unterminated_ = std::any_of(begin, stop, [](char c) { return !isBlank(c); });
    consume(static_cast<std::size_t>(stop - begin) + (newline ? 1 : 0));
    end = stop;
    if (end > begin && end[-1] == '\r') --end;
    return true;
}

void RayInput::findLineEnd() {
    for (;;) {
        const char* first = buffer_.data() + begin_;
        const char* last = buffer_.data() + end_;
        const char* p = std::find_if(first, last, [](char c) { return c == '\n' || c == '\r'; });
        // A CR is judged only once the byte after it is buffered or the file has ended, so a CR LF
        // split between reads is not taken for a lone CR; finding no line end at all leaves LF.
        if (p != last && (p + 1 < last || atEnd_)) {
            if (*p == '\r' && (p + 1 == last || p[1] != '\n')) lineEnd_ = '\r';
            return;
        }
        if (!refill()) return;
    }
}

}  // namespace lumiva
