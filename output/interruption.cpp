#include "output/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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
std::atomic<int> gActive{0};  // the ticket of the registered run, 0 for none
std::atomic<int> gTickets{0};

// A registered scratch folder. Its state: 0 free, kFilling while a registering copies the
// paths in (the handler leaves it alone), else the ticket of the folder in force.
constexpr int kFilling = -1;
struct ScratchFolder {
    std::atomic<int> state{0};
    char paths[kMostScratchFiles + 1][PATH_MAX];  // the files, then the folder
    int files = 0;
};
ScratchFolder gScratch[kMostScratchFolders];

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
    for (ScratchFolder& scratch : gScratch) {
        int ticket = scratch.state.load();
        if (ticket <= 0 || !scratch.state.compare_exchange_strong(ticket, 0)) continue;
        for (int i = 0; i < scratch.files; ++i) ::unlink(scratch.paths[i]);
        ::rmdir(scratch.paths[scratch.files]);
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

int registerScratchFolder(const std::string& folder, const std::vector<std::string>& files) {
    for (ScratchFolder& scratch : gScratch) {
        int free = 0;
        if (!scratch.state.compare_exchange_strong(free, kFilling)) continue;
        scratch.files = 0;
        for (const std::string& file : files) {
            if (scratch.files == kMostScratchFiles) break;
            copyInto(scratch.paths[scratch.files++], PATH_MAX, file.c_str());
        }
        copyInto(scratch.paths[scratch.files], PATH_MAX, folder.c_str());
        const int ticket = ++gTickets;
        scratch.state.store(ticket);
        return ticket;
    }
    return 0;
}

void unregisterScratchFolder(int ticket) {
    if (ticket <= 0) return;
    for (ScratchFolder& scratch : gScratch) {
        int expected = ticket;
        if (scratch.state.compare_exchange_strong(expected, 0)) return;
    }
}

}  // namespace lumiva
