#pragma once
// The two ways a handler can end early. A Failure carries a message that the default
// error dialog (or a batch command) shows; a SilentCancellation ends the handler and
// shows nothing. Both travel unchanged through nested handlers.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumiva {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}

    // Where the failure happened and why, for the batch commands, which name the file and
    // the line of every failure; the window shows what() alone, its texts as they always
    // were. The innermost knows best: what is set once is not replaced from further out.
    Failure& inFile(const std::string& path);
    // The same for a message that names the file itself ("Cannot open file <path>"): the
    // batch form then adds no second name.
    Failure& namedFile(const std::string& path);
    Failure& atLine(std::size_t line);
    // The column within the line, for a reader that knows it (a TOML file's key).
    Failure& atColumn(std::size_t column);
    Failure& because(const std::string& reason);
    // The operating system's error number (errno) of a failure on a file, for a caller
    // that tells them apart (Python's OSError); 0 when there is none.
    Failure& withErrorNumber(int errorNumber);
    const std::string& file() const { return file_; }
    bool fileNamed() const { return fileNamed_; }
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }
    const std::string& reason() const { return reason_; }
    int errorNumber() const { return errorNumber_; }

    // "'<file>', line <n>, column <c>: <what()>: <reason>", each part only when known (the
    // column only with its line); the file is left
    // out when what() names it already (namedFile), unless a line is known.
    std::string located() const;
    // The words the batch commands show instead of what(), for a text the window must keep
    // but which tells a command-line user nothing ("List index out of bounds (2)"), or
    // which names a file without the quotes every batch message puts around a name.
    Failure& inBatchWords(const std::string& words);

    // The same failure with words added at its end, what a run then did with its output:
    // `words` after what(), `batchWords` after the batch commands' words (and the reason,
    // which would otherwise follow them). The file and the line stay.
    Failure followedBy(const std::string& words, const std::string& batchWords) const;

private:
    std::string file_;
    bool fileNamed_ = false;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
    std::string reason_;
    std::string batchWords_;
    int errorNumber_ = 0;
};

class SilentCancellation : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

// Input echoed in a message: control characters written as \xNN, and a text longer than
// 64 characters cut to its first 64 followed by "...", so that a message stays one
// readable line whatever a file holds.
std::string echoed(std::string_view input);
// Input quoted in a message: echoed, in single quotes ("'12x'").
std::string quotedInput(std::string_view input);
// The same without the cut, for paths, which must stay whole to be of use.
std::string escaped(std::string_view input);
// A path as every message of the batch commands names it: escaped, in single quotes, so
// that a name with blanks or one like a word of the sentence still reads as a name.
std::string quotedPath(std::string_view path);

// The platform's own message texts, kept exactly as users have always seen them; the
// batch commands quote the file's name (inBatchWords).
Failure cannotOpenFile(std::string_view path);
Failure listIndexOutOfBounds(long long index);
Failure notValidFloat(std::string_view text);
Failure notValidInteger(std::string_view text);

// An operating-system failure on a file: "<what> '<path>': <reason of errno>", naming the
// file and carrying the errno.
Failure fileSystemFailure(std::string_view what, std::string_view path, int errorNumber);

}  // namespace lumiva
