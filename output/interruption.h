#pragma once
// The signals a program that writes ray sets must meet: SIGINT, SIGTERM and SIGHUP during a
// run remove the temporary ray set, one line says that the target was left unchanged, and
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

// The temporary file of the run in progress and its target, for the handler. Both are
// copied; only one run at a time is registered (a later one replaces it). Returns a
// ticket for unregister.
int registerTemporaryRaySet(const char* temporaryPath, const char* targetPath);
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
