#include "generation/ordered_pipeline.h"

#include <algorithm>
#include <system_error>

namespace lumiva {

SlotPipeline::SlotPipeline(std::size_t slots, unsigned workers, Stages stages)
    : stages_(std::move(stages)), sequence_(slots, -1) {
    for (std::size_t slot = slots; slot-- > 0;) free_.push_back(slot);
    workers = std::max(workers, 1u);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer workers only make the work slower; none at all cannot do it.
            if (!threads_.empty()) break;
            throw;
        }
    }
}

SlotPipeline::~SlotPipeline() { stop(); }

std::size_t SlotPipeline::take() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !free_.empty() || !handed_.empty() || error_; });
        if (error_) std::rethrow_exception(error_);
        if (!free_.empty()) break;
        // Every block is out and the workers are behind: rather than wait, the producer
        // does the oldest waiting block's work itself. So the producer's processor is
        // never idle, and a machine needs no more workers than it has processors besides.
        const std::size_t slot = handed_.front();
        handed_.pop_front();
        lock.unlock();
        process(slot);  // a failure is kept in error_, which the next round throws
        lock.lock();
    }
    const std::size_t slot = free_.back();
    free_.pop_back();
    return slot;
}

void SlotPipeline::hand(std::size_t slot) {
    {
        const std::lock_guard lock(mutex_);
        sequence_[slot] = handedCount_++;
        handed_.push_back(slot);
    }
    changed_.notify_all();
}

void SlotPipeline::finish() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return outputCount_ == handedCount_ || error_; });
    }
    stop();
    if (error_) std::rethrow_exception(error_);
}

void SlotPipeline::stop() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void SlotPipeline::work() {
    for (;;) {
        std::size_t slot;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !handed_.empty() || stopped(); });
            if (stopped()) return;
            slot = handed_.front();
            handed_.pop_front();
        }
        if (!process(slot)) return;
    }
}

// Every stage of one handed slot, on the calling thread; false when the work stops.
bool SlotPipeline::process(std::size_t slot) {
    if (!runStage(stages_.transform, slot)) return false;
    if (stages_.inOrder) {
        if (!takeTurn(slot) || !runStage(stages_.inOrder, slot)) return false;
        {
            const std::lock_guard lock(mutex_);
            ++inOrderCount_;
        }
        changed_.notify_all();
    }
    if (stages_.complete && !runStage(stages_.complete, slot)) return false;
    return putOut(slot);
}

// Runs one stage on a slot; a failure is kept (the first one only) and stops the work.
bool SlotPipeline::runStage(const std::function<void(std::size_t)>& stage, std::size_t slot) {
    try {
        stage(slot);
        return true;
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        changed_.notify_all();
        return false;
    }
}

// Waits until every slot handed before this one has been through the in-order step;
// false when the work stops first.
bool SlotPipeline::takeTurn(std::size_t slot) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return inOrderCount_ == sequence_[slot] || stopped(); });
    return !stopped();
}

// Puts out this slot and every finished one after it, in order, unless another worker is
// already doing so: that one will then find this slot too.
bool SlotPipeline::putOut(std::size_t slot) {
    std::unique_lock lock(mutex_);
    finished_.push_back(slot);
    if (outputting_) return true;
    outputting_ = true;
    for (;;) {
        const auto next = std::find_if(finished_.begin(), finished_.end(), [this](std::size_t s) {
            return sequence_[s] == outputCount_;
        });
        if (next == finished_.end() || stopped()) break;
        const std::size_t ready = *next;
        finished_.erase(next);
        lock.unlock();
        const bool done = runStage(stages_.output, ready);
        lock.lock();
        if (!done) break;
        ++outputCount_;
        free_.push_back(ready);
        changed_.notify_all();
    }
    outputting_ = false;
    return !stopped();
}

}  // namespace lumiva
