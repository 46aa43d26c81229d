#pragma once
// Values of the binary formats' headers and records, stored as they lie in memory: both
// formats are little-endian, as every machine the project builds for.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace lumiva {

static_assert(std::endian::native == std::endian::little, "the binary formats are little-endian");

template <typename Value>
void putValue(std::string& bytes, std::size_t offset, Value value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename Value>
Value valueAt(const char* bytes, std::size_t offset) {
    Value value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// The float32 at `bytes` + `offset`, widened; `notFinite` is set when it is an infinity or
// a NaN (its exponent bits all ones), without a branch.
inline double checkedFloatAt(const char* bytes, std::size_t offset, bool& notFinite) {
    std::uint32_t bits;
    std::memcpy(&bits, bytes + offset, sizeof bits);
    notFinite |= (bits & 0x7f800000u) == 0x7f800000u;
    return std::bit_cast<float>(bits);
}

// A double rounded once to float32, at `out`.
inline void putFloat(char* out, double value) {
    const auto rounded = static_cast<float>(value);
    std::memcpy(out, &rounded, sizeof rounded);
}

}  // namespace lumiva
