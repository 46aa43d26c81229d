#pragma once
// Single-byte text files as the configuration and distribution files are read: split into
// lines at CR LF, LF or CR, a NUL byte ending the text. Only the lines a reader needs are
// read, and no line may be longer than a fixed bound, so that no input, however large or
// endless, is read whole into memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace lumiva {

// Far above any legal line: 999 values of a few dozen characters, or a path.
inline constexpr std::size_t kMostLineChars = 1 << 20;

// A regular file open for reading. Opening a FIFO waits for no writer, and a folder, a
// device or a pipe is refused: cannotOpenFile(path) with the system's reason, or "not a
// regular file", as for a file that cannot be opened or read. One opening for every
// reader of text files, so that each refuses the same things with the same words.
class RegularFileReader {
public:
    explicit RegularFileReader(const std::string& path);
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    // Up to `size` bytes into `buffer`; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t size);

private:
    std::string path_;
    int fd_ = -1;
};

// A regular file, or a text in memory, split into lines as they are asked for: lines ended
// by CR LF, LF or CR, a NUL ending the text, a last line without a line end still counted.
// One splitter for every reader of text, so that a text parses as the file that holds it.
class LineReader {
public:
    struct Limits {
        // A longer line throws `tooLong(line number)`.
        std::size_t mostLineChars = kMostLineChars;
        std::function<Failure(std::size_t line)> tooLong;
        // Reading the file beyond this many bytes throws `tooLarge()`.
        std::size_t mostBytes = static_cast<std::size_t>(-1);
        std::function<Failure()> tooLarge;
        // A 0x1A that is the file's last byte, which DOS editors add, is no part of the text.
        bool dropsDosEndOfFile = false;
    };
    LineReader(const std::string& path, Limits limits);
    LineReader(std::string_view text, Limits limits);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line end; false at the end of the text.
    bool next(std::string& line);

protected:
    static constexpr char kDosEndOfFile = '\x1A';

    // The next bytes of the file into the buffer; false at its end, and always for a text
    // in memory, which is at hand whole.
    bool fill();

    const char* data_ = nullptr;  // the bytes at hand: the buffer, or the text in memory
    std::size_t at_ = 0, size_ = 0, lines_ = 0;
    bool afterCr_ = false;
    bool lineOpen_ = false;  // the text ended within line lines_, at a NUL

private:
    static bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
    void append(std::string& line, std::string_view run) const;
    // The text ends here: a line holding anything is its last.
    bool endText(const std::string& line);

    Limits limits_;
    std::unique_ptr<RegularFileReader> file_;  // none: a text in memory
    std::vector<char> buffer_;
    std::size_t read_ = 0;
    bool ended_ = false;
};

// The first `count` lines of the regular file at `path` (all of them when it has fewer);
// a last line without a line end still counts. Throws cannotOpenFile(path), with the
// system's reason or "not a regular file", when the file cannot be opened or read or is a
// folder, a device or a pipe (which is never opened for reading, so nothing waits on it),
// and a Failure naming the file and the line for a line of more than kMostLineChars.
std::vector<std::string> readLines(const std::string& path, std::size_t count);

// The same split of a text already in memory, without a bound.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace lumiva
