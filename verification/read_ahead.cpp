/*
 * Overlaps reading with checking: one thread fills a ring of kBlocks blocks while the consumer
 * takes them in order through next(), with produced_ and consumed_ counted under one mutex and
 * condition variable. A read failure is stored and rethrown only after earlier blocks are taken;
 * the destructor stops and joins the thread.
 */
#include "verification/read_ahead.h"

namespace lumiva {

ReadAhead::ReadAhead(RayReader& reader) : reader_(reader), blocks_(kBlocks) {
    for (Block& b : blocks_) b.rays.resize(kRaysPerBlock);
    thread_ = std::thread([this] { readAll(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::span<const RayRecord> ReadAhead::next(std::uint64_t& bytesTaken) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The block handed out last is given back only now, so its span stays valid until this call
    // and the reader may then refill it.
    if (held_) {
        held_ = false;
        ++consumed_;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return produced_ > consumed_ || finished_; });
    // Finished with nothing left: a stored failure surfaces only after every block read before it.
    if (produced_ == consumed_) {
        if (failure_) std::rethrow_exception(failure_);
        return {};
    }
    Block& b = blocks_[consumed_ % kBlocks];
    held_ = true;
    bytesTaken = b.bytesTaken;
    return {b.rays.data(), b.count};
}

void ReadAhead::readAll() {
    try {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // At most kBlocks blocks run ahead: with produced 6 and consumed 2 the reader
                // waits.
                changed_.wait(lock, [&] { return produced_ - consumed_ < kBlocks || stop_; });
                if (stop_) break;
            }
            // Only this thread touches the block until it is produced.
            Block& b = blocks_[produced_ % kBlocks];
            b.count = reader_.read(b.rays);
            b.bytesTaken = reader_.bytesTaken();
            // An empty read ends the thread without producing the block, so next() returns empty.
            if (b.count == 0) break;
            std::lock_guard<std::mutex> lock(mutex_);
            ++produced_;
            changed_.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

}  // namespace lumiva
