#pragma once
// The signals a program that writes ray sets must meet: SIGINT, SIGTERM and SIGHUP during a
// run remove the temporary ray set, one line says that the target was left unchanged (or,
// after its rename, that it had already been written in full), and
// the process ends by the same signal (so that a shell sees the death by that signal and a
// loop stops on Ctrl-C); without a run in progress they keep their default action. SIGPIPE
// and SIGXFSZ are ignored, so that a reader that goes away or a file-size limit is an
// ordinary write failure, with its message and its cleanup.

#include <string>
#include <vector>

namespace lumiva {

// Installs the handlers; `tool` starts the message ("<tool>: interrupted; ..."). Once, at
// the start of a program.
void handleWritingSignals(const char* tool);

// The temporary file of a ray set being written and its target, for the handler. Both are
// copied; up to kMostRaySets at a time (one run may write several files), beyond which a
// later one takes the place of the oldest. Registering forgets the ray sets already written
// in full. Returns a ticket for the other calls.
inline constexpr int kMostRaySets = 4;
int registerTemporaryRaySet(const char* temporaryPath, const char* targetPath);
// The temporary has been renamed over the target: a signal from now on says that the
// target had already been written in full.
void markRaySetWritten(int ticket);
void unregisterTemporaryRaySet(int ticket);

// A private folder of the program's own scratch files, which the handler removes with the
// files named (at most kMostScratchFiles) whether a run is in progress or not. Copied; up to
// kMostScratchFolders at a time (a check's profiles and its report), each unregistered by
// the ticket its registering returned. With every place taken the folder is not registered
// (the ticket is 0) and an interruption leaves it.
inline constexpr int kMostScratchFiles = 12;
inline constexpr int kMostScratchFolders = 2;
int registerScratchFolder(const std::string& folder, const std::vector<std::string>& files);
void unregisterScratchFolder(int ticket);

}  // namespace lumiva
