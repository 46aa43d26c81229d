#pragma once
// The bytes of a ray set being read, through one buffer, for the formats' readers: binary
// ones take bytes, text ones take lines. Nothing of a format is known here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumiva {

class RayInput {
public:
    // Opens `path` (a regular file, a device or a pipe, not a folder). Throws a Failure.
    explicit RayInput(const std::string& path);
    ~RayInput();
    RayInput(const RayInput&) = delete;
    RayInput& operator=(const RayInput&) = delete;

    const std::string& path() const { return path_; }
    bool regular() const { return regular_; }
    // The size of a regular file; 0 for a device or a pipe.
    std::uint64_t fileSize() const { return fileSize_; }
    // The most bytes ensure() can make available at once.
    std::size_t capacity() const { return buffer_.size(); }

    // Makes at least `count` bytes (at most capacity()) available at the current position
    // when the file still has them; returns how many are available.
    std::size_t ensure(std::size_t count);
    const char* data() const { return buffer_.data() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    void consume(std::size_t count) {
        begin_ += count;
        taken_ += count;
    }
    // Bytes taken so far: the offset in the file of data().
    std::uint64_t offset() const { return taken_; }
    // Whether the file has no byte left beyond those taken.
    bool exhausted() { return ensure(1) == 0; }
    // Exactly `count` bytes into `out`, however many buffers they span; false (with `out`
    // holding what there was) when the file ends first.
    bool take(std::uint64_t count, std::string& out);

    // Text: lines end in LF (CR LF read alike) unless the first line end is a CR alone, as
    // in files of older Mac programs; then every line ends in CR. Call once before the
    // first line.
    void findLineEnd();
    // The next line without its end; false at the end of the file. A line longer than the
    // buffer is a failure.
    bool nextLine(const char*& begin, const char*& end);
    // The number of the last line read, from 1.
    std::uint64_t line() const { return line_; }
    // The last line read has no line end (and is not blank), so the file may have been
    // cut short inside it.
    bool lastLineUnterminated() const { return unterminated_; }
    // Makes the failure of the next failAtLine() name `line` instead of the last one.
    void setLine(std::uint64_t line) { line_ = line; }

    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void failAtLine(const std::string& message) const;

private:
    bool refill();

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t fileSize_ = 0;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;  // the bytes of the file not yet taken
    bool atEnd_ = false;               // the file has no more bytes beyond the buffer
    std::uint64_t taken_ = 0;
    std::uint64_t line_ = 0;
    char lineEnd_ = '\n';
    bool unterminated_ = false;
};

}  // namespace lumiva
