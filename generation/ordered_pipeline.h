#pragma once
// An ordered block pipeline: the calling thread fills blocks one after another; worker
// threads transform them in parallel; an optional step runs on the blocks strictly in
// the order they were handed (what one block needs from the block before); the output
// step takes them strictly in that order too, one at a time. A fixed set of blocks goes
// round, so memory stays flat however many blocks a run hands.
//
// A stage reports a failure by throwing; the first one stops the workers and reaches the
// producer, unchanged, at its next take() or finish(). A producer that stops (throws)
// destroys the pipeline, which stops and joins the workers. Nothing here knows what a
// block holds.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace lumiva {

// The order-keeping part, on the numbers of the blocks (slots 0 ... slots-1).
class SlotPipeline {
public:
    struct Stages {
        // Parallel, in any order.
        std::function<void(std::size_t slot)> transform;
        // After transform, one block at a time in handed order; may be empty.
        std::function<void(std::size_t slot)> inOrder;
        // After inOrder, parallel again; may be empty.
        std::function<void(std::size_t slot)> complete;
        // Last, one block at a time in handed order. The block is free again afterwards.
        std::function<void(std::size_t slot)> output;
    };

    // Enough blocks for every worker to hold one and have one waiting, with one being
    // filled and one being put out.
    static std::size_t slotsFor(unsigned workers) { return 2 * std::size_t{workers} + 2; }

    // Starts `workers` threads (at least one). Throws the std::system_error of the first
    // thread that cannot start when none could; goes on with fewer if some did.
    SlotPipeline(std::size_t slots, unsigned workers, Stages stages);
    // Stops the workers after the stage each is in, and joins them.
    ~SlotPipeline();

    SlotPipeline(const SlotPipeline&) = delete;
    SlotPipeline& operator=(const SlotPipeline&) = delete;

    // A free slot to fill; rethrows a stage's failure. While none is free, the calling
    // thread does the work of handed slots itself, and waits only when there is none.
    std::size_t take();
    // Hands a filled slot on, after every slot handed before it.
    void hand(std::size_t slot);
    // Waits until every handed slot is put out, then joins the workers; rethrows a
    // stage's failure.
    void finish();

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

private:
    void work();
    bool process(std::size_t slot);
    bool runStage(const std::function<void(std::size_t)>& stage, std::size_t slot);
    bool takeTurn(std::size_t slot);
    bool putOut(std::size_t slot);
    bool stopped() const { return closing_ || error_; }
    void stop();

    const Stages stages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> free_;
    std::deque<std::size_t> handed_;      // waiting for a worker, in order
    std::vector<std::size_t> finished_;   // waiting for their turn to be put out
    std::vector<std::int64_t> sequence_;  // by slot: its place in the handed order
    std::int64_t handedCount_ = 0;
    std::int64_t inOrderCount_ = 0;  // blocks through the in-order step
    std::int64_t outputCount_ = 0;   // blocks put out
    bool outputting_ = false;        // a worker is putting blocks out
    std::exception_ptr error_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// The same over blocks of any type, which it owns.
template <typename Block>
class OrderedPipeline {
public:
    struct Stages {
        std::function<void(Block&)> transform;
        std::function<void(Block&)> inOrder;   // may be empty
        std::function<void(Block&)> complete;  // may be empty
        std::function<void(Block&)> output;
    };

    static std::size_t blocksFor(unsigned workers) { return SlotPipeline::slotsFor(workers); }

    OrderedPipeline(std::vector<Block> blocks, unsigned workers, Stages stages)
        : blocks_(std::move(blocks)),
          slots_(blocks_.size(), workers, onSlots(blocks_, std::move(stages))) {}

    Block& take() { return blocks_[slots_.take()]; }
    void hand(Block& block) { slots_.hand(static_cast<std::size_t>(&block - blocks_.data())); }
    void finish() { slots_.finish(); }
    unsigned workers() const { return slots_.workers(); }

private:
    static SlotPipeline::Stages onSlots(std::vector<Block>& blocks, Stages stages) {
        const auto bind = [&blocks](std::function<void(Block&)> stage) {
            return stage ? std::function<void(std::size_t)>(
                               [&blocks, stage = std::move(stage)](std::size_t slot) {
                                   stage(blocks[slot]);
                               })
                         : std::function<void(std::size_t)>();
        };
        return {bind(std::move(stages.transform)), bind(std::move(stages.inOrder)),
                bind(std::move(stages.complete)), bind(std::move(stages.output))};
    }

    std::vector<Block> blocks_;
    SlotPipeline slots_;  // declared after the blocks: its workers stop before they go
};

}  // namespace lumiva
