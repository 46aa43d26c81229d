#include "distributions/distribution_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/failure.h"
#include "distributions/analytic_parameters.h"
#include "test_files.h"

namespace lumiva {
namespace {

class DistributionFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::freshTestFolder(); }
    // Removing the whole folder keeps one test's files from being seen by the next.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps "\r\n" and "\r" as written, which the line-end test depends on. The
        // temporary stream is flushed and closed at the end of this statement, before the path is
        // returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Returns the Failure's text, or "<no failure>" when reading succeeds, so one EXPECT_EQ can
    // assert either outcome. Any other exception type escapes and fails the test.
    std::string failureOf(const std::string& path, char separator = '.',
                          std::size_t capacity = kRunTableCapacity) {
        try {
            readDistributionFile(path, separator, capacity);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "<no failure>";
    }

    std::filesystem::path dir_;
};

using Values = std::vector<double>;

TEST_F(DistributionFileTest, ReadsLineOneAndLineThreeWhateverTheLineEnds) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        const std::string e = eol;
        const std::string path =
            write("a.ang", "0 10 20 " + e + "not numbers at all" + e + "100 80 40 " + e + "junk");
        const Distribution d = readDistributionFile(path, '.', kRunTableCapacity);
        EXPECT_EQ(d.abscissae, (Values{0, 10, 20}));
        EXPECT_EQ(d.ordinates, (Values{100, 80, 40}));
        EXPECT_EQ(d.count(), 3u);
    }
}

TEST_F(DistributionFileTest, TextAfterTheLastSpaceIsNoValue) {
    const Distribution d =
        readDistributionFile(write("b.ang", "0 10 20\r\n\r\n1 2 3 4 5x"), '.', kRunTableCapacity);
    EXPECT_EQ(d.abscissae, (Values{0, 10}));
    // Line 3 beyond the n-th value is read but pairs with nothing.
    EXPECT_EQ(d.ordinates, (Values{1, 2, 3, 4}));
    EXPECT_EQ(d.count(), 2u);

    // A line without any space yields no values, so this file reads as an empty distribution
    // rather than failing.
    const Distribution empty =
        readDistributionFile(write("c.ang", "no-space-here\r\n\r\n\r\n"), '.', kRunTableCapacity);
    EXPECT_EQ(empty.count(), 0u);
}

TEST_F(DistributionFileTest, UsesTheRegionalSeparator) {
    // "1e1" shows that exponent notation is accepted, reading as 10. Under '.' the first value,
    // '0,5', is rejected.
    const std::string path = write("d.spa", "0,5 1,25 \r\n\r\n50 1e1 \r\n");
    const Distribution d = readDistributionFile(path, ',', kRunTableCapacity);
    EXPECT_EQ(d.abscissae, (Values{0.5, 1.25}));
    EXPECT_EQ(d.ordinates, (Values{50, 10}));
    EXPECT_EQ(failureOf(path, '.'), "'0,5' is not a valid floating point value");
}

TEST_F(DistributionFileTest, MissingOrdinatesReadAsZero) {
    const Distribution d =
        readDistributionFile(write("e.ang", "0 10 20 \r\n\r\n100 \r\n"), '.', kRunTableCapacity);
    EXPECT_EQ(d.ordinates, (Values{100, 0, 0}));
}

TEST_F(DistributionFileTest, FailsWithThePlatformMessages) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"empty.ang", "", "List index out of bounds (0)"},
        {"nul.ang", std::string("\0 1 2 \r\n\r\n1 2 \r\n", 15), "List index out of bounds (0)"},
        {"one.ang", "0 10 \r\n", "List index out of bounds (2)"},
        {"two.ang", "0 10 \r\n\r\n", "List index out of bounds (2)"},
        {"double.ang", "0  10 \r\n\r\n1 2 \r\n", "'' is not a valid floating point value"},
        {"lead.ang", "0 10 \r\n\r\n 1 2 \r\n", "'' is not a valid floating point value"},
        {"tab.ang", "0\t10 \r\n\r\n1 2 \r\n", "'0\\x0910' is not a valid floating point value"},
        {"comma.ang", "0,10 \r\n\r\n1 \r\n", "'0,10' is not a valid floating point value"},
        // A bad value beyond the n-th ordinate still fails the reading.
        {"late.ang", "0 \r\n\r\n1 x \r\n", "'x' is not a valid floating point value"},
        // A bad line 1 fails before the line count is looked at.
        {"bad1.ang", "a \r\n", "'a' is not a valid floating point value"},
    };
    // Streaming the name labels which case failed.
    for (const Case& c : cases) EXPECT_EQ(failureOf(write(c.name, c.bytes)), c.message) << c.name;
}

// The batch commands name the file and, for a bad value, its line; the window's texts
// stay those above.
TEST_F(DistributionFileTest, BatchMessagesNameTheFileAndTheLine) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string located;  // after the file's quoted path; %s stands for the path
    };
    std::string tooMany;
    for (int i = 0; i < 1000; ++i) tooMany += "1 ";
    const Case cases[] = {
        {"bad1.ang", "a \r\n", ", line 1: 'a' is not a valid floating point value"},
        {"wide.ang", tooMany + "\r\n\r\n1 \r\n",
         ", line 1: Distribution file '%s' holds more than 999 values on one line"},
        {"bad3.ang", "0 \r\n\r\n1 x \r\n", ", line 3: 'x' is not a valid floating point value"},
        {"short.ang", "0 10 \r\n",
         ": the file has 1 line; a distribution file has three: angles, a comment, values"},
        {"empty.ang", "", ": the file is empty; a distribution file has three lines: angles, a "
                          "comment, values"},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.bytes);
        try {
            readDistributionFile(path, '.', kRunTableCapacity);
            ADD_FAILURE() << c.name;
        } catch (const Failure& failure) {
            std::string located = c.located;
            // The folder is fresh for each run, so the path is only known here and replaces %s.
            if (const std::size_t at = located.find("%s"); at != std::string::npos)
                located.replace(at, 2, path);
            // located() prefixes the quoted path. Bad values name their line, 1 or 3, while short
            // and empty files get a sentence instead of the index numbers.
            EXPECT_EQ(failure.located(), "'" + path + "'" + located) << c.name;
        }
    }
}

TEST_F(DistributionFileTest, CannotOpenNamesThePickerText) {
    // An empty path, a missing file and a directory all fail to open, with the path appended as
    // given, even when it is empty.
    EXPECT_EQ(failureOf(""), "Cannot open file ");
    EXPECT_EQ(failureOf((dir_ / "none.ang").string()),
              "Cannot open file " + (dir_ / "none.ang").string());
    EXPECT_EQ(failureOf(dir_.string()), "Cannot open file " + dir_.string());
}

TEST_F(DistributionFileTest, RejectsALineLongerThanTheTable) {
    std::string line;
    // 1000 numbers, 0 to 999, each followed by a space.
    for (int i = 0; i < 1000; ++i) line += std::to_string(i) + " ";
    const std::string full = write("full.ang", line + "\r\n\r\n" + line + "\r\n");
    // A capacity of 1000 admits both lines; the run and preview capacities reject them, naming 999
    // and 499.
    EXPECT_EQ(failureOf(full, '.', 1000), "<no failure>");
    EXPECT_EQ(failureOf(full, '.', kRunTableCapacity),
              "Distribution file " + full + " holds more than 999 values on one line");
    EXPECT_EQ(failureOf(full, '.', kPreviewTableCapacity),
              "Distribution file " + full + " holds more than 499 values on one line");
    // Exactly at capacity is fine, also on line 3.
    std::string fits;
    for (int i = 0; i < 999; ++i) fits += "1 ";
    EXPECT_EQ(failureOf(write("fits.ang", fits + "\r\n\r\n" + fits), '.', 999), "<no failure>");
    EXPECT_EQ(failureOf(write("long3.ang", "0 \r\n\r\n" + line), '.', 999),
              "Distribution file " + (dir_ / "long3.ang").string() +
                  " holds more than 999 values on one line");
}

TEST(BoundedText, KeepsAnApertureWithinItsBounds) {
    struct Case {
        const char* text;
        const char* kept;  // nullptr: stops silently
    };
    const Case cases[] = {{"", nullptr},  {"-", "0"},   {"0", "0"},
                          {"0.5", "0.5"}, {"1.5", "1"}, {"5", "1"},
                          {"-0.5", "0"},  {"1", "1"},   {"1.00000001", "1.00000001"}};
    for (const Case& c : cases) {
        // Traced from the cases: a value above the upper bound comes back as the fourth argument
        // ("1.5" and "5" give "1"), one below comes back as "0", and empty text gives no value.
        const auto kept = boundedText(c.text, 0, 1, "1", '.');
        if (c.kept == nullptr)
            EXPECT_FALSE(kept.has_value()) << c.text;
        else
            EXPECT_EQ(kept.value_or("<none>"), c.kept) << c.text;
    }
    // With upper text "1000", 1000.5 clamps to "1000".
    EXPECT_EQ(boundedText("1000.5", 0, 1000, "1000", '.').value(), "1000");
    // Unlike empty text, a wrong separator or a bare "+" throws instead of returning no value.
    EXPECT_THROW(boundedText("0.5", 0, 1, "1", ','), Failure);
    EXPECT_THROW(boundedText("+", 0, 1, "1", '.'), Failure);
}

}  // namespace
}  // namespace lumiva
