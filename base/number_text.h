#pragma once
// Conversion between user-typed number texts and numbers, with the regional decimal
// separator passed in explicitly so that tests can use both "." and ",".

#include <cstdint>
#include <string>
#include <string_view>

namespace lumiva {

// A decimal number: optional blanks, an optional sign, digits with an optional fraction
// after `decimalSeparator`, an optional exponent ("E"/"e", optional sign, digits), optional
// blanks. Anything else throws notValidFloat(text).
double textToFloat(std::string_view text, char decimalSeparator);

// Whether textToFloat reads `text` with `decimalSeparator`.
bool textIsNumber(std::string_view text, char decimalSeparator);

// What to say of a number typed with a decimal comma where a point is read (the command
// lines, source files, Python): "'0,5': write numbers with a decimal point ...".
std::string decimalCommaAdvice(std::string_view text);

// A whole signed 32-bit integer: optional leading blanks, an optional sign, digits and
// nothing after them. Anything else throws notValidInteger(text).
std::int32_t textToInteger(std::string_view text);

// The value rounded to `decimals` significant digits, then written with `decimals` digits
// after `decimalSeparator` (so 0.99998 with 4 gives "1.0000", 5 with 6 gives "5.000000").
std::string fixedText(double value, int decimals, char decimalSeparator);

// At most six significant digits and a point whatever the locale, as printf's "%g" writes
// them in the C locale ("1500", "0.25", "1e+06"): numbers in a summary or a file's title.
std::string shortText(double value);

// The shortest text that reads back as the same double, with a point whatever the locale
// ("12.5", "1e+30", "0.1"): a number as a flag or a message of the batch commands gives it.
std::string roundTripText(double value);

// "1 ray", "3 rays", "2 luminous intensities": a count and its noun, for messages.
std::string counted(std::uint64_t count, std::string_view noun);

// A size for a message: "4096 bytes" under a megabyte, where "0.0 MB" would hide whether
// there is any room at all; "12.3 MB" from one on.
std::string sizeText(std::uint64_t bytes);

// "0.35 s (2857143 rays/s)": the time `rays` rays took, for the tools' summaries; a rate of
// 0 when too short to measure.
std::string durationText(double seconds, std::uint64_t rays);

// A number text written with a point, such as a preset "0.9999", as the user would type it
// with `decimalSeparator`, so that textToFloat reads it back.
std::string withDecimalSeparator(std::string_view pointText, char decimalSeparator);

// The decimal separator of a locale name such as "de_DE.UTF-8"; '.' when unknown.
char decimalSeparatorOfLocale(std::string_view localeName);

// The regional decimal separator of this process, from LC_ALL, LC_NUMERIC and LANG in
// that order (the first one set and non-empty); '.' when none is set.
char regionalDecimalSeparator();

}  // namespace lumiva
