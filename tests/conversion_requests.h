#pragma once
// Conversions as the tests ask for them: a request of input, output and format, and the
// message of the failure it ends in.

#include <optional>
#include <string>

#include "base/failure.h"
#include "conversion/ray_conversion.h"

namespace lumiva::test {

inline ConversionRequest request(const std::string& in, const std::string& out,
                                 std::optional<OutputFormat> format = {}) {
    ConversionRequest r;
    r.input = in;
    r.output = out;
    r.format = format;
    return r;
}

// The batch tools' words of the failure, or "<no failure>".
inline std::string failureOf(const ConversionRequest& r) {
    try {
        convertRaySet(r);
    } catch (const Failure& failure) {
        return failure.located();
    }
    return "<no failure>";
}

}  // namespace lumiva::test
