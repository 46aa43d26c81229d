#pragma once
// The place of a value in a table that never decreases, as std::lower_bound and
// std::upper_bound give it, without a branch that depends on the value: successive rays'
// angles (or wavelength draws) fall anywhere in a table, so such a branch is a guess that
// fails half the time.
//
// The table must never decrease (and so hold no NaN): the callers check their tables. In
// such a table "a[i] < x" holds for a first run of entries and then never again (and
// "x < a[i]" is the reverse), whatever x is, a NaN included. So
// lower_bound's index is the count of entries below x, and upper_bound's is n less the
// count of entries above x. A short table is counted whole, two entries at a time
// (independent comparisons, no chain of loads); a long one is halved.

#include <cstddef>
#include <cstring>

namespace lumiva {

namespace table_search {

// Up to this many entries the whole table is counted.
inline constexpr std::size_t kCountedWhole = 64;

using Pair = double __attribute__((vector_size(16)));
using PairMask = decltype(Pair{} < Pair{});  // a true lane is -1

// How many entries satisfy `test`, two lanes at a time.
template <typename Test>
inline std::size_t countWhere(const double* a, std::size_t n, Test test) {
    PairMask sum = {0, 0};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Pair entries;
        std::memcpy(&entries, a + i, sizeof entries);
        sum -= test(entries);
    }
    std::size_t count = static_cast<std::size_t>(sum[0] + sum[1]);
    if (i < n) {
        const Pair last = {a[i], a[i]};
        count += static_cast<std::size_t>(-test(last)[0]);
    }
    return count;
}

// The first entry of a[0 ... n) for which `after` holds, by halving; `after` must hold for
// a last run of entries only.
template <typename After>
inline std::size_t firstWhereByHalving(const double* a, std::size_t n, After after) {
    if (n == 0) return 0;
    const double* base = a;
    for (std::size_t length = n; length > 1;) {
        const std::size_t half = length / 2;
        // A product, not a choice: GCC turns a choice here back into a branch.
        base += static_cast<std::size_t>(!after(base[half - 1])) * half;
        length -= half;
    }
    return static_cast<std::size_t>(base - a) + !after(*base);
}

}  // namespace table_search

// std::lower_bound(a, a + n, x) - a: the first entry not below x.
inline std::size_t firstNotBelow(const double* a, std::size_t n, double x) {
    using namespace table_search;
    if (n <= kCountedWhole) {
        const Pair xx = {x, x};
        return countWhere(a, n, [xx](Pair e) { return e < xx; });
    }
    return firstWhereByHalving(a, n, [x](double e) { return !(e < x); });
}

// std::upper_bound(a, a + n, x) - a: the first entry above x.
inline std::size_t firstAbove(const double* a, std::size_t n, double x) {
    using namespace table_search;
    if (n <= kCountedWhole) {
        const Pair xx = {x, x};
        return n - countWhere(a, n, [xx](Pair e) { return xx < e; });
    }
    return firstWhereByHalving(a, n, [x](double e) { return x < e; });
}

}  // namespace lumiva
