#pragma once
// The run's pseudo-random source: the 32-bit Mersenne Twister MT19937 (the sequence of
// std::mt19937) from a 32-bit seed. Its algorithm and this exact use of its outputs,
// together with the fixed build flags (no FMA contraction, no fast-math, no host-specific
// instructions), make a ray set reproducible from its seed on every machine. A window run
// seeds it with the current time in whole seconds.

#include <array>
#include <cstdint>
#include <cstring>

namespace lumiva {

inline constexpr std::uint32_t kGridResolution = 100000;

// MT19937 on 32-bit words: the same outputs as std::mt19937, at a fraction of its cost
// here. The library's engine keeps its state in 64-bit words, branches on every
// regenerated word and tempers one output at a time; this one regenerates and tempers all
// 624 at once, four words a step, for the one drawing thread that every ray waits on.
class Mt19937 {
public:
    explicit Mt19937(std::uint32_t seed) {
        state_[0] = seed;
        for (std::uint32_t i = 1; i < kWords; ++i)
            state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }

    std::uint32_t operator()() {
        if (next_ == kWords) regenerate();
        return outputs_[next_++];
    }

private:
    static constexpr std::uint32_t kWords = 624, kShift = 397;
    // Four words of the state, each lane computed as the scalar code would.
    using Lanes = std::uint32_t __attribute__((vector_size(16)));

    static Lanes load(const std::uint32_t* words) {
        Lanes lanes;
        std::memcpy(&lanes, words, sizeof lanes);
        return lanes;
    }
    static void store(std::uint32_t* words, Lanes lanes) {
        std::memcpy(words, &lanes, sizeof lanes);
    }

    template <typename Word>
    static Word twist(Word word, Word following, Word far) {
        const Word y = (word & 0x80000000u) | (following & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }

    template <typename Word>
    static Word temper(Word y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        return y ^ (y >> 18);
    }

    void regenerate() {
        std::uint32_t* s = state_.data();
        // Word i takes words i + 1 and i + 397 (mod 624) as they were before this pass up to
        // i = 226, then words i - 227 as this pass made them: four neighbours at a time
        // read only words no lane of theirs writes.
        std::uint32_t i = 0;
        for (; i + 4 <= kWords - kShift; i += 4)
            store(s + i, twist(load(s + i), load(s + i + 1), load(s + i + kShift)));
        for (; i < kWords - kShift; ++i) s[i] = twist(s[i], s[i + 1], s[i + kShift]);
        for (; i + 4 <= kWords - 1; i += 4)
            store(s + i, twist(load(s + i), load(s + i + 1), load(s + (i + kShift - kWords))));
        for (; i < kWords - 1; ++i) s[i] = twist(s[i], s[i + 1], s[i + kShift - kWords]);
        s[kWords - 1] = twist(s[kWords - 1], s[0], s[kShift - 1]);
        for (i = 0; i < kWords; i += 4) store(outputs_.data() + i, temper(load(s + i)));
        next_ = 0;
    }

    std::array<std::uint32_t, kWords> state_;
    std::array<std::uint32_t, kWords> outputs_{};  // the state's words tempered, in order
    std::uint32_t next_ = kWords;
};

class RandomSource {
public:
    explicit RandomSource(std::uint32_t seed) : engine_(seed) {}

    // A whole number from 0 to n - 1: the next output's top 31 bits (0 ... 2147483647)
    // modulo n.
    std::uint32_t random(std::uint32_t n) { return (engine_() >> 1) % n; }

    // random(100000): which of the grid's 100000 fractions comes next.
    std::uint32_t gridIndex() { return random(kGridResolution); }
    // (random(100000) + 1) / 100000: 0.00001 ... 1 in steps of 0.00001.
    double gridFraction() { return gridFractionOf(gridIndex()); }

    static double gridFractionOf(std::uint32_t index) { return (index + 1) / 100000.0; }

    // A fraction in (0, 1] from two outputs, 53 bits: the grid's range without its steps.
    double continuousFraction() {
        const std::uint32_t high = engine_() >> 5, low = engine_() >> 6;
        return (static_cast<double>(high) * 67108864.0 + static_cast<double>(low) + 1) * 0x1.0p-53;
    }
    // gridFraction() or continuousFraction(), as the run draws.
    double fraction(bool continuous) { return continuous ? continuousFraction() : gridFraction(); }

private:
    Mt19937 engine_;
};

}  // namespace lumiva
