#include "raysets/ray_set_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/interruption.h"
#include "raysets/ray_set_writing.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;
using test::slurp;

class RaySetFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::freshTestFolder(); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The message of the Failure that `f` throws.
    template <typename F>
    static std::string failureOf(F f) {
        try {
            f();
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "<no failure>";
    }

    fs::path dir_;
};

TEST_F(RaySetFileTest, WritesEveryByteAcrossBufferBoundaries) {
    // Pieces of every size around the 64-byte buffer.
    constexpr std::size_t kBuffer = 64;
    std::mt19937 random(5);
    std::string expected;
    {
        RaySetFile file(path("out"), kBuffer);
        for (int i = 0; i < 3000; ++i) {
            const std::size_t size = random() % (2 * kBuffer + 2);
            std::string piece(size, '\0');
            for (char& c : piece) c = static_cast<char>('a' + random() % 26);
            if (i % 2 == 0) {
                file.write(piece);
            } else {
                file.write(piece.data(), piece.size());
            }
            expected += piece;
            ASSERT_EQ(file.bytesWritten(), expected.size());
        }
        file.write(std::string(kBuffer, '='));  // exactly one buffer
        file.write(std::string(10 * kBuffer, '+'));
        expected += std::string(kBuffer, '=') + std::string(10 * kBuffer, '+');
        file.commit();
        file.commit();
        EXPECT_EQ(file.bytesWritten(), expected.size());
    }
    EXPECT_EQ(slurp(path("out")), expected);
}

// What a header can only state at the end: written over bytes already in the file or
// still in the buffer, and never past the end.
TEST_F(RaySetFileTest, WriteAtGoesBackOverTheBytesWritten) {
    RaySetFile file(path("out"), 8);
    file.write("0123456789abcdef");
    file.write("XYZ");  // still in the buffer
    EXPECT_TRUE(file.writeAt(2, "..."));
    EXPECT_TRUE(file.writeAt(17, "yz"));
    file.write("!");
    EXPECT_EQ(file.bytesWritten(), 20u);
    EXPECT_THROW(file.writeAt(19, "ab"), std::logic_error);
    file.commit();
    EXPECT_EQ(slurp(path("out")), "01...56789abcdefXyz!");
}

TEST_F(RaySetFileTest, ReplacesThePreviousFileOnlyWhenCommittedAndKeepsItsMode) {
    test::writeFile(path("old"), "a previous, longer ray set\r\n");
    fs::permissions(path("old"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    RaySetFile file(path("old"));
    file.write("new\r\n");
    EXPECT_EQ(slurp(path("old")), "a previous, longer ray set\r\n");
    EXPECT_EQ(test::temporaryRaySets(dir_),
              std::vector<std::string>{".old.lumiva-partial." + std::to_string(::getpid())});
    file.commit();
    EXPECT_EQ(slurp(path("old")), "new\r\n");
    EXPECT_EQ(fs::status(path("old")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

TEST_F(RaySetFileTest, CreationFailureNamesThePathAndTheReason) {
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{path("no/folder/out.dat"), "No such file or directory"},
                 {dir_.string(), "Is a directory"}};
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { RaySetFile file(c.path); }),
                  "Cannot create file '" + c.path + "': " + c.reason);
}

TEST_F(RaySetFileTest, AFullDeviceFailsAtTheWriteOrAtTheCommitAndKeepsFailing) {
    const std::string full = "Cannot write to file '/dev/full': No space left on device";
    {
        RaySetFile file("/dev/full", 16);
        file.write("0123456789");
        EXPECT_EQ(failureOf([&] { file.write("0123456789"); }), full);
        // The file is incomplete: nothing after the failure may look like success.
        EXPECT_EQ(failureOf([&] { file.write("x"); }), full);
        EXPECT_EQ(failureOf([&] { file.commit(); }), full);
        EXPECT_EQ(failureOf([&] { file.commit(); }), full);
        EXPECT_FALSE(file.discard());
    }
    {
        RaySetFile file("/dev/full");
        file.write("fits in the buffer");
        EXPECT_EQ(failureOf([&] { file.commit(); }), full);
    }  // and destroys quietly
    EXPECT_TRUE(fs::exists("/dev/full"));
}

TEST_F(RaySetFileTest, ACommittedFileRefusesMoreBytes) {
    RaySetFile file(path("done"));
    file.write("complete\r\n");
    file.commit();
    const std::string closed = "Cannot write to file '" + path("done") + "': Bad file descriptor";
    EXPECT_EQ(failureOf([&] { file.write("late"); }), closed);
    EXPECT_EQ(failureOf([&] { file.write(std::string(100, 'x')); }), closed);
    EXPECT_EQ(slurp(path("done")), "complete\r\n");
}

TEST_F(RaySetFileTest, DiscardRemovesOnlyTheTemporaryFile) {
    {
        RaySetFile file(path("new"));
        file.write("half a ray set");
        EXPECT_TRUE(file.discard());
        EXPECT_TRUE(file.discard());
    }
    EXPECT_FALSE(fs::exists(path("new")));
    test::writeFile(path("kept"), "previous");
    {
        RaySetFile file(path("kept"));
        file.write("half a ray set");
        EXPECT_TRUE(file.replacesAFile());
        EXPECT_TRUE(file.discard());
    }
    {
        RaySetFile forgotten(path("kept"));  // never committed: its destructor cleans up
        forgotten.write("x");
    }
    EXPECT_EQ(slurp(path("kept")), "previous");
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());

    RaySetFile device("/dev/null");
    device.write("x");
    EXPECT_FALSE(device.discard());
    EXPECT_TRUE(fs::exists("/dev/null"));

    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::ifstream reader;  // opening a pipe for writing waits for a reader
    std::thread opener([&] { reader.open(path("pipe")); });
    {
        RaySetFile pipe(path("pipe"));
        opener.join();
        pipe.write("rays");
        EXPECT_FALSE(pipe.discard());
    }
    EXPECT_TRUE(fs::exists(path("pipe")));
}

// The one write routine: a failure at any step leaves the target as it was (or, a device,
// with what it took) and says which, in the window's words and the batch tools' alike.
TEST_F(RaySetFileTest, AFailedWriteSaysWhatBecameOfTheTarget) {
    test::writeFile(path("kept"), "previous");
    const struct {
        const char* name;
        std::string path;
        bool afterHeader;     // the failure comes after the header, or before it
        std::string outcome;  // X: the path, bare in the window's words, quoted in the tools'
    } cases[] = {
        {"a file it was to replace", path("kept"), true, "; X was left unchanged"},
        {"a file before the header", path("kept"), false, "; X was left unchanged"},
        {"no file there", path("new"), true, "; no ray set was written to X"},
        {"a device that took the header", "/dev/null", true, "; the ray set X is incomplete"},
        {"a device before the header", "/dev/null", false, "; no ray set was written to X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = [&c](const std::string& path) {
            std::string text = c.outcome;
            return text.replace(text.find('X'), 1, path);
        };
        RaySetFile file(c.path);
        try {
            writeRaySet(file, [&](RaySetWriting& writing) {
                if (c.afterHeader) writing.header("header\r\n");
                throw Failure("the rays ran out");
            });
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()), "the rays ran out" + outcome(c.path));
            EXPECT_EQ(failure.located(), "the rays ran out" + outcome("'" + c.path + "'"));
        }
    }
    EXPECT_EQ(slurp(path("kept")), "previous");
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

// A write that reaches its end puts the header, the rays and what the format states at the
// end in the target's place.
TEST_F(RaySetFileTest, AWriteThatEndsReplacesTheTarget) {
    test::writeFile(path("out"), "previous");
    RaySetFile file(path("out"));
    writeRaySet(file, [](RaySetWriting& writing) {
        writing.header("0 rays\r\n");
        writing.file().write("ray 1\r\nray 2\r\n");
        writing.file().writeAt(0, "2");
        writing.commit();
    });
    EXPECT_EQ(slurp(path("out")), "2 rays\r\nray 1\r\nray 2\r\n");
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

// A path through a link replaces the file the link points to, and the link stays a link,
// also when that file does not exist yet.
TEST_F(RaySetFileTest, ThroughALinkTheFileItPointsToIsReplaced) {
    test::writeFile(path("target"), "old");
    fs::create_symlink("target", path("link"));
    fs::create_symlink(path("nothing-yet"), path("dangling"));
    for (const char* name : {"link", "dangling"}) {
        RaySetFile file(path(name));
        file.write(name);
        file.commit();
        EXPECT_TRUE(fs::is_symlink(path(name))) << name;
    }
    EXPECT_EQ(slurp(path("target")), "link");
    EXPECT_EQ(slurp(path("nothing-yet")), "dangling");
    EXPECT_TRUE(sameFile(path("link"), path("target")));
    EXPECT_FALSE(sameFile(path("link"), path("nothing-yet")));
    EXPECT_FALSE(sameFile(path("link"), path("missing")));
}

// A run killed outright leaves its temporary file; the next run to the same target
// removes it, but never one of a run still alive.
TEST_F(RaySetFileTest, TemporariesOfRunsThatNoLongerLiveAreRemoved) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // now a process id of no process
    const std::string dead = ".out.lumiva-partial." + std::to_string(child);
    const std::string alive = ".out.lumiva-partial." + std::to_string(::getppid());
    const std::string other = ".other.lumiva-partial." + std::to_string(child);
    for (const std::string& name : {dead, alive, other}) test::writeFile(path(name), "left");
    RaySetFile file(path("out"));
    file.commit();
    EXPECT_FALSE(fs::exists(path(dead)));
    EXPECT_TRUE(fs::exists(path(alive)));
    EXPECT_TRUE(fs::exists(path(other)));
}

TEST_F(RaySetFileTest, AnUnwritableTargetFailsAtOnceAndStaysAsItWas) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    test::writeFile(path("locked"), "read only");
    fs::permissions(path("locked"), fs::perms::owner_read);
    EXPECT_EQ(failureOf([&] { RaySetFile file(path("locked")); }),
              "Cannot create file '" + path("locked") + "': Permission denied");
    EXPECT_EQ(slurp(path("locked")), "read only");
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

// The signal handler's one line, in a child that registers a run and then receives
// SIGINT: before the rename the temporary is removed and the target was left unchanged;
// once renamed (no temporary left), the target is the new ray set and is said to be so.
TEST_F(RaySetFileTest, AnInterruptionSaysWhetherTheTargetWasReplaced) {
    const struct {
        bool renamed;
        const char* line;
    } cases[] = {{false, "tool: interrupted; 't.dat' was left unchanged\n"},
                 {true, "tool: interrupted; 't.dat' had already been written in full\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renamed ? "renamed" : "not renamed");
        const std::string temporary = path(".t.dat.partial");
        if (!c.renamed) std::ofstream(temporary) << "rays";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(path("stderr.txt").c_str(), "w", stderr)) ::_exit(99);
            handleWritingSignals("tool");
            registerTemporaryRaySet(temporary.c_str(), "t.dat");
            ::raise(SIGINT);
            ::_exit(98);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_EQ(slurp(path("stderr.txt")), c.line);
        EXPECT_FALSE(fs::exists(temporary));
    }
}

// A signal once the ray set is in place, whether right after the rename (through the seam)
// or later in the run's last steps, says the target was written in full; the target holds
// every byte.
TEST_F(RaySetFileTest, ASignalAfterTheRenameSaysTheTargetWasWrittenInFull) {
    for (const bool atTheRename : {true, false}) {
        SCOPED_TRACE(atTheRename ? "right after the rename" : "after the commit");
        const std::string target = path("t.dat");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(path("stderr.txt").c_str(), "w", stderr)) ::_exit(99);
            handleWritingSignals("tool");
            if (atTheRename) setAfterRenameHookForTesting([] { ::raise(SIGTERM); });
            RaySetFile file(target);
            file.write("every byte");
            file.commit();
            ::raise(SIGTERM);
            ::_exit(98);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(slurp(path("stderr.txt")),
                  "tool: interrupted; '" + target + "' had already been written in full\n");
        EXPECT_EQ(slurp(target), "every byte");
        EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
    }
}

// Names up to NAME_MAX can be written: the temporary's name, which adds a mark and the
// process id, is cut to fit. Two long names alike in their first 230 bytes still get
// temporaries of their own.
TEST_F(RaySetFileTest, NamesUpToTheLongestAllowedCanBeWritten) {
    for (const std::size_t length : {200, 216, 217, 234, 255}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        test::writeFile(path(name), "old");
        RaySetFile file(path(name));
        file.write("new");
        file.commit();
        EXPECT_EQ(slurp(path(name)), "new");
        EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
    }
    const std::string a = std::string(230, 'p') + "-a", b = std::string(230, 'p') + "-b";
    {
        RaySetFile first(path(a)), second(path(b));
        first.write("a");
        second.write("b");
        EXPECT_EQ(test::temporaryRaySets(dir_).size(), 2u);
        first.commit();
        second.commit();
    }
    EXPECT_EQ(slurp(path(a)), "a");
    EXPECT_EQ(slurp(path(b)), "b");
}

// A loop of links is an error; before, the last link of the loop was replaced by a file.
TEST_F(RaySetFileTest, ALoopOfLinksIsAnError) {
    fs::create_symlink("b", path("a"));
    fs::create_symlink("a", path("b"));
    EXPECT_EQ(failureOf([&] { RaySetFile file(path("a")); }),
              "Cannot create file '" + path("a") + "': Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(path("a")));
    EXPECT_TRUE(fs::is_symlink(path("b")));
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

TEST_F(RaySetFileTest, PathsThatEndAtOneFileAreOneTarget) {
    test::writeFile(path("y.ang"), "y");
    fs::create_symlink("y.ang", path("q-y.ang"));
    fs::create_symlink("q-y.ang", path("q-x.ang"));
    fs::create_symlink(dir_ / "not-yet", path("later"));
    fs::create_directory(path("sub"));
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {path("q-x.ang"), path("q-y.ang"), true},
        {path("q-x.ang"), path("sub/../y.ang"), true},
        {path("later"), path("not-yet"), true},
        {path("y.ang"), path("x.ang"), false},
        {path("sub/y.ang"), path("y.ang"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameTarget(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Files committed together change all or none: when the second cannot be put in place,
// the first gets its previous file back, or goes when there was none.
TEST_F(RaySetFileTest, FilesCommittedTogetherChangeAllOrNone) {
    for (const bool firstExisted : {true, false}) {
        SCOPED_TRACE(firstExisted ? "the first replaced a file" : "the first was new");
        fs::remove_all(path("first"));
        fs::remove_all(path("second"));
        if (firstExisted) test::writeFile(path("first"), "old first");
        test::writeFile(path("second"), "old second");
        RaySetFile first(path("first")), second(path("second"));
        first.write("new first");
        second.write("new second");
        // Now no rename can put the second in place.
        fs::remove(path("second"));
        fs::create_directory(path("second"));
        test::writeFile(path("second/inside"), "x");
        RaySetFile* const both[] = {&first, &second};
        EXPECT_NE(failureOf([&] { commitTogether(both); }).find("Cannot replace file"),
                  std::string::npos);
        EXPECT_EQ(fs::exists(path("first")), firstExisted);
        if (firstExisted) {
            EXPECT_EQ(slurp(path("first")), "old first");
        }
        first.discard();
        second.discard();
        EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
    }
    test::writeFile(path("first"), "old first");
    fs::remove_all(path("second"));
    RaySetFile first(path("first")), second(path("second"));
    first.write("new first");
    second.write("new second");
    RaySetFile* const both[] = {&first, &second};
    commitTogether(both);
    EXPECT_EQ(slurp(path("first")), "new first");
    EXPECT_EQ(slurp(path("second")), "new second");
    EXPECT_TRUE(test::temporaryRaySets(dir_).empty());
}

// A registered scratch folder goes with its files on an interruption, with no run in
// progress, and stays once unregistered.
TEST_F(RaySetFileTest, AnInterruptionRemovesTheRegisteredScratchFolder) {
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "registered" : "unregistered");
        const fs::path folder = dir_ / "scratch";
        fs::create_directory(folder);
        std::ofstream(folder / "a-y.ang") << "y";
        std::ofstream(folder / "a-x.ang") << "x";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            handleWritingSignals("tool");
            const int ticket = registerScratchFolder(
                folder.string(), {(folder / "a-y.ang").string(), (folder / "a-x.ang").string()});
            if (!registered) unregisterScratchFolder(ticket);
            ::raise(SIGTERM);
            ::_exit(98);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(fs::exists(folder), !registered);
        fs::remove_all(folder);
    }
}

TEST(RaySetRoom, ClearlyTooLittleFreeSpaceIsAnErrorNamingBothFigures) {
    EXPECT_NO_THROW(checkRoomFor("r.dat", 100000000, 90000000));
    EXPECT_NO_THROW(checkRoomFor("r.dat", 0, 0));
    // The window's words, and the batch form's, which quotes the name. Under a megabyte, in
    // bytes: "0.0 MB" once hid whether there was any room at all.
    const struct {
        std::uint64_t expected, available;
        const char* figures;
    } cases[] = {
        {100000000, 89000000, "it needs about 100.0 MB, the file system has 89.0 MB free"},
        {50000, 4096, "it needs about 50000 bytes, the file system has 4096 bytes free"},
        {2000000, 0, "it needs about 2.0 MB, the file system has 0 bytes free"},
    };
    for (const auto& c : cases) {
        try {
            checkRoomFor("r.dat", c.expected, c.available);
            ADD_FAILURE() << "no failure: " << c.figures;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(),
                      std::string("Not enough free space for the ray set r.dat: ") + c.figures);
            EXPECT_EQ(failure.located(),
                      std::string("Not enough free space for the ray set 'r.dat': ") + c.figures);
        }
    }
}

}  // namespace
}  // namespace lumiva
