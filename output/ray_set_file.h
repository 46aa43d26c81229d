#pragma once
// The ray-set file, replaced whole or not at all. A regular file (or a path where nothing
// is yet) is written under a hidden temporary name in the target's folder,
// ".<name>.lumiva-partial.<process id>", and renamed over the target only once the last
// byte is written and the file closed without error; until then the previous ray set stays
// as it was, and a failed or interrupted run removes only its temporary file. A device or
// a pipe (/dev/null, a FIFO, standard output) is written directly. Every write and the
// close are checked; a failure names the user's path and the system's reason.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

    // Writes `bytes` over bytes already written, `offset` from the start (what a header can
    // only state at the end), after the buffered bytes. Returns false and writes nothing
    // for a device or a pipe, which cannot go back. Throws on a failed write.
    bool writeAt(std::uint64_t offset, std::string_view bytes);

    // Flushes and closes the complete ray set and puts it in the target's place. Throws on
    // a failed write, close or rename; does nothing more once done.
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

private:
    void writeBeyondBuffer(std::string_view bytes);
    void flush();
    void throwIfUnusable() const;
    void writeAll(const char* data, std::size_t size);
    [[noreturn]] void fail(std::string_view what, int errorNumber);
    void releaseBuffer();
    void openTemporary(const std::string& target);
    void removeTemporary();

    std::string path_;       // as the user gave it, for every message
    std::string target_;     // the file a rename puts the ray set in; empty when direct
    std::string temporary_;  // empty when writing directly
    Options options_;
    bool replaces_ = false;
    int fd_ = -1;
    int ticket_ = 0;
    std::vector<char> buffer_;  // empty once closed or failed
    std::size_t used_ = 0;
    std::size_t written_ = 0;
    // The first failure's message; flush() and commit() repeat it, the file being incomplete.
    std::string failure_;
};

// Whether two paths name the same existing file, links followed.
bool sameFile(const std::string& a, const std::string& b);

// The decision of checkRoom, for tests: a Failure when `available` is less than 90 % of
// `expected`.
void checkRoomFor(const std::string& path, std::uint64_t expected, std::uint64_t available);

}  // namespace lumiva
