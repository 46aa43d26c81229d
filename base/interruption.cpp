#include "base/interruption.h"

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
        std::string(gTool) + ": interrupted; " + quotedPath(targetPath) + " was left unchanged\n";
    copyInto(slot->message, sizeof slot->message, message.c_str());
    slot->messageSize = std::strlen(slot->message);
    const std::string written = std::string(gTool) + ": interrupted; " + quotedPath(targetPath) +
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
