#pragma once
// Single-byte text files as the configuration and distribution files are read: split into
// lines at CR LF, LF or CR, a NUL byte ending the text. Only the lines a reader needs are
// read, and no line may be longer than a fixed bound, so that no input, however large or
// endless, is read whole into memory.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The first `count` lines of the regular file at `path` (all of them when it has fewer);
// a last line without a line end still counts. Throws cannotOpenFile(path), with the
// system's reason or "not a regular file", when the file cannot be opened or read or is a
// folder, a device or a pipe (which is never opened for reading, so nothing waits on it),
// and a Failure naming the file and the line for a line of more than kMostLineChars.
std::vector<std::string> readLines(const std::string& path, std::size_t count);

// The same split of a text already in memory, without a bound.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace lumiva
