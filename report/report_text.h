#pragma once
// Texts as the report writes them: numbers with a point whatever the process locale, and
// the escapes of HTML. Texts from a result (a path above all) may hold any bytes; JSON,
// the page and cairo all want UTF-8, so a byte that is not in a valid UTF-8 sequence
// becomes U+FFFD.

#include <string>
#include <string_view>

namespace lumiva {

// The bytes of `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// `text` with & < > " ' written as entities.
std::string htmlEscaped(std::string_view text);

// `value` to `digits` significant digits, as printf's %g writes it; "n/a" when not finite.
std::string significantText(double value, int digits);
// `value` with `decimals` digits after the point; never "-0".
std::string fixedText(double value, int decimals);

}  // namespace lumiva
