#pragma once
// The ray-set file, replaced whole or not at all. A regular file (or a path where nothing
// is yet) is written under a hidden temporary name in the target's folder,
// ".<name>.lumiva-partial.<process id>", and renamed over the target only once the last
// byte is written and the file closed without error; until then the previous ray set stays
// as it was, and a failed or interrupted run removes only its temporary file. A name too
// long for that is cut before the mark (the process id stays). A device or a pipe
// (/dev/null, a FIFO) is written directly. Standard output (/dev/stdout, which the commands
// make of "-"; for the window "-" stays a file's name) is written as the descriptor it is,
// never reopened by name, at its position: whatever it is (a pipe, a file the shell opened,
// in append mode or not), the bytes go after what it holds. Every write and the close are
// checked; a failure names the user's path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace lumiva {

struct RaySetFileOptions {
    // Flush the file to the disk before it replaces the target (as `sync` would).
    bool syncToDisk = false;
};

class RaySetFile {
public:
    using Options = RaySetFileOptions;

    static constexpr std::size_t kDefaultBufferSize = 1 << 20;

    // Opens the ray set for writing. Throws a Failure ("Cannot create file '<path>':
    // <reason>") when the target may not be written or the temporary file cannot be
    // created. Removes temporaries of this target left by runs that no longer live.
    explicit RaySetFile(std::string path, std::size_t bufferSize = kDefaultBufferSize,
                        Options options = {});
    // Removes the temporary file of a ray set never committed.
    ~RaySetFile();

    RaySetFile(const RaySetFile&) = delete;
    RaySetFile& operator=(const RaySetFile&) = delete;

    // Fails when the file system clearly cannot hold `expectedBytes` more (it has less
    // than 90 % of them free), naming both figures. Nothing for a device or a pipe.
    void checkRoom(std::uint64_t expectedBytes) const;

    void write(std::string_view bytes) {
        if (bytes.size() <= buffer_.size() - used_) {
            if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            writeBeyondBuffer(bytes);
        }
    }
    void write(const char* bytes, std::size_t size) { write(std::string_view(bytes, size)); }
    // Hands `bytes` to the system at once, after what is buffered, without copying them
    // into the buffer: for large blocks that are already in their final form.
    void writeThrough(std::string_view bytes);

    // Writes `bytes` over bytes already written, `offset` from the start of the ray set
    // (what a header can only state at the end), after the buffered bytes. Returns false
    // and writes nothing for a device or a pipe, which cannot go back, and for a standard
    // output in append mode, where a positioned write would append. Throws on a failed
    // write.
    bool writeAt(std::uint64_t offset, std::string_view bytes);

    // Flushes and closes the complete ray set and puts it in the target's place. Throws on
    // a failed write, close or rename; does nothing more once done. A signal after the
    // rename says that the target had already been written in full.
    void commit();

    // After a failure: closes the file quietly and removes the temporary one. Returns
    // whether the ray set was written under a temporary name (so that the target is as it
    // was); false for a device or a pipe, which may hold part of a ray set.
    bool discard();

    const std::string& path() const { return path_; }
    // Whether the target existed before (and so, after a discard, is unchanged).
    bool replacesAFile() const { return replaces_; }
    // Bytes written so far, buffered ones included.
    std::size_t bytesWritten() const { return written_ + used_; }

    // The file the rename replaces (links followed); empty when written directly.
    const std::string& target() const { return target_; }

private:
    friend void commitTogether(std::span<RaySetFile* const> files);

    void openStandardOutput();
    void finishWriting();
    void putInPlace();
    void writeBeyondBuffer(std::string_view bytes);
    void flush();
    void throwIfUnusable() const;
    void writeAll(const char* data, std::size_t size);
    [[noreturn]] void fail(std::string_view what, int errorNumber);
    void releaseBuffer();
    void openTemporary(const std::string& target);
    void forgetTemporary();
    void releaseTemporaryName();
    void removeTemporary();

    std::string path_;       // as the user gave it, for every message
    std::string target_;     // the file a rename puts the ray set in; empty when direct
    std::string temporary_;  // empty when writing directly
    Options options_;
    bool replaces_ = false;
    bool standardOutput_ = false;
    // Where the ray set starts in its file, for writeAt: 0 in a temporary file, the
    // position it was given at in a standard output that can be written at a position;
    // -1 where there is no going back (a device, a pipe, append mode).
    std::int64_t startOffset_ = -1;
    int fd_ = -1;
    int ticket_ = 0;
    std::vector<char> buffer_;  // empty once closed or failed
    std::size_t used_ = 0;
    std::size_t written_ = 0;
    // The first failure; flush() and commit() repeat it, the file being incomplete.
    std::optional<Failure> failure_;
};

// Several files of one run, committed together: each is written out and closed, and only
// then are they renamed into place, in order. When a rename fails, the targets already
// replaced get their previous file back (from a link kept to each), so that the run
// changes all of its files or none; only a crash between two renames can leave a mix.
// Throws the failure, naming the file that could not be put in place.
void commitTogether(std::span<RaySetFile* const> files);

// Whether two paths name the same existing file, links followed.
bool sameFile(const std::string& a, const std::string& b);

// Whether two ray-set paths end at one file once their links are followed (the file need
// not exist yet): their runs would write over each other.
bool sameTarget(const std::string& a, const std::string& b);

// Whether a path names the standard output (/dev/stdout).
bool namesStandardOutput(const std::string& path);

// Whether the standard output is the file `path` names: writing a ray set there would
// destroy that file while it is read.
bool standardOutputIs(const std::string& path);

// To be called at the start of a program, before it opens any file. A standard stream
// that is closed gets /dev/null, so that no file opened later takes its number (the input
// would otherwise become "standard output" and be written over); writing a ray set to a
// standard output that was closed is then an error.
void holdStandardStreams();

// A seam for tests: called right after a temporary file is renamed over its target.
void setAfterRenameHookForTesting(void (*hook)());

// The decision of checkRoom, for tests: a Failure when `available` is less than 90 % of
// `expected`.
void checkRoomFor(const std::string& path, std::uint64_t expected, std::uint64_t available);

}  // namespace lumiva
