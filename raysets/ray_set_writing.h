#pragma once
// The one way a ray set is written, by lumiva-gen and the window (generateRaySet),
// lumiva-convert and its --join alike: into a RaySetFile opened on the target (a hidden
// temporary beside it, ray_set_file.h), the header, the rays, what the format adds once the
// last ray is written, and the commit that puts the file in the target's place. A failure
// on the way discards the file and is thrown again followed by what became of the target:
//   "...; <path> was left unchanged"          the file the ray set was to replace
//   "...; no ray set was written to <path>"   nothing there before, or nothing written yet
//                                             into a device or a pipe
//   "...; the ray set <path> is incomplete"   a device or a pipe that holds part of one

#include <string_view>
#include <utility>

#include "base/failure.h"
#include "raysets/ray_set_file.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

class RaySetWriting {
public:
    explicit RaySetWriting(RaySetFile& file) : file_(file) {}

    // For the rays, and what a header states only at the end.
    RaySetFile& file() { return file_; }

    // The bytes before the first ray; from here on a device or a pipe holds part of a set.
    void header(std::string_view bytes);
    // After the last ray: what the format adds at the end (`facts` as they are then), and
    // the commit.
    void finish(const RaySetFormat& format, const RaySetFacts& facts);
    // The commit alone, for a ray set whose bytes are all written.
    void commit() { file_.commit(); }

    // Discards the file and gives the failure followed by what became of the target, in the
    // window's words and the batch tools'.
    Failure failed(const Failure& failure);

private:
    RaySetFile& file_;
    bool started_ = false;
};

// Runs `steps(RaySetWriting&)`, which write the header, the rays, and end with finish() or
// commit(); a Failure they throw is thrown again as RaySetWriting::failed tells it.
template <class Steps>
void writeRaySet(RaySetFile& file, Steps&& steps) {
    RaySetWriting writing(file);
    try {
        std::forward<Steps>(steps)(writing);
    } catch (const Failure& failure) {
        throw writing.failed(failure);
    }
}

}  // namespace lumiva
