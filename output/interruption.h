#pragma once
// SIGINT, SIGTERM and SIGHUP during a run: the temporary ray set is removed, one line says
// that the target was left unchanged, and the process ends by the same signal (so that a
// shell sees the death by that signal and a loop stops on Ctrl-C). Without a run in
// progress the signals keep their default action.

namespace lumiva {

// Installs the handlers; `tool` starts the message ("<tool>: interrupted; ..."). Once, at
// the start of a program.
void endRunsCleanlyOnInterruption(const char* tool);

// The temporary file of the run in progress and its target, for the handler. Both are
// copied; only one run at a time is registered (a later one replaces it). Returns a
// ticket for unregister.
int registerTemporaryRaySet(const char* temporaryPath, const char* targetPath);
void unregisterTemporaryRaySet(int ticket);

}  // namespace lumiva
