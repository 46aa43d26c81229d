// The four tools in one voice: the same mistake of the command line gets the same words,
// with the tool's name, and exit status 2 in each.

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

}  // namespace
}  // namespace lumiva
