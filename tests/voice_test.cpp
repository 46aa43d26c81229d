// The four tools in one voice: the same mistake of the command line gets the same words,
// with the tool's name, and exit status 2 in each; a file is named in quotes by each, and
// a number that is not one the option takes is told in one sentence by each.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

namespace lumiva {
namespace {

struct Tool {
    const char* name;
    const char* path;
};

const Tool kTools[] = {{"lumiva-gen", LUMIVA_GEN_PATH},
                       {"lumiva-convert", LUMIVA_CONVERT_PATH},
                       {"lumiva-check", LUMIVA_CHECK_PATH},
                       {"lumiva-ies", LUMIVA_IES_PATH}};

struct Outcome {
    int status;
    std::string err;
};

Outcome run(const std::string& path, const std::string& args) {
    const std::string command = "'" + path + "' " + args + " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::slurp("err.txt")};
}

TEST(OneVoice, TheSameMistakeGetsTheSameWordsAndStatusInEveryTool) {
    test::WorkingFolder folder;
    const struct {
        const char* args;
        const char* words;  // after "<tool>: "; %s stands for the tool's name
    } mistakes[] = {
        {"--bogus in.txt", "unknown option '--bogus'; see %s --help"},
        {"--quite in.txt", "unknown option '--quite'; did you mean '--quiet'?"},
        {"--hepl", "unknown option '--hepl'; did you mean '--help'?"},
        {"-q --versoin", "unknown option '--versoin'; did you mean '--version'?"},
    };
    for (const Tool& tool : kTools) {
        for (const auto& mistake : mistakes) {
            SCOPED_TRACE(std::string(tool.name) + " " + mistake.args);
            std::string words = mistake.words;
            if (const std::size_t at = words.find("%s"); at != std::string::npos)
                words.replace(at, 2, tool.name);
            const Outcome outcome = run(tool.path, mistake.args);
            EXPECT_EQ(outcome.status, 2);
            EXPECT_EQ(outcome.err, std::string(tool.name) + ": " + words + "\n");
        }
        // And the same word for the version.
        const Outcome version = run(tool.path, "--version");
        EXPECT_EQ(version.status, 0) << tool.name;
        EXPECT_EQ(test::slurp("out.txt").rfind(std::string(tool.name) + " ", 0), 0u) << tool.name;
    }
}

// The same fault in each tool's own files and numbers. lumiva-ies takes no number.
TEST(OneVoice, FilesAreQuotedAndNumbersToldAlikeInEveryTool) {
    test::WorkingFolder folder;
    test::writeFile("a.txt", "1 4\r\n1 2 0 0 0 1 1\r\n");
    test::writeFile("bad.txt", "1 2 3\n");
    test::writeFile("bad.ang", "0 10 \r\n\r\nabc 1 \r\n");
    test::writeFile("bad.ies", "not an IES file\r\n");
    const std::string noRay = "a line of 3 numbers, but a ray has 7 (8 with a wavelength)";
    const std::string counts = " (k, M, G and 1e6 forms allowed)";
    const std::string comma =
        "'0,5': write numbers with a decimal point on the command line and in source files (the "
        "window and lumiva.cfg use your region's separator)";
    const struct {
        int tool;  // into kTools
        const char* args;
        int status;
        std::string words;  // after "<tool>: "
    } faults[] = {
        {0, "--config nope.cfg", 1, "cannot open file 'nope.cfg': No such file or directory"},
        {1, "nope.txt -o out.txt", 1, "cannot open file 'nope.txt': No such file or directory"},
        {2, "nope.txt", 2, "cannot open file 'nope.txt': No such file or directory"},
        {3, "nope.ies", 1, "cannot open file 'nope.ies': No such file or directory"},
        {0, "-o out.txt --type user --angular-y bad.ang --angular-x bad.ang", 1,
         "'bad.ang', line 3: 'abc' is not a valid floating point value"},
        {1, "bad.txt -o out.txt", 1, "'bad.txt', line 1: " + noRay},
        {2, "bad.txt", 2, "'bad.txt', line 1: " + noRay},
        {3, "bad.ies", 1,
         "'bad.ies', line 1: 'not an IES file' is not an IES LM-63 header: the first line must "
         "be IESNA91, IESNA:LM-63-1986, IESNA:LM-63-1995, IESNA:LM-63-2002 or IES:LM-63-2019 (in "
         "any letter case, blanks around the colon allowed)"},
        {0, "-o out.txt --type lambertian --nax x", 2, "--nax: 'x' is not a number from 0 to 1"},
        {0, "-o out.txt --type lambertian --nay 1.5", 2,
         "--nay: '1.5' is not a number from 0 to 1"},
        {2, "a.txt --type lambertian --nax 2", 2, "--nax: '2' is not a number from 0 to 1"},
        {2, "a.txt --tolerance x", 2, "--tolerance: 'x' is not a number from 0 to 1"},
        {0, "-o out.txt --type lambertian -n 0", 2,
         "--rays: '0' is not a whole number from 1 to 1000000000" + counts},
        {0, "-o out.txt --type lambertian -n many", 2,
         "--rays: 'many' is not a whole number from 1 to 1000000000" + counts},
        {1, "a.txt -o out.txt -n 1.5", 2,
         "--rays: '1.5' is not a whole number from 1 to 1000000000000000" + counts},
        {0, "-o out.txt --type lambertian --seed -1", 2,
         "--seed: '-1' is not a whole number from 0 to 4294967295"},
        {1, "a.txt -o out.txt --seed 4294967296", 2,
         "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
        // A decimal comma, which the window takes in a comma region, is told what to do.
        {0, "-o out.txt --type lambertian --nax 0,5", 2, "--nax: " + comma},
        {2, "a.txt --tolerance 0,5", 2, "--tolerance: " + comma},
    };
    for (const auto& fault : faults) {
        const Tool& tool = kTools[fault.tool];
        SCOPED_TRACE(std::string(tool.name) + " " + fault.args);
        const Outcome outcome = run(tool.path, fault.args);
        EXPECT_EQ(outcome.status, fault.status);
        EXPECT_EQ(outcome.err, std::string(tool.name) + ": " + fault.words + "\n");
    }
}

}  // namespace
}  // namespace lumiva
