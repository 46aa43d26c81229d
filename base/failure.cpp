/*
 * Builds the messages a Failure carries and the text the batch commands print for it. The setters
 * record the file, line, column, reason, errno and batch wording, each only while still unset, so
 * the details from the innermost handler survive when outer handlers add theirs. located() joins
 * these into one line, and followedBy copies a failure with words appended. The helpers write
 * control bytes as \xNN so that a message stays on one line, and the factory functions build the
 * common failures with their file and batch words already filled in.
 */
#include "base/failure.h"

#include <cstring>

namespace lumiva {

namespace {

// The cut that echoed() applies, counted in input bytes before escaping, so an echo can be longer
// than 64 characters; paths go through escaped() and are never cut.
constexpr std::size_t kMostEchoedChars = 64;

void appendEscaped(std::string& out, std::string_view input) {
    static const char kHex[] = "0123456789abcdef";
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL are rewritten, so bytes from 0x80 up pass through and
        // UTF-8 text keeps its characters; a tab (0x09) becomes "\x09".
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            // The high nibble comes first, then the low one: 0x1b gives '1' and then 'b'.
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
}

}  // namespace

Failure& Failure::inFile(const std::string& path) {
    if (file_.empty()) file_ = escaped(path);
    return *this;
}

Failure& Failure::namedFile(const std::string& path) {
    if (file_.empty()) {
        file_ = escaped(path);
        fileNamed_ = true;
    }
    return *this;
}

Failure& Failure::atLine(std::size_t line) {
    // Zero means unknown here, so atLine(0) changes nothing and a later call can still set the
    // line.
    if (line_ == 0) line_ = line;
    return *this;
}

Failure& Failure::atColumn(std::size_t column) {
    if (column_ == 0) column_ = column;
    return *this;
}

Failure& Failure::because(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
    return *this;
}

Failure& Failure::withErrorNumber(int errorNumber) {
    if (errorNumber_ == 0) errorNumber_ = errorNumber;
    return *this;
}

Failure& Failure::inBatchWords(const std::string& words) {
    if (batchWords_.empty()) batchWords_ = words;
    return *this;
}

Failure Failure::followedBy(const std::string& words, const std::string& batchWords) const {
    // The reason is not copied; it is folded into the batch words instead, so located() on the
    // result does not print it a second time.
    Failure result(what() + words);
    result.file_ = file_;
    result.fileNamed_ = fileNamed_;
    result.line_ = line_;
    result.column_ = column_;
    result.errorNumber_ = errorNumber_;
    // "...: <reason>; 'out.dat' was left unchanged", not the reason after the outcome.
    result.batchWords_ = batchWords_.empty() ? std::string(what()) : batchWords_;
    if (!reason_.empty()) result.batchWords_ += ": " + reason_;
    result.batchWords_ += batchWords;
    return result;
}

std::string Failure::located() const {
    const std::string message = batchWords_.empty() ? std::string(what()) : batchWords_;
    std::string text;
    if (!file_.empty() && (line_ > 0 || !fileNamed_)) {
        text = "'" + file_ + "'";
        if (line_ > 0) text += ", line " + std::to_string(line_);
        if (line_ > 0 && column_ > 0) text += ", column " + std::to_string(column_);
        text += ": ";
    }
    text += message;
    // The reason always comes last, after the batch words or what().
    if (!reason_.empty()) text += ": " + reason_;
    return text;
}

std::string quotedInput(std::string_view input) { return "'" + echoed(input) + "'"; }

std::string echoed(std::string_view input) {
    std::string text;
    appendEscaped(text, input.substr(0, kMostEchoedChars));
    // A 100-byte input gives its first 64 bytes, escaped, then "...".
    if (input.size() > kMostEchoedChars) text += "...";
    return text;
}

std::string escaped(std::string_view input) {
    std::string text;
    appendEscaped(text, input);
    return text;
}

std::string quotedPath(std::string_view path) { return "'" + escaped(path) + "'"; }

Failure cannotOpenFile(std::string_view path) {
    // what() keeps the unquoted path, while the batch words quote it.
    Failure failure("Cannot open file " + escaped(path));
    failure.namedFile(std::string(path));
    failure.inBatchWords("Cannot open file " + quotedPath(path));
    return failure;
}

Failure listIndexOutOfBounds(long long index) {
    return Failure("List index out of bounds (" + std::to_string(index) + ")");
}

Failure notValidFloat(std::string_view text) {
    return Failure("'" + echoed(text) + "' is not a valid floating point value");
}

Failure notValidInteger(std::string_view text) {
    return Failure("'" + echoed(text) + "' is not a valid integer value");
}

Failure fileSystemFailure(std::string_view what, std::string_view path, int errorNumber) {
    // The errno's text from strerror ends the message; namedFile keeps located() from naming the
    // path a second time.
    Failure failure(std::string(what) + " '" + escaped(path) + "': " + std::strerror(errorNumber));
    failure.namedFile(std::string(path));
    failure.withErrorNumber(errorNumber);
    return failure;
}

}  // namespace lumiva
