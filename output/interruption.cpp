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

struct RaySetSlot {
    std::atomic<int> ticket{0};  // 0: free
    std::atomic<bool> written{false};
    char temporary[kMostBytes];
    char message[kMostBytes];
    std::size_t messageSize = 0;
    char writtenMessage[kMostBytes];  // once the temporary was renamed over the target
    std::size_t writtenMessageSize = 0;
};
RaySetSlot gRaySets[kMostRaySets];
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
    for (RaySetSlot& slot : gRaySets) {
        if (slot.ticket.exchange(0) == 0) continue;
        // A signal between the rename and its marking finds no temporary: the target is
        // then the new ray set, whole, and must not be called unchanged.
        const bool renamed =
            slot.written.load() || (::unlink(slot.temporary) != 0 && errno == ENOENT);
        ssize_t ignored = renamed ? ::write(STDERR_FILENO, slot.writtenMessage,
                                            slot.writtenMessageSize)
                                  : ::write(STDERR_FILENO, slot.message, slot.messageSize);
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
    // A new run: what earlier ones wrote in full is no longer news.
    for (RaySetSlot& s : gRaySets)
        if (s.written.load()) s.ticket.store(0);
    // A free slot, else the oldest.
    RaySetSlot* slot = nullptr;
    for (RaySetSlot& s : gRaySets)
        if (!slot && s.ticket.load() == 0) slot = &s;
    if (!slot) {
        slot = &gRaySets[0];
        for (RaySetSlot& s : gRaySets)
            if (s.ticket.load() < slot->ticket.load()) slot = &s;
    }
    slot->ticket.store(0);
    slot->written.store(false);
    copyInto(slot->temporary, sizeof slot->temporary, temporaryPath);
    const std::string message =
        std::string(gTool) + ": interrupted; " + escaped(targetPath) + " was left unchanged\n";
    copyInto(slot->message, sizeof slot->message, message.c_str());
    slot->messageSize = std::strlen(slot->message);
    const std::string written = std::string(gTool) + ": interrupted; " + escaped(targetPath) +
                                " had already been written in full\n";
    copyInto(slot->writtenMessage, sizeof slot->writtenMessage, written.c_str());
    slot->writtenMessageSize = std::strlen(slot->writtenMessage);
    const int ticket = ++gTickets;
    slot->ticket.store(ticket);
    return ticket;
}

void markRaySetWritten(int ticket) {
    for (RaySetSlot& slot : gRaySets)
        if (slot.ticket.load() == ticket) slot.written.store(true);
}

void unregisterTemporaryRaySet(int ticket) {
    for (RaySetSlot& slot : gRaySets) {
        int expected = ticket;
        slot.ticket.compare_exchange_strong(expected, 0);
    }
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
