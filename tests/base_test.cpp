/*
 * Tests the base helpers that every reader and message relies on: parsing numbers, writing them
 * short, choosing the decimal separator from the locale, splitting and reading lines, wording
 * failures, and searching sorted tables. failureText and locatedText run a callable and return the
 * two texts of the Failure it throws, the window's what() and the batch form's located(). The
 * ReadLines fixture writes byte-exact files into a temporary directory of its own for each test
 * and removes it afterwards. Tests that change the locale variables unset them again when they
 * finish.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/table_search.h"
#include "base/text_file.h"

namespace lumiva {
namespace {

// Returns what() of the Failure that f throws. If f throws nothing, it returns "<no failure>", so
// a comparison with an expected message fails instead of passing by accident. Other exceptions
// propagate, and gtest reports them.
std::string failureText(const std::function<void()>& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "<no failure>";
}

// One accepted spelling: the text, the one character the parser is told to take as the decimal
// point, and the double it must give.
struct FloatCase {
    const char* text;
    char separator;
    double expected;
};

// gtest prints the parameter with this when a case fails. The quotes keep blanks, as in " 7 ",
// visible.
void PrintTo(const FloatCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TextToFloatAccepts : public ::testing::TestWithParam<FloatCase> {};

TEST_P(TextToFloatAccepts, GivesTheNumber) {
    const FloatCase& c = GetParam();
    // Exact equality. "1e-400" lies below the smallest subnormal and must read as 0.0, and
    // "1.00000001" must round to the same double as the literal.
    EXPECT_EQ(textToFloat(c.text, c.separator), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Notations, TextToFloatAccepts,
    ::testing::Values(FloatCase{"0", '.', 0.0}, FloatCase{"0.001", '.', 0.001},
                      FloatCase{"0,001", ',', 0.001}, FloatCase{"-0.5", '.', -0.5},
                      FloatCase{"+2", '.', 2.0}, FloatCase{"1e3", '.', 1000.0},
                      FloatCase{"1,5E-2", ',', 0.015}, FloatCase{"2.5e+1", '.', 25.0},
                      FloatCase{".5", '.', 0.5}, FloatCase{"5.", '.', 5.0},
                      FloatCase{" 7 ", '.', 7.0}, FloatCase{"1e-400", '.', 0.0},
                      FloatCase{"1.00000001", '.', 1.00000001}));

// Each rejection gives one fixed wording, with the input quoted and escaped. "0.5" with ',' is
// refused, so only the separator asked for is taken as a point.
TEST(TextToFloat, RejectsWithTheTextInTheMessage) {
    struct Case {
        const char* text;
        char separator;
    };
    // The other separator, an empty text, a lone sign, trailing garbage, a tab inside,
    // an unfinished exponent, an overflow, words that strtod would take.
    const Case cases[] = {{"0.5", ','}, {"0,5", '.'},  {"", '.'},     {"+", '.'},   {"-", '.'},
                          {"1x", '.'},  {"1\t2", '.'}, {"1e", '.'},   {"1e+", '.'}, {"1e400", '.'},
                          {"inf", '.'}, {"nan", '.'},  {"0x10", '.'}, {"1 2", '.'}};
    // The message must be identical for every cause, from the empty text to "0x10".
    for (const Case& c : cases) {
        EXPECT_EQ(failureText([&] { textToFloat(c.text, c.separator); }),
                  std::string("'") + escaped(c.text) + "' is not a valid floating point value")
            << "text [" << c.text << "] separator " << c.separator;
    }
}

// A number too small for a double reads as 0 and one too large is refused, whatever zeros
// lead it.
TEST(TextToFloat, LeadingZerosNeitherShrinkNorSwellANumber) {
    // 330 leading zeros. "0." + zeros + "1e700" is 10^-331 × 10^700 = 10^369, beyond the largest
    // double, so it is refused. zeros + "1e-324" and 329 zeros + "1e-330" fall below the smallest
    // subnormal and read as 0.
    const std::string zeros(330, '0');
    struct Case {
        std::string text;
        bool tooLarge;
    };
    // "-0." + zeros + "1e-5" gives a negative zero, which EXPECT_EQ treats as equal to 0.0.
    const Case cases[] = {{zeros + "1e-324", false},     {zeros.substr(1) + "1e-330", false},
                          {"0." + zeros + "1", false},   {"-0." + zeros + "1e-5", false},
                          {zeros + "1e400", true},       {"0.001e400", true},
                          {"0." + zeros + "1e700", true}};
    for (const Case& c : cases) {
        if (c.tooLarge) {
            // Only the tail from index 320 on is printed, so a failure shows the part that differs
            // instead of the run of zeros.
            EXPECT_THROW(textToFloat(c.text, '.'), Failure) << c.text.substr(320);
        } else {
            EXPECT_EQ(textToFloat(c.text, '.'), 0.0) << c.text.substr(320);
        }
    }
}

// Leading blanks and one sign are accepted. Trailing blanks, a leading tab, a point and an
// exponent are refused. The range is that of a 32-bit int, so 2147483648 and -2147483649 fail.
TEST(TextToInteger, AcceptsLeadingBlanksAndSignOnly) {
    EXPECT_EQ(textToInteger("30000"), 30000);
    EXPECT_EQ(textToInteger(" 250"), 250);
    EXPECT_EQ(textToInteger("-5"), -5);
    EXPECT_EQ(textToInteger("+7"), 7);
    EXPECT_EQ(textToInteger("2147483647"), 2147483647);
    // The expected value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int.
    EXPECT_EQ(textToInteger("-2147483648"), -2147483647 - 1);
    for (const char* bad : {"", " ", "250 ", "2.5", "+", "-", "2147483648", "-2147483649",
                            "99999999999999999999", "1e3", "\t1"}) {
        EXPECT_EQ(failureText([&] { textToInteger(bad); }),
                  std::string("'") + escaped(bad) + "' is not a valid integer value")
            << bad;
    }
}

// The summary's and the profile files' numbers: as "%g" writes them in the C locale.
TEST(ShortText, WritesAtMostSixDigitsWithAPoint) {
    // "%g" keeps six significant digits: 123456789 becomes 1.23457e+08. It switches to an exponent
    // when the exponent is below -4 (0.00001234) or is 6 or more (1e6 becomes "1e+06").
    const struct {
        double value;
        const char* text;
    } cases[] = {{1500, "1500"},
                 {0.25, "0.25"},
                 {-90, "-90"},
                 {1e6, "1e+06"},
                 {123456789, "1.23457e+08"},
                 {1.0 / 3, "0.333333"},
                 {0.0001, "0.0001"},
                 {0.00001234, "1.234e-05"},
                 {0, "0"}};
    for (const auto& c : cases) EXPECT_EQ(shortText(c.value), c.text) << c.value;
}

// The region decides the separator, not the language: de_DE gives ',' and de_CH gives '.'. C,
// POSIX, an empty name and the @euro modifier are covered as well.
TEST(RegionalSeparator, FollowsTheLocaleNameOfTheRegion) {
    struct Case {
        const char* locale;
        char separator;
    };
    const Case cases[] = {{"C", '.'},
                          {"POSIX", '.'},
                          {"C.UTF-8", '.'},
                          {"en_US.UTF-8", '.'},
                          {"de_DE.UTF-8", ','},
                          {"fr_FR", ','},
                          {"de_CH.UTF-8", '.'},
                          {"pt_BR", ','},
                          {"ja_JP.UTF-8", '.'},
                          {"ru_RU@euro", ','},
                          {"", '.'}};
    for (const Case& c : cases)
        EXPECT_EQ(decimalSeparatorOfLocale(c.locale), c.separator) << c.locale;
}

// The last case shows that LC_ALL and LC_NUMERIC set to empty texts count as unset, so LANG's
// de_DE decides.
TEST(RegionalSeparator, TakesLcAllBeforeLcNumericBeforeLang) {
    struct Env {
        const char* lcAll;
        const char* lcNumeric;
        const char* lang;
        char expected;
    };
    const Env cases[] = {{nullptr, nullptr, nullptr, '.'},
                         {nullptr, nullptr, "de_DE.UTF-8", ','},
                         {nullptr, "en_US.UTF-8", "de_DE.UTF-8", '.'},
                         {"de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8", ','},
                         {"", "", "de_DE", ','}};
    // A null value unsets the variable, so "absent" and "empty" are both tested.
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // setenv changes the whole process, so each case sets all three variables and none carries
    // over from the one before.
    for (const Env& e : cases) {
        set("LC_ALL", e.lcAll);
        set("LC_NUMERIC", e.lcNumeric);
        set("LANG", e.lang);
        EXPECT_EQ(regionalDecimalSeparator(), e.expected);
    }
    // Left set, these would change the separator seen by every later test in the binary.
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    unsetenv("LANG");
}

// CR LF, LF and a lone CR each end a line. "\n\r" is two ends, so it yields an empty line between.
// A final line end adds no empty line, and blanks inside a line are kept.
TEST(SplitLines, HandlesEveryLineEndAndStopsAtNul) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitLines(""), Lines{});
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("a\r\n"), Lines{"a"});
    EXPECT_EQ(splitLines("\r\n\r\n"), (Lines{"", ""}));
    EXPECT_EQ(splitLines("a\n\rb"), (Lines{"a", "", "b"}));
    // A length of 7 puts the NUL and what follows into the view. Splitting stops at the NUL, so
    // "c" and "d" are dropped.
    EXPECT_EQ(splitLines(std::string_view("a\nb\0c\nd", 7)), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines(" x \n"), Lines{" x "});
}

// What the batch commands print of a failure: the message, the file and line it knows,
// and the reason.
std::string locatedText(const std::function<void()>& f) {
    // The same as failureText, but returns located(), the batch commands' form with file, line and
    // reason.
    try {
        f();
    } catch (const Failure& failure) {
        return failure.located();
    }
    return "<no failure>";
}

// The directory is named after the process id, so test processes running at the same time do not
// share files. remove_all first clears anything left by an earlier process with the same id.
class ReadLines : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("lumiva_read_lines_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string file = (dir_ / name).string();
        // Binary mode writes the \r bytes unchanged. The temporary stream closes at the end of the
        // statement, so the file is complete before its name is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::filesystem::path dir_;
};

// The second argument caps the number of lines returned: 2 of the file's 4 gives "a" and "b".
TEST_F(ReadLines, TakesOnlyTheLinesAskedForAndStopsAtNul) {
    using Lines = std::vector<std::string>;
    const std::string file = write("f.txt", "a\r\nb\nc\rd");
    EXPECT_EQ(readLines(file, 99), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(readLines(file, 2), (Lines{"a", "b"}));
    // The NUL ends the text at once, so "b" and "c" after it are never returned.
    EXPECT_EQ(readLines(write("nul.txt", std::string("a\0b\r\nc", 6)), 9), Lines{"a"});
    EXPECT_EQ(readLines(write("empty.txt", ""), 3), Lines{});
    // CR LF split between two reads of the file is still one line end.
    EXPECT_EQ(readLines(write("edge.txt", std::string(65535, 'x') + "\r\nz"), 9),
              (Lines{std::string(65535, 'x'), "z"}));
    // Lines after those asked for are never read, however long.
    EXPECT_EQ(readLines(write("tail.txt", "1\n2\n3\n" + std::string(kMostLineChars + 9, 'x')), 3),
              (Lines{"1", "2", "3"}));
}

// A directory, a FIFO with no writer, a device and a missing or empty path are each refused.
// Opening the FIFO must neither block nor read.
TEST_F(ReadLines, RefusesWhatIsNoRegularFileWithoutReadingOrWaiting) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir_ / "missing").string();
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {{dir_.string(), "not a regular file"},
                          {fifo, "not a regular file"},  // no writer: opening must not wait
                          {"/dev/zero", "not a regular file"},
                          {missing, "No such file or directory"},
                          {"", "No such file or directory"}};
    for (const Case& c : cases) {
        // The window's text is the platform's; the batch commands quote the name and add
        // the reason.
        EXPECT_EQ(failureText([&] { readLines(c.path, 3); }), "Cannot open file " + c.path);
        // The batch form quotes the path and appends the reason after a colon; the window's form
        // has neither.
        EXPECT_EQ(locatedText([&] { readLines(c.path, 3); }),
                  "Cannot open file '" + c.path + "': " + c.reason);
    }
}

// Lines are counted from 1. A line of kMostLineChars characters (1048576, as the message shows) is
// accepted, and one more character is refused.
TEST_F(ReadLines, ALineBeyondTheBoundIsAnErrorNamingFileAndLine) {
    const std::string file = write("long.txt", "ok\n" + std::string(kMostLineChars + 1, '7'));
    EXPECT_EQ(failureText([&] { readLines(file, 3); }),
              "Line 2 of file " + file + " is longer than 1048576 characters");
    EXPECT_EQ(locatedText([&] { readLines(file, 3); }),
              "Line 2 of file '" + file + "' is longer than 1048576 characters");
    EXPECT_NO_THROW(readLines(write("fits.txt", std::string(kMostLineChars, '7')), 3));
}

// One noun rule for every message that counts: "ray" takes an s, "intensity" ies.
TEST(Counted, WritesTheCountAndItsNounInTheRightNumber) {
    // Every count but 1 takes the plural, 0 included. A noun of several words changes only its
    // last word, and a final "y" becomes "ies".
    const struct {
        std::uint64_t count;
        const char* noun;
        const char* text;
    } cases[] = {{1, "ray", "1 ray"},
                 {0, "ray", "0 rays"},
                 {3, "ray", "3 rays"},
                 {1, "luminous intensity", "1 luminous intensity"},
                 {18, "luminous intensity", "18 luminous intensities"},
                 {2, "header line", "2 header lines"}};
    for (const auto& c : cases) EXPECT_EQ(counted(c.count, c.noun), c.text) << c.text;
}

// Control bytes (ESC, tab, DEL) are echoed as \xNN. Echoed input over 64 characters is cut to 64
// followed by "...", while exactly 64 are kept whole.
TEST(FailureMessages, EchoedInputIsCutAndEscapedAndTheBatchFormNamesFileAndLine) {
    EXPECT_EQ(failureText([] { textToFloat("\x1b[31mred", '.'); }),
              "'\\x1b[31mred' is not a valid floating point value");
    const std::string longText(100, '9');
    EXPECT_EQ(failureText([&] { textToInteger(longText + "x"); }),
              "'" + std::string(64, '9') + "...' is not a valid integer value");
    EXPECT_EQ(echoed(std::string(64, 'a')), std::string(64, 'a'));
    EXPECT_EQ(escaped("tab\there\x7f"), "tab\\x09here\\x7f");

    // atLine and inFile return the Failure itself, so they chain. Once a file and line are set,
    // later calls from outer readers leave them unchanged.
    Failure failure = notValidFloat("abc");
    failure.atLine(3).inFile("y.ang");
    failure.inFile("outer.cfg").atLine(11);  // the innermost place stays
    EXPECT_EQ(failure.what(), std::string("'abc' is not a valid floating point value"));
    EXPECT_EQ(failure.located(), "'y.ang', line 3: 'abc' is not a valid floating point value");
    EXPECT_EQ(listIndexOutOfBounds(2).inFile("x.ang").located(),
              "'x.ang': List index out of bounds (2)");
    EXPECT_EQ(Failure("plain").located(), "plain");
    // A column is shown after its line, and never without one.
    EXPECT_EQ(Failure("unknown key").inFile("s.toml").atLine(7).atColumn(3).located(),
              "'s.toml', line 7, column 3: unknown key");
    EXPECT_EQ(Failure("no line").inFile("s.toml").atColumn(3).located(), "'s.toml': no line");
    // The window's text stays what(); the batch commands say it in their own words.
    Failure worded = listIndexOutOfBounds(2).inBatchWords("the file has 1 line");
    worded.inFile("x.ang").inBatchWords("outer words");
    EXPECT_STREQ(worded.what(), "List index out of bounds (2)");
    EXPECT_EQ(worded.located(), "'x.ang': the file has 1 line");
    // A file's name inside the words of a message is not the message naming the file.
    EXPECT_EQ(Failure("no rays of any kind").inFile("f").located(), "'f': no rays of any kind");
    EXPECT_EQ(cannotOpenFile("f").because("not a regular file").located(),
              "Cannot open file 'f': not a regular file");
    EXPECT_EQ(quotedPath("my rays\n.txt"), "'my rays\\x0a.txt'");
}

// What a run did with its output, added to a failure: the window's words and the batch
// form's each get theirs, the place stays, and the reason comes before the outcome.
TEST(FailureMessages, AnOutcomeFollowsTheReasonAndKeepsThePlace) {
    // followedBy appends a separate suffix to each form, after the reason and the place.
    // fileSystemFailure's window text already holds the quoted path and the system's description
    // of the errno.
    const struct {
        const char* name;
        Failure failure;
        std::string what;
        std::string located;
    } cases[] = {
        {"a line of a file", notValidFloat("x").atLine(2).inFile("in.txt"),
         "'x' is not a valid floating point value; out.txt was left unchanged",
         "'in.txt', line 2: 'x' is not a valid floating point value; 'out.txt' was left "
         "unchanged"},
        {"a reason", cannotOpenFile("a b").because("No such file or directory"),
         "Cannot open file a b; out.txt was left unchanged",
         "Cannot open file 'a b': No such file or directory; 'out.txt' was left unchanged"},
        {"batch words", listIndexOutOfBounds(2).inBatchWords("the file has 1 line").inFile("x"),
         "List index out of bounds (2); out.txt was left unchanged",
         "'x': the file has 1 line; 'out.txt' was left unchanged"},
        {"the system's failure", fileSystemFailure("Cannot write to file", "/dev/full", ENOSPC),
         "Cannot write to file '/dev/full': No space left on device; out.txt was left unchanged",
         "Cannot write to file '/dev/full': No space left on device; 'out.txt' was left "
         "unchanged"},
    };
    for (const auto& c : cases) {
        const Failure followed =
            c.failure.followedBy("; out.txt was left unchanged", "; 'out.txt' was left unchanged");
        EXPECT_EQ(followed.what(), c.what) << c.name;
        EXPECT_EQ(followed.located(), c.located) << c.name;
        // The file and the system's errno stay, for Python's OSError.
        EXPECT_EQ(followed.file(), c.failure.file()) << c.name;
        EXPECT_EQ(followed.errorNumber(), c.failure.errorNumber()) << c.name;
    }
    // The errno passes into errorNumber(), and a Failure built without one reports 0.
    // withErrorNumber keeps the first number set, so EIO survives the later ENOSPC.
    EXPECT_EQ(fileSystemFailure("Cannot write to file", "/dev/full", ENOSPC).errorNumber(), ENOSPC);
    EXPECT_EQ(cannotOpenFile("f").errorNumber(), 0);
    EXPECT_EQ(Failure("x").withErrorNumber(EIO).withErrorNumber(ENOSPC).errorNumber(), EIO);
}

// The searches of a table that never decreases give std::lower_bound's and
// std::upper_bound's places, short tables (counted) and long ones (halved), with repeated
// entries, at every entry, between entries, outside them, at infinities and for a NaN.
TEST(TableSearch, FindsTheStandardSearchesPlaces) {
    // Besides the small tables, tables of 63, 64, 65 and 200 entries are built. i / 3 is integer
    // division, so each value repeats three times in steps of 0.5 from -7.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> tables = {{}, {3}, {1, 2}, {1, 1, 1}, {-inf, 0, inf}};
    for (const std::size_t n : {63, 64, 65, 200}) {
        std::vector<double> t;
        for (std::size_t i = 0; i < n; ++i) t.push_back(static_cast<double>(i / 3) * 0.5 - 7);
        tables.push_back(t);
    }
    for (const std::vector<double>& t : tables) {
        // Each entry, its nearest doubles on both sides and a point between steps are probed. A
        // NaN compares false with everything, so the standard searches give 0 for lower_bound and
        // the table's size for upper_bound.
        std::vector<double> probes = {-inf, inf, std::nan(""), -1e300, 1e300};
        for (const double v : t) probes.insert(probes.end(), {v, std::nextafter(v, -inf),
                                                             std::nextafter(v, inf), v + 0.25});
        for (const double x : probes) {
            const auto lower =
                static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), x) - t.begin());
            const auto upper =
                static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), x) - t.begin());
            // ASSERT stops at the first mismatch, so one mistake does not print thousands of
            // failures.
            ASSERT_EQ(firstNotBelow(t.data(), t.size(), x), lower) << t.size() << " entries, x " << x;
            ASSERT_EQ(firstAbove(t.data(), t.size(), x), upper) << t.size() << " entries, x " << x;
        }
    }
}

}  // namespace
}  // namespace lumiva
