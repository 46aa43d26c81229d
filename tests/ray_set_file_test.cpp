#include "output/ray_set_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "base/failure.h"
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

TEST_F(RaySetFileTest, EmptiesAnExistingFile) {
    test::writeFile(path("old"), "a previous, longer ray set\r\n");
    RaySetFile file(path("old"));
    EXPECT_EQ(fs::file_size(path("old")), 0u);
    file.write("new\r\n");
    file.commit();
    EXPECT_EQ(slurp(path("old")), "new\r\n");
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

TEST_F(RaySetFileTest, DiscardRemovesTheRegularFileItOpenedAndNothingElse) {
    {
        RaySetFile file(path("partial"));
        file.write("half a ray set");
        EXPECT_TRUE(file.discard());
        EXPECT_FALSE(file.discard());
    }
    EXPECT_FALSE(fs::exists(path("partial")));

    RaySetFile device("/dev/null");
    device.write("x");
    EXPECT_FALSE(device.discard());
    EXPECT_TRUE(fs::exists("/dev/null"));

    // Through a link: neither the link nor its target goes.
    test::writeFile(path("target"), "kept");
    fs::create_symlink(path("target"), path("link"));
    RaySetFile linked(path("link"));
    EXPECT_FALSE(linked.discard());
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_TRUE(fs::exists(path("target")));

    // Another file put at the path since: it is not ours to remove.
    RaySetFile replaced(path("moved"));
    test::writeFile(path("other"), "someone else's");
    fs::rename(path("other"), path("moved"));
    EXPECT_FALSE(replaced.discard());
    EXPECT_EQ(slurp(path("moved")), "someone else's");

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

}  // namespace
}  // namespace lumiva
