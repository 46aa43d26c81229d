// Number texts as users type them into edits and files. The first byte chooses the decimal
// separator ("," or anything else for "."), the rest is the text. Every text either reads
// or throws a Failure; what reads is finite, and reading agrees with writing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/number_text.h"
#include "fuzz_check.h"

namespace lumiva::fuzz {
namespace {

// The decimals the window and the files write are 4 and 6; more than 17 say nothing more
// of a double.
constexpr int kMostDecimals = 17;

std::optional<double> floatOf(std::string_view text, char separator) {
    try {
        return textToFloat(text, separator);
    } catch (const Failure& failure) {
        checkMessage(failure);
        return std::nullopt;
    }
}

std::optional<std::int32_t> integerOf(std::string_view text) {
    try {
        return textToInteger(text);
    } catch (const Failure& failure) {
        checkMessage(failure);
        return std::nullopt;
    }
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Blanks, an optional sign and digits, nothing else: the texts both readers take.
bool isPlainInteger(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    if (i == text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A finite value written with `decimals` reads back within half a unit of the last place
// written: of the last decimal below 1, of the last significant digit from 1 up.
void checkWritten(double value, int decimals, char separator) {
    const std::string text = fixedText(value, decimals, separator);
    const std::size_t digitsFrom = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find(separator);
    if (decimals == 0) {
        check(point == std::string::npos, "no decimals, no separator");
    } else {
        check(point != std::string::npos &&
                  text.size() - point - 1 == static_cast<std::size_t>(decimals),
              "fixedText writes exactly the decimals asked for");
    }
    for (std::size_t i = digitsFrom; i < text.size(); ++i)
        check((text[i] >= '0' && text[i] <= '9') || i == point,
              "fixedText writes digits and one separator");

    const std::optional<double> read = floatOf(text, separator);
    check(read.has_value(), "what fixedText writes reads back");
    const double magnitude = std::fabs(value);
    const double halfUnit = magnitude < 1
                                ? 0.5 * std::pow(10.0, -decimals)
                                : 0.5 * std::pow(10.0, 1 - std::max(decimals, 1)) * magnitude;
    // Slack for the two binary roundings around the decimal one.
    const double slack = 1e-9 * halfUnit + 4 * std::numeric_limits<double>::epsilon() * magnitude;
    check(std::fabs(*read - value) <= halfUnit + slack,
          "fixedText reads back within half a unit of its last place");
}

void checkFloatText(std::string_view text, char separator, int decimals) {
    const std::optional<double> value = floatOf(text, separator);

    // The separator is one character like another: the text with the other one in its
    // place reads the same under the other separator.
    const char other = separator == '.' ? ',' : '.';
    if (text.find(other) == std::string_view::npos) {
        std::string swapped(text);
        std::replace(swapped.begin(), swapped.end(), separator, other);
        const std::optional<double> swappedValue = floatOf(swapped, other);
        check(value.has_value() == swappedValue.has_value() &&
                  (!value || sameDouble(*value, *swappedValue)),
              "a text reads alike with either separator");
    }

    // A zero before the first digit changes no number.
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string_view::npos && (text[first] == '+' || text[first] == '-')) ++first;
    if (first < text.size() && text[first] >= '0' && text[first] <= '9') {
        std::string padded(text);
        padded.insert(first, 1, '0');
        const std::optional<double> paddedValue = floatOf(padded, separator);
        check(value.has_value() == paddedValue.has_value() &&
                  (!value || sameDouble(*value, *paddedValue)),
              "a leading zero changes no number");
    }

    if (!value) return;
    check(std::isfinite(*value), "textToFloat returns finite values only");
    checkWritten(*value, 6, separator);
    checkWritten(*value, decimals, separator);
}

void checkIntegerText(std::string_view text) {
    const std::optional<std::int32_t> value = integerOf(text);
    if (value) {
        const std::optional<double> asFloat = floatOf(text, '.');
        check(asFloat && *asFloat == *value, "a whole number reads alike as a float");
    } else if (isPlainInteger(text)) {
        const std::optional<double> asFloat = floatOf(text, '.');
        check(!asFloat || *asFloat < -2147483648.0 || *asFloat > 2147483647.0,
              "a plain whole number fails only outside 32 bits");
    }
}

// Any double, NaN and infinities included, written with any decimals the program could ask.
void checkAnyDouble(std::string_view bytes, char separator, int decimals) {
    double value;
    if (bytes.size() < sizeof value) return;
    std::memcpy(&value, bytes.data(), sizeof value);
    if (std::isfinite(value))
        checkWritten(value, decimals, separator);
    else
        check(!fixedText(value, decimals, separator).empty(), "fixedText writes something");
}

}  // namespace
}  // namespace lumiva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva::fuzz;
    const Input input = splitInput(data, size);
    const int decimals = size == 0 ? 6 : data[0] % (kMostDecimals + 1);
    checkFloatText(input.text, input.separator, decimals);
    checkIntegerText(input.text);
    checkAnyDouble(input.text, input.separator, decimals);
    return 0;
}
