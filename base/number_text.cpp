/*
 * Converts between number texts and numbers. textToFloat checks a text by hand against a strict
 * grammar that uses a separator chosen by the caller, then rebuilds it in the point notation that
 * std::from_chars reads, so the process locale never changes the result; textToInteger does the
 * same for 32-bit integers. The formatters write with to_chars and swap in the separator where
 * asked. decimalSeparatorOfLocale and regionalDecimalSeparator find that separator from locale
 * names and the environment, and the remaining helpers shape counts, sizes and durations for
 * messages.
 */
#include "base/number_text.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/failure.h"

namespace lumiva {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double textToFloat(std::string_view text, char decimalSeparator) {
    // Rebuilt in the one notation std::from_chars reads, whatever the process locale.
    std::string plain;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    // The sign is kept aside, so plain holds only the magnitude, which is negated at the end.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t digits = 0;
    // Where the first significant digit stands: the count of integer digits from it on,
    // or minus the zeros after the separator before it. With the exponent this tells a
    // number too large for a double from one too small, whatever zeros lead it.
    long long magnitude = 0;
    bool significant = false;
    // Leading zeros are copied into plain but not counted: "0012.5" gives a magnitude of 2.
    while (i < n && isDigit(text[i])) {
        significant = significant || text[i] != '0';
        if (significant) ++magnitude;
        plain += text[i++];
        ++digits;
    }
    if (i < n && text[i] == decimalSeparator) {
        ++i;
        plain += '.';
        while (i < n && isDigit(text[i])) {
            // Zeros between the separator and the first significant digit count down: "0.001"
            // gives a magnitude of -2.
            if (!significant && text[i] == '0') --magnitude;
            significant = significant || text[i] != '0';
            plain += text[i++];
            ++digits;
        }
    }
    // At least one digit must stand on one side of the separator, so "", "+", "." and "e5" all
    // fail here.
    if (digits == 0) throw notValidFloat(text);
    // ".5" becomes "0.5" and "5." becomes "5.0", so any point in plain has digits on both sides.
    if (plain.front() == '.') plain.insert(plain.begin(), '0');
    if (plain.back() == '.') plain += '0';
    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        plain += text[i++];
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-') plain += '-';
            ++i;
        }
        std::size_t exponentDigits = 0;
        // True only when the '-' was just appended from the exponent's sign.
        bool exponentNegative = !plain.empty() && plain.back() == '-';
        while (i < n && isDigit(text[i])) {
            plain += text[i];
            // The exponent stops growing once it reaches 100000, which keeps a long run of
            // exponent digits from overflowing; the value only needs to be large enough to decide
            // the sign test below.
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) throw notValidFloat(text);
        if (exponentNegative) exponent = -exponent;
    }
    while (i < n && text[i] == ' ') ++i;
    // Trailing text fails, so "1,5" read with a point stops at the comma and throws.
    if (i != n) throw notValidFloat(text);

    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large is an error; too small is zero.
        if (exponent + magnitude > 0) throw notValidFloat(text);
        value = 0;
    } else if (ec != std::errc() || end != plain.data() + plain.size()) {
        throw notValidFloat(text);
    }
    return negative ? -value : value;
}

std::int32_t textToInteger(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A text of blanks or a sign alone fails. Trailing blanks are not skipped, so "12 " fails in
    // the loop below.
    if (i == n) throw notValidInteger(text);
    long long value = 0;
    for (; i < n; ++i) {
        if (!isDigit(text[i])) throw notValidInteger(text);
        value = value * 10 + (text[i] - '0');
        // The loop stops as soon as the value passes 2147483648, the size of the smallest int32,
        // so a long run of digits cannot overflow the long long.
        if (value > 2147483648LL) throw notValidInteger(text);
    }
    if (negative) value = -value;
    // After the sign is applied, "-2147483648" passes while "2147483648" throws.
    if (value > 2147483647LL) throw notValidInteger(text);
    return static_cast<std::int32_t>(value);
}

std::string roundTripText(double value) {
    char text[32];
    // Without a format or precision, to_chars writes the shortest text that reads back to the same
    // double.
    char* end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string shortText(double value) {
    char text[32];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return std::string(text, end);
}

std::string fixedText(double value, int decimals, char decimalSeparator) {
    // Below 1 the decimals are the tighter limit, from 1 up the significant digits; one
    // rounding at the tighter one. std::to_chars writes a point whatever the locale.
    char buffer[400];
    double rounded = value;
    // From 1 up, the value is rounded to `decimals` significant digits in scientific form and read
    // back. Example: 123.456 with 4 becomes "1.235e+02", then 123.5, then "123.5000". With 0
    // decimals, 123.456 becomes 100.
    if (std::fabs(value) >= 1) {
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::scientific, decimals > 0 ? decimals - 1 : 0);
        std::from_chars(buffer, end.ptr, rounded);
    }
    auto end =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
    std::string text(buffer, end.ptr);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

std::string withDecimalSeparator(std::string_view pointText, char decimalSeparator) {
    std::string text(pointText);
    for (char& c : text)
        if (c == '.') c = decimalSeparator;
    return text;
}

char decimalSeparatorOfLocale(std::string_view localeName) {
    // The codeset and modifier are dropped: "de_DE.UTF-8" gives "de_DE".
    const std::string name(localeName.substr(0, localeName.find_first_of(".@")));
    if (name.empty() || name == "C" || name == "POSIX") return '.';
    if (locale_t locale = newlocale(LC_NUMERIC_MASK, std::string(localeName).c_str(), locale_t{})) {
        const char* radix = nl_langinfo_l(RADIXCHAR, locale);
        // Only a radix of one byte is used; an empty or longer radix falls back to '.'.
        const char separator = (radix && radix[0] && !radix[1]) ? radix[0] : '.';
        freelocale(locale);
        return separator;
    }
    // The locale is not installed here: decide by the usual notation of the region.
    static const char* const pointRegions[] = {"de_CH", "it_CH", "es_MX", "es_US"};
    // Regions are checked before languages, since "de_CH" would otherwise match "de" and get a
    // comma.
    for (const char* region : pointRegions)
        if (name == region) return '.';
    static const char* const commaLanguages[] = {
        "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et",
        "eu", "fi", "fo", "fr", "gl", "hr", "hu", "hy", "id", "is", "it", "ka",
        "kk", "ky", "lt", "lv", "mk", "mn", "nb", "nl", "nn", "no", "pl", "pt",
        "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tr", "uk", "uz", "vi"};
    // "pt_BR" gives "pt", which is in the list and so gets a comma.
    const std::string language = name.substr(0, name.find('_'));
    for (const char* comma : commaLanguages)
        if (language == comma) return ',';
    return '.';
}

std::string counted(std::uint64_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    // Only a count of 1 is singular, so 0 gives "0 rays".
    if (count == 1) return text;
    // "intensity" becomes "intensities", "ray" stays "rays".
    const std::size_t n = text.size();
    // In "ray" a vowel stands before the y, so it becomes "rays"; in "intensity" a 't' does, so it
    // becomes "intensities".
    const bool consonantY =
        n >= 2 && text[n - 1] == 'y' && std::string_view("aeiou").find(text[n - 2]) == std::string_view::npos;
    if (consonantY) return text.substr(0, n - 1) + "ies";
    return text + "s";
}

char regionalDecimalSeparator() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        // The first variable that is set and non-empty decides, even when its locale is unknown;
        // an empty LC_ALL is skipped.
        if (value && *value) return decimalSeparatorOfLocale(value);
    }
    return '.';
}

std::string sizeText(std::uint64_t bytes) {
    // Sizes are decimal megabytes: 999999 gives "999999 bytes", 12345678 gives "12.3 MB".
    if (bytes < 1000000) return std::to_string(bytes) + " bytes";
    // printf's decimal point: the window has always shown the figures in its region's.
    char text[400];  // room for any double
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::string durationText(double seconds, std::uint64_t rays) {
    // to_chars writes a point whatever the locale a library may have set.
    const auto fixed = [](double value, int decimals) {
        char text[400];  // room for any double
        const auto end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
        return std::string(text, end.ptr);
    };
    // A zero or negative time gives a rate of 0 rather than a division. Example: 0.35 s for
    // 1000000 rays gives "0.35 s (2857143 rays/s)".
    const double rate = seconds > 0 ? static_cast<double>(rays) / seconds : 0;
    return fixed(seconds, 2) + " s (" + fixed(rate, 0) + " rays/s)";
}

bool textIsNumber(std::string_view text, char decimalSeparator) {
    try {
        textToFloat(text, decimalSeparator);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

std::string decimalCommaAdvice(std::string_view text) {
    // escaped rather than echoed, so the whole text the user typed is shown.
    return "'" + escaped(text) +
           "': write numbers with a decimal point on the command line and in source files (the "
           "window and lumiva.cfg use your region's separator)";
}

}  // namespace lumiva
