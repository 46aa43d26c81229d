#pragma once
// Blocks of rays read ahead by a thread of their own, so that reading a file and checking
// its rays overlap: the check then takes about as long as the reading alone.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "raysets/ray_reader.h"

namespace lumiva {

class ReadAhead {
public:
    static constexpr std::size_t kBlocks = 4, kRaysPerBlock = 4096;

    // The reader belongs to the reading thread until this object is destroyed.
    explicit ReadAhead(RayReader& reader);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block's rays (empty at the end), valid until the next call; rethrows the
    // reader's failure in order, after the blocks read before it.
    std::span<const RayRecord> next(std::uint64_t& bytesTaken);

private:
    struct Block {
        std::vector<RayRecord> rays;
        std::size_t count = 0;
        std::uint64_t bytesTaken = 0;
    };

    void readAll();

    RayReader& reader_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t produced_ = 0, consumed_ = 0;  // blocks handed over and given back
    bool held_ = false;                          // the consumer holds block consumed_
    bool finished_ = false, stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace lumiva
