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

// Every row of docs/exit-status.md, run: each tool's done, failed and wrong command line;
// each verdict of lumiva-check; a stop by a signal. Each --help ends with its rows.
TEST(OneVoice, EveryToolExitsWithTheStatusOfItsRow) {
    test::WorkingFolder folder;
    const std::string gen = std::string("'") + LUMIVA_GEN_PATH + "' ";
    ASSERT_EQ(std::system((gen + "-o rays.bin --format zemax-binary -n 50000 --seed 3 --type "
                                 "gaussian --gx 20 --gy 20 --nax 0.9 --nay 0.8 -q")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((gen + "-o cut.txt -n 2000 --seed 3 --type lambertian -q").c_str()), 0);
    std::string text = test::slurp("cut.txt");
    test::writeFile("cut.txt", text.substr(0, text.size() - 2));  // the last line end gone
    test::writeFile("lamp.ies", "IESNA:LM-63-2002\r\nTILT=NONE\r\n1 -1 1 3 1 1 2 0 0 0\r\n1 1 1\r\n"
                                "0 45 90\r\n0\r\n100 70 0\r\n");
    const std::string target = " --type gaussian --nax 0.9 --nay 0.8 ";
    const struct {
        int tool;  // into kTools
        std::string args;
        int status;
        const char* row;
    } rows[] = {
        {0, "-o out.dat --type lambertian -n 100 -q", 0, "done"},
        {0, "-o out.dat --config nope.cfg", 1, "failed"},
        {0, "-o out.dat --bogus", 2, "wrong command line"},
        {1, "rays.bin -o out.txt -q", 0, "done"},
        {1, "nope.bin -o out.txt", 1, "failed"},
        {1, "rays.bin", 2, "wrong command line"},
        {3, "lamp.ies -q", 0, "done"},
        {3, "nope.ies", 1, "failed"},
        {3, "lamp.ies --bogus", 2, "wrong command line"},
        {2, "rays.bin -q" + target + "--gx 20 --gy 20", 0, "PASS"},
        {2, "rays.bin -q" + target + "--gx 21 --gy 21 --tolerance 0.5", 0, "PASS WITH DEVIATION"},
        // Its deviations, 0.03 to 0.04 each with a noise of 0.005 to 0.01, by 0.05.
        {2, "rays.bin -q" + target + "--gx 21 --gy 21 --tolerance 0.05", 1,
         "DEVIATION, MORE RAYS NEEDED"},
        {2, "cut.txt -q --type lambertian", 0, "PASS, POSSIBLY CUT"},
        {2, "rays.bin -q --type lambertian --nax 0.9 --nay 0.8", 1, "MISMATCH"},
        {2, "nope.bin -q", 2, "trouble: the ray set cannot be read"},
        {2, "rays.bin -q --type user --angular-y nope.ang --angular-x nope.ang", 2,
         "trouble: a target's file cannot be read"},
        {2, "rays.bin -q --ies rays.bin", 2, "trouble: an output would replace an input"},
        {2, "rays.bin --tolerance 2", 2, "trouble: the command line is wrong"},
    };
    for (const auto& row : rows) {
        const Tool& tool = kTools[row.tool];
        SCOPED_TRACE(std::string(tool.name) + " " + row.args + ": " + row.row);
        const Outcome outcome = run(tool.path, row.args);
        EXPECT_EQ(outcome.status, row.status) << outcome.err;
    }
    for (const Tool& tool : kTools) {
        run(tool.path, "--help");
        EXPECT_NE(test::slurp("out.txt").find("Exit status: 0 "), std::string::npos) << tool.name;
    }
    // lumiva-check's --help names each of its verdicts, with its status before it (the
    // lines' breaks read as spaces).
    run(kTools[2].path, "--help");
    std::string help = test::slurp("out.txt");
    for (char& c : help)
        if (c == '\n') c = ' ';
    for (const char* verdict : {"0 PASS", "PASS WITH DEVIATION", "PASS, POSSIBLY CUT",
                                "1 MISMATCH, or DEVIATION, MORE RAYS NEEDED"})
        EXPECT_NE(help.find(verdict), std::string::npos) << verdict << " in\n" << help;
    // Stopped by a signal: the shell's status of that signal, 143 for SIGTERM.
    test::writeFile("stop.sh", gen + "-o - -n 1000000000 --type lambertian -q > /dev/null & "
                                     "pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; echo $?\n");
    std::system("bash stop.sh > status.txt 2> /dev/null");
    EXPECT_EQ(test::slurp("status.txt"), "143\n");
}

}  // namespace
}  // namespace lumiva
