#pragma once
// The records that both binary formats store most: float32 columns x y z L M N flux and
// perhaps a wavelength, widened into rays in one loop of constant bounds. Reading is
// bound by this loop, so it keeps no value in memory across rays and tests finiteness
// on the bits without a branch.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raysets/ray_set_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumiva {

// Widens `n` records, `stride` bytes apart, into `out`. With `withWavelength` the eighth
// column, divided by `wavelengthDivisor`, is each ray's wavelength; otherwise every ray gets
// `wavelength`. Adds the flux column to `fluxSum`, ray by ray. Returns true when a value read is an
// infinity or a NaN; the caller finds which.
template <bool withWavelength>
bool widenFloatRecords(const char* bytes, std::size_t n, std::size_t stride,
                       double wavelengthDivisor, double wavelength, RayRecord* out,
                       double& fluxSum) {
    double sum = fluxSum;  // in a register, in the rays' order
#if defined(__SSE2__)
    // Four values a load: columns 0-3, then 3-6 (7 columns, so as not to read past the
    // record) or 4-7. A value's exponent bits all ones (infinity, NaN) is found by comparing
    // them with the mask, the results gathered without a branch.
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i allOnes = _mm_setzero_si128();
    constexpr std::size_t kSecond = withWavelength ? 4 : 3;
    for (std::size_t r = 0; r < n; ++r, bytes += stride) {
        const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(bytes));
        const __m128 high = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 4 * kSecond));
        allOnes = _mm_or_si128(
            allOnes, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(low), exponent), exponent));
        allOnes = _mm_or_si128(
            allOnes, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(high), exponent), exponent));
        double* fields = out[r].fields;
        _mm_storeu_pd(fields, _mm_cvtps_pd(low));
        _mm_storeu_pd(fields + 2, _mm_cvtps_pd(_mm_movehl_ps(low, low)));
        const __m128d highLow = _mm_cvtps_pd(high), highHigh = _mm_cvtps_pd(_mm_movehl_ps(high, high));
        if constexpr (withWavelength) {
            _mm_storeu_pd(fields + 4, highLow);
            _mm_store_sd(fields + 6, highHigh);
            out[r].wavelength = _mm_cvtsd_f64(_mm_unpackhi_pd(highHigh, highHigh)) / wavelengthDivisor;
        } else {
            _mm_storeu_pd(fields + 3, highLow);
            _mm_storeu_pd(fields + 5, highHigh);
            out[r].wavelength = wavelength;
        }
        sum += fields[6];
    }
    fluxSum = sum;
    return _mm_movemask_epi8(allOnes) != 0;
#else
    constexpr std::size_t kColumns = withWavelength ? 8 : 7;
    // An exponent of all ones (infinity, NaN) carries into bit 31 when one more is added
    // to it; no other exponent does.
    std::uint32_t carries = 0;
    for (std::size_t r = 0; r < n; ++r, bytes += stride) {
        double values[kColumns];
        for (std::size_t i = 0; i < kColumns; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, bytes + 4 * i, sizeof bits);
            carries |= (bits & 0x7f800000u) + 0x00800000u;
            values[i] = std::bit_cast<float>(bits);
        }
        for (std::size_t i = 0; i < 7; ++i) out[r].fields[i] = values[i];
        out[r].wavelength = withWavelength ? values[kColumns - 1] / wavelengthDivisor : wavelength;
        sum += values[6];
    }
    fluxSum = sum;
    return (carries & 0x80000000u) != 0;
#endif
}

// Checks `n` records, `stride` bytes apart, as widenFloatRecords() does, without widening
// them: false when one of the first `checkedColumns` (7, or 8 with a wavelength) values is
// an infinity or a NaN. Adds the flux column to `fluxSum`, ray by ray.
template <std::size_t checkedColumns>
bool checkFloatRecords(const char* bytes, std::size_t n, std::size_t stride, double& fluxSum) {
    static_assert(checkedColumns == 7 || checkedColumns == 8);
    double sum = fluxSum;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128i allOnes = _mm_setzero_si128();
    for (std::size_t r = 0; r < n; ++r, bytes += stride) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i high =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * (checkedColumns - 4)));
        allOnes = _mm_or_si128(allOnes, _mm_cmpeq_epi32(_mm_and_si128(low, exponent), exponent));
        allOnes = _mm_or_si128(allOnes, _mm_cmpeq_epi32(_mm_and_si128(high, exponent), exponent));
        float flux;
        std::memcpy(&flux, bytes + 24, sizeof flux);
        sum += flux;
    }
    fluxSum = sum;
    return _mm_movemask_epi8(allOnes) == 0;
#else
    std::uint32_t carries = 0;
    for (std::size_t r = 0; r < n; ++r, bytes += stride) {
        for (std::size_t i = 0; i < checkedColumns; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, bytes + 4 * i, sizeof bits);
            carries |= (bits & 0x7f800000u) + 0x00800000u;
        }
        float flux;
        std::memcpy(&flux, bytes + 24, sizeof flux);
        sum += flux;
    }
    fluxSum = sum;
    return (carries & 0x80000000u) == 0;
#endif
}

}  // namespace lumiva
