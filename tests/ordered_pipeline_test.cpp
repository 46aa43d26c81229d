#include "generation/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/failure.h"

namespace lumiva {
namespace {

// Ends the test program when a pipeline hangs, instead of leaving it to wait for ever.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(120), [this] { return over_; })) {
                  std::fprintf(stderr, "the pipeline hangs\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    std::thread thread_;  // last: starts once the rest exists
};

// The threads of this process, as the kernel counts them.
std::size_t threadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

struct Block {
    std::int64_t value = -1;
    std::int64_t square = 0;
    std::int64_t carried = 0;  // the sum of the values up to this block's, from the in-order step
    bool inFlight = false;     // taken and not yet put out
};

enum class Stage { None, Transform, InOrder, Complete, Output, Producer };

const char* nameOf(Stage stage) {
    switch (stage) {
        case Stage::None:
            return "none";
        case Stage::Transform:
            return "transform";
        case Stage::InOrder:
            return "in-order step";
        case Stage::Complete:
            return "complete";
        case Stage::Output:
            return "output";
        case Stage::Producer:
            return "producer";
    }
    return "?";
}

struct PipelineCase {
    unsigned workers = 1;
    std::int64_t blocks = 200;
    bool inOrder = true;
    Stage failing = Stage::None;
    std::int64_t failAt = -1;
};

// What one run through a pipeline showed.
struct Outcome {
    std::string failure;  // the message the producer got, if any
    bool atFinish = false;
    std::vector<std::int64_t> inOrderSeen;
    std::vector<std::int64_t> written;
    std::vector<std::int64_t> carriedWritten;
    bool reusedTooSoon = false;
    bool stagesSkipped = false;
    bool overlapped = false;
    std::size_t threadsBefore = 0, threadsAfter = 0;
};

std::string failureText(Stage stage, std::int64_t block) {
    return std::string(nameOf(stage)) + " failed at block " + std::to_string(block);
}

// Blocks 0 ... blocks-1 through a pipeline whose stages record what they see; the blocks
// come out of the transform in a shuffled order, some later than others.
Outcome runBlocks(const PipelineCase& s) {
    Outcome o;
    o.threadsBefore = threadCount();
    std::int64_t sum = 0;
    // Threads inside the in-order step, inside the output.
    std::atomic<int> inOrderNow{0}, outputNow{0};
    const auto failHere = [&](Stage stage, const Block& b) {
        if (s.failing == stage && b.value == s.failAt) throw Failure(failureText(stage, b.value));
    };
    OrderedPipeline<Block>::Stages stages;
    stages.transform = [&](Block& b) {
        std::this_thread::sleep_for(std::chrono::microseconds((b.value * 7919) % 5 == 0 ? 300 : 0));
        b.square = b.value * b.value;
        failHere(Stage::Transform, b);
    };
    if (s.inOrder) {
        stages.inOrder = [&](Block& b) {
            if (inOrderNow.fetch_add(1) != 0) o.overlapped = true;
            o.inOrderSeen.push_back(b.value);
            sum += b.value;
            b.carried = sum;
            inOrderNow.fetch_sub(1);
            failHere(Stage::InOrder, b);
        };
        stages.complete = [&](Block& b) {
            if (b.square != b.value * b.value) o.stagesSkipped = true;
            failHere(Stage::Complete, b);
        };
    }
    stages.output = [&](Block& b) {
        failHere(Stage::Output, b);
        if (outputNow.fetch_add(1) != 0) o.overlapped = true;
        if (b.square != b.value * b.value) o.stagesSkipped = true;
        o.written.push_back(b.value);
        o.carriedWritten.push_back(b.carried);
        b.inFlight = false;
        outputNow.fetch_sub(1);
    };
    try {
        OrderedPipeline<Block> pipeline(
            std::vector<Block>(OrderedPipeline<Block>::blocksFor(s.workers)), s.workers, stages);
        for (std::int64_t k = 0; k < s.blocks; ++k) {
            if (s.failing == Stage::Producer && k == s.failAt)
                throw Failure(failureText(Stage::Producer, k));
            Block& b = pipeline.take();
            if (b.inFlight) o.reusedTooSoon = true;
            b.inFlight = true;
            b.value = k;
            b.carried = -1;
            pipeline.hand(b);
        }
        o.atFinish = true;
        pipeline.finish();
    } catch (const Failure& failure) {
        o.failure = failure.what();
    }
    // A joined thread's entry can stay in /proc for a moment after it has ended (the kernel
    // wakes the joiner before it removes the task); a thread left running stays for good.
    o.threadsAfter = threadCount();
    for (int wait = 0; wait < 200 && o.threadsAfter > o.threadsBefore; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        o.threadsAfter = threadCount();
    }
    return o;
}

std::vector<std::int64_t> firstNumbers(std::size_t n) {
    std::vector<std::int64_t> numbers(n);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

class PipelineOrder : public ::testing::TestWithParam<std::tuple<unsigned, bool>> {};

// Many more blocks than go round, finished out of order by the workers: the in-order step
// and the output see them strictly in the handed order, one at a time, and no block is
// handed out again before it was put out.
TEST_P(PipelineOrder, KeepsTheHandedOrder) {
    const Watchdog watchdog;
    PipelineCase s;
    s.workers = std::get<0>(GetParam());
    s.inOrder = std::get<1>(GetParam());
    s.blocks = 2000;
    const Outcome o = runBlocks(s);
    EXPECT_EQ(o.failure, "");
    EXPECT_EQ(o.written, firstNumbers(2000));
    EXPECT_FALSE(o.reusedTooSoon);
    EXPECT_FALSE(o.stagesSkipped);
    EXPECT_FALSE(o.overlapped);
    if (s.inOrder) {
        EXPECT_EQ(o.inOrderSeen, firstNumbers(2000));
        // What the in-order step hands from block to block: k (k + 1) / 2 after block k.
        for (std::size_t k = 0; k < o.carriedWritten.size(); ++k)
            ASSERT_EQ(o.carriedWritten[k], static_cast<std::int64_t>(k * (k + 1) / 2)) << k;
    }
    EXPECT_EQ(o.threadsAfter, o.threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Workers, PipelineOrder,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u, 8u), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "_workers" +
                                    (std::get<1>(info.param) ? "_in_order_step" : "");
                         });

// With every block out and the one worker stuck on the first, the producer does a waiting
// block's work itself instead of waiting for a free block: the worker's first block
// waits for exactly that. The run still comes out whole and in order, with an in-order
// step or without.
TEST(PipelineProducer, DoesTheWorkWhenTheWorkersAreBehind) {
    const Watchdog watchdog;
    for (const bool inOrder : {false, true}) {
        SCOPED_TRACE(inOrder ? "in-order step" : "no in-order step");
        const std::thread::id producer = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable helped;
        std::int64_t helpedWith = -1;  // the first block the producer transformed
        bool workerWaitedInVain = false;
        std::vector<std::int64_t> written, inOrderSeen;
        OrderedPipeline<Block>::Stages stages;
        stages.transform = [&](Block& b) {
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() == producer) {
                if (helpedWith < 0) helpedWith = b.value;
                helped.notify_all();
            } else if (b.value == 0) {
                workerWaitedInVain = !helped.wait_for(lock, std::chrono::seconds(20),
                                                      [&] { return helpedWith >= 0; });
            }
            b.square = b.value * b.value;
        };
        if (inOrder) stages.inOrder = [&](Block& b) { inOrderSeen.push_back(b.value); };
        stages.output = [&](Block& b) { written.push_back(b.value); };
        OrderedPipeline<Block> pipeline(std::vector<Block>(OrderedPipeline<Block>::blocksFor(1)),
                                        1, stages);
        for (std::int64_t k = 0; k < 40; ++k) {
            Block& b = pipeline.take();
            b.value = k;
            pipeline.hand(b);
        }
        pipeline.finish();
        EXPECT_FALSE(workerWaitedInVain);
        // The oldest waiting block: 1 once the worker has block 0, else 0 itself.
        EXPECT_TRUE(helpedWith == 0 || helpedWith == 1) << helpedWith;
        EXPECT_EQ(written, firstNumbers(40));
        if (inOrder) {
            EXPECT_EQ(inOrderSeen, firstNumbers(40));
        }
    }
}

void PrintTo(const PipelineCase& s, std::ostream* out) {
    *out << nameOf(s.failing) << " at block " << s.failAt << ", " << s.workers << " workers"
         << (s.inOrder ? ", in-order step" : "");
}

class PipelineFailure : public ::testing::TestWithParam<PipelineCase> {};

// A failure anywhere ends the run: the producer gets the first failure's message (from a
// stage at its next take or at finish), nothing after the failed block is put out, and
// every worker has been joined when the producer goes on.
TEST_P(PipelineFailure, EndsCleanlyWithTheMessage) {
    const Watchdog watchdog;
    const PipelineCase& s = GetParam();
    const Outcome o = runBlocks(s);
    EXPECT_EQ(o.failure, failureText(s.failing, s.failAt));
    EXPECT_EQ(o.threadsAfter, o.threadsBefore);
    EXPECT_FALSE(o.reusedTooSoon);
    EXPECT_FALSE(o.overlapped);
    // Whatever was put out is the start of the run, in order.
    EXPECT_EQ(o.written, firstNumbers(o.written.size()));
    EXPECT_EQ(o.inOrderSeen, firstNumbers(o.inOrderSeen.size()));
    if (s.failing == Stage::Output) {
        EXPECT_EQ(o.written.size(), static_cast<std::size_t>(s.failAt));
    } else {
        EXPECT_LE(o.written.size(), static_cast<std::size_t>(s.failAt));
    }
    // A stage failing on the last block can only reach the producer at finish.
    if (s.failing != Stage::Producer && s.failAt == s.blocks - 1) {
        EXPECT_TRUE(o.atFinish);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, PipelineFailure,
                         ::testing::Values(PipelineCase{1, 200, true, Stage::Transform, 0},
                                           PipelineCase{3, 200, true, Stage::Transform, 37},
                                           PipelineCase{2, 200, false, Stage::Transform, 37},
                                           PipelineCase{3, 200, true, Stage::Transform, 199},
                                           PipelineCase{2, 200, true, Stage::InOrder, 0},
                                           PipelineCase{3, 200, true, Stage::InOrder, 37},
                                           PipelineCase{3, 200, true, Stage::Complete, 37},
                                           PipelineCase{2, 200, true, Stage::Output, 0},
                                           PipelineCase{3, 200, true, Stage::Output, 37},
                                           PipelineCase{8, 200, false, Stage::Output, 37},
                                           PipelineCase{2, 200, true, Stage::Output, 199},
                                           PipelineCase{2, 200, true, Stage::Producer, 0},
                                           PipelineCase{3, 200, true, Stage::Producer, 37},
                                           PipelineCase{8, 200, false, Stage::Producer, 150}),
                         [](const auto& info) {
                             std::string name = std::string(nameOf(info.param.failing)) + "_at_" +
                                                std::to_string(info.param.failAt) + "_" +
                                                std::to_string(info.param.workers) + "_workers" +
                                                (info.param.inOrder ? "_in_order_step" : "");
                             for (char& c : name)
                                 if (c == ' ' || c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace lumiva
