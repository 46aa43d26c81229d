/*
 * Turns raw bytes and doubles into report text. validUtf8 walks its input one sequence at a time
 * with utf8SequenceLength, copying each valid sequence and writing U+FFFD for a single byte that
 * starts none, then resuming at the next byte. htmlEscaped cleans its input this way before
 * escaping. The number texts use std::to_chars, which ignores the process locale.
 */
#include "report/report_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace lumiva {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    // Leads 0xC0 and 0xC1 are refused here because they could only make overlong forms below
    // U+0080. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off at the end yields 0, so validUtf8 replaces its lead byte and then checks
    // each later byte on its own.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    // Lead 0xF4 can still go too high: F4 90 80 80 decodes to 0x110000.
    if (code > 0x10FFFF) return 0;
    return length;
}

std::string charsText(const char* first, const char* last) { return std::string(first, last); }

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    // The bytes of a multi-byte sequence are all 0x80 or above, so only ASCII bytes can match a
    // case.
    for (const char c : validUtf8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string significantText(double value, int digits) {
    if (!std::isfinite(value)) return "n/a";
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    (void)ec;
    return charsText(buffer, end);
}

std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) return "n/a";
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A very large value with fixed decimals can overflow the buffer; in that case the value falls
    // back to 6 significant digits.
    if (ec != std::errc()) return significantText(value, 6);
    std::string text = charsText(buffer, end);
    // A value that rounds to zero shows without its sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

}  // namespace lumiva
