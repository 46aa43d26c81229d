#pragma once
// What every fuzz target shares. A broken invariant aborts with its reason, whatever
// NDEBUG says, so that the fuzzer keeps the input as a finding; a Failure is the expected
// end of a bad input, and its message must still be one short readable line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace lumiva::fuzz {

[[noreturn]] inline void broken(const char* invariant) {
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}

inline void check(bool holds, const char* invariant) {
    if (!holds) broken(invariant);
}

// Input is echoed in at most 64 characters of at most 4 bytes each ("\xNN"); the rest of
// a message is a few words, a line number and a path of ours.
inline constexpr std::size_t kMostMessageChars = 512;

inline void checkMessage(const Failure& failure) {
    const std::string message = failure.located();
    check(message.size() <= kMostMessageChars, "a failure's message stays short");
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte >= 0x20 && byte != 0x7f, "a failure's message has no control characters");
    }
}

// The first byte of an input chooses the decimal separator, the rest is the text.
struct Input {
    char separator;
    std::string_view text;
};

inline Input splitInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {'.', {}};
    return {data[0] == ',' ? ',' : '.',
            std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

}  // namespace lumiva::fuzz
