/*
 * Gives one order to a ray set's writing: the header marks it started, finish lets the format add
 * its end before the commit, and failed reports the target's fate.
 */
#include "raysets/ray_set_writing.h"

#include <string>

#include "base/failure.h"

namespace lumiva {

void RaySetWriting::header(std::string_view bytes) {
    started_ = true;
    file_.write(bytes);
}

void RaySetWriting::finish(const RaySetFormat& format, const RaySetFacts& facts) {
    format.finish(file_, facts);
    file_.commit();
}

Failure RaySetWriting::failed(const Failure& failure) {
    const bool replacedWhole = file_.discard();
    // A device or a pipe holds what was written so far: nothing, before the header.
    const auto outcome = [&](const std::string& path) {
        // "Incomplete" applies only when bytes reached a device or pipe after the header.
        // Otherwise the wording depends on whether a file existed before.
        return !replacedWhole && started_ ? "; the ray set " + path + " is incomplete"
               : file_.replacesAFile()    ? "; " + path + " was left unchanged"
                                          : "; no ray set was written to " + path;
    };
    return failure.followedBy(outcome(escaped(file_.path())), outcome(quotedPath(file_.path())));
}

}  // namespace lumiva
