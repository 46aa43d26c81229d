#pragma once
// Numbers and lines of the photometric files we write: a point whatever the locale, CR LF.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "distributions/intensity_table.h"

namespace lumiva::photometric {

// `value` with `decimals` decimals, or the shortest text that reads back as `value` when
// `decimals` is negative.
inline std::string number(double value, int decimals = -1) {
    char text[64];
    const auto result = decimals < 0
                            ? std::to_chars(text, text + sizeof text, value)
                            : std::to_chars(text, text + sizeof text, value,
                                            std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// Appends `values`, at most `perLine` a line, each line ending CR LF.
inline void appendLines(std::string& out, const std::vector<std::string>& values,
                        std::size_t perLine) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += values[i];
        out += (i + 1) % perLine == 0 || i + 1 == values.size() ? "\r\n" : " ";
    }
}

// The largest intensity of the table; 0 for a table without light.
inline double peakOf(const IntensityTable& table) {
    double peak = 0;
    for (const std::vector<double>& plane : table.intensity)
        for (const double value : plane) peak = std::max(peak, value);
    return peak;
}

// `text` without line ends and cut to `most` characters: one line of a file.
inline std::string oneLine(std::string_view text, std::size_t most) {
    std::string line(text.substr(0, most));
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

}  // namespace lumiva::photometric
