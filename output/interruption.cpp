#include "output/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace lumiva {

namespace {

// What the handler needs, prepared before it can run: it may only call async-signal-safe
// functions, so the message and the path are ready-made bytes.
constexpr std::size_t kMostBytes = 8192;
char gTool[64] = "lumiva";
char gTemporary[kMostBytes];
char gMessage[kMostBytes];
std::size_t gMessageSize = 0;
char gWrittenMessage[kMostBytes];  // when the temporary was already renamed over the target
std::size_t gWrittenMessageSize = 0;
std::atomic<int> gActive{0};                       // the ticket of the registered run, 0 for none
char gScratch[kMostScratchFiles + 1][kMostBytes];  // the files, then the folder
int gScratchCount = 0;                             // files before the folder
std::atomic<bool> gScratchActive{false};
std::atomic<int> gTickets{0};

void copyInto(char* to, std::size_t room, const char* from) {
    std::size_t n = std::strlen(from);
    if (n >= room) n = room - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

extern "C" void onInterruption(int signalNumber) {
    if (gActive.exchange(0) != 0) {
        // A signal between the rename and the unregistering finds no temporary: the target
        // is then the new ray set, whole, and must not be called unchanged.
        const bool renamed = ::unlink(gTemporary) != 0 && errno == ENOENT;
        ssize_t ignored = renamed ? ::write(STDERR_FILENO, gWrittenMessage, gWrittenMessageSize)
                                  : ::write(STDERR_FILENO, gMessage, gMessageSize);
        (void)ignored;
    }
    if (gScratchActive.exchange(false)) {
        for (int i = 0; i < gScratchCount; ++i) ::unlink(gScratch[i]);
        ::rmdir(gScratch[gScratchCount]);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

}  // namespace

void handleWritingSignals(const char* tool) {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    copyInto(gTool, sizeof gTool, tool);
    struct sigaction action {};
    action.sa_handler = onInterruption;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

int registerTemporaryRaySet(const char* temporaryPath, const char* targetPath) {
    gActive.store(0);
    copyInto(gTemporary, sizeof gTemporary, temporaryPath);
    const std::string message =
        std::string(gTool) + ": interrupted; " + escaped(targetPath) + " was left unchanged\n";
    copyInto(gMessage, sizeof gMessage, message.c_str());
    gMessageSize = std::strlen(gMessage);
    const std::string written = std::string(gTool) + ": interrupted; " + escaped(targetPath) +
                                " had already been written in full\n";
    copyInto(gWrittenMessage, sizeof gWrittenMessage, written.c_str());
    gWrittenMessageSize = std::strlen(gWrittenMessage);
    const int ticket = ++gTickets;
    gActive.store(ticket);
    return ticket;
}

void unregisterTemporaryRaySet(int ticket) {
    int expected = ticket;
    gActive.compare_exchange_strong(expected, 0);
}

void registerScratchFolder(const std::string& folder, const std::vector<std::string>& files) {
    gScratchActive.store(false);
    gScratchCount = 0;
    for (const std::string& file : files) {
        if (gScratchCount == kMostScratchFiles) break;
        copyInto(gScratch[gScratchCount++], kMostBytes, file.c_str());
    }
    copyInto(gScratch[gScratchCount], kMostBytes, folder.c_str());
    gScratchActive.store(true);
}

void unregisterScratchFolder() { gScratchActive.store(false); }

}  // namespace lumiva
