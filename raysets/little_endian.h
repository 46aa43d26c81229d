#pragma once
// Values of the binary formats' headers and records, stored as they lie in memory: both
// formats are little-endian, as every machine the project builds for.

#include <bit>
#include <cstddef>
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

// A double rounded once to float32, at `out`.
inline void putFloat(char* out, double value) {
    const auto rounded = static_cast<float>(value);
    std::memcpy(out, &rounded, sizeof rounded);
}

}  // namespace lumiva
