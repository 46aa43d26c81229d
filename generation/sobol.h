#pragma once
// The Sobol quasi-random generator (Bratley and Fox, ACM TOMS Algorithm 659): up to 40
// dimensions, 30 binary digits per component, points in Gray-code order. Its table of
// direction numbers is made once and never changes; where a sequence stands is a
// SobolState, which each run holds (the window keeps one for its whole process).
//
// On a dimension outside 2 ... 40 or a seed whose column exceeds MAXCOL it writes its
// fixed report to standard output and ends the process (status 1 or 2).

#include <cstdint>

namespace lumiva {

inline constexpr std::int32_t MAX_DIMENSION = 40;
inline constexpr std::int32_t BIT_COUNT = 30;

// Where a sequence of points stands. A value-initialised state is the program-start one,
// from which a first jump forward lands half a unit off (the update of seed 0 is never
// made): the window's first run draws that sequence, and every run of lumiva-gen and of
// the Python module, each starting from this state of its own. A source of several
// components gives each its own, so that their points, drawn in turns, each follow on
// from their own last. SHIFT is XORed into every point: a digital shift, which keeps the
// points' even spread and keeps components from drawing the same points.
struct SobolState {
    std::int32_t ACCUM[MAX_DIMENSION + 1] = {};
    // 0, not -1: a first call with seed 1 is taken as the next point after seed 0.
    std::int32_t LAST_SEED = 0;
    std::int32_t SHIFT[MAX_DIMENSION + 1] = {};
};

// Fills POINT[0 .. DIM_NUM-1] with the point for SEED (set to 0 first if negative) from
// `state`, and leaves SEED one greater than the value used.
void I4_SOBOL(std::int32_t DIM_NUM, std::int32_t& SEED, float* POINT, SobolState& state);

// 1-based position of the highest 1 bit; 0 for n <= 0.
std::int32_t HIGHEST_ONE_BIT(std::int32_t n);
// 1-based position of the lowest 0 bit.
std::int32_t LOWEST_ZERO_BIT(std::int32_t n);

// The direction number of `dimension` (1 ... 40) in `column` (1 ... 30), scaled to its
// place among the 30 bits.
std::int32_t sobolDirection(std::int32_t dimension, std::int32_t column);

// One dimension of the same sequence, for the point of any seed without walking to it:
// the point of seed n is the XOR of the direction numbers of the bits of n's Gray code
// (n ^ n >> 1), which is what I4_SOBOL's running sum holds at n. A stream that must be
// jointly even with the points I4_SOBOL gives (a further coordinate of the same points)
// takes it here, leaving the run's state and its two dimensions untouched.
class SobolDimension {
public:
    explicit SobolDimension(std::int32_t dimension);  // 1 ... MAX_DIMENSION
    // The 30 bits of seed's coordinate (0 <= seed < 2^30): the value is them times 2^-30.
    std::uint32_t bits(std::int32_t seed) const {
        const auto n = static_cast<std::uint32_t>(seed);
        std::uint32_t gray = n ^ (n >> 1);
        std::uint32_t value = 0;
        for (int k = 0; gray != 0; ++k, gray >>= 1)
            if (gray & 1u) value ^= directions_[k];
        return value;
    }

private:
    std::uint32_t directions_[BIT_COUNT] = {};  // column k + 1, scaled to 30 bits
};

// The initial direction numbers of dimensions 1 ... 40: for dimension d (0-based row
// d - 1) the polynomial, its degree s and m_1 ... m_s.
struct SobolInitialRow {
    std::int32_t polynomial;
    std::int32_t degree;
    std::int32_t numbers[8];
};
extern const SobolInitialRow kSobolInitialRows[MAX_DIMENSION];

}  // namespace lumiva
