#pragma once
// The CIE reference LED illuminants: relative spectral power, 380 ... 780 nm at 1 nm
// (cie_led_table.cpp, with its source).

#include <cstddef>

namespace lumiva {

inline constexpr int kCieLedFirstNm = 380;
inline constexpr int kCieLedLastNm = 780;
inline constexpr std::size_t kCieLedCount = 9;

// "LED-B1" ... "LED-B5", "LED-BH1", "LED-RGB1", "LED-V1", "LED-V2", in the table's order.
extern const char* const kCieLedNames[kCieLedCount];
// kCieLed[nm - kCieLedFirstNm][illuminant].
extern const double kCieLed[kCieLedLastNm - kCieLedFirstNm + 1][kCieLedCount];

}  // namespace lumiva
