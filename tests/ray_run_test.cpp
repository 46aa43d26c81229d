/*
 * Checks the ray-set generator end to end by running it on small distribution files in a fresh
 * folder and reading back the bytes it writes. The fixture fills in one set of run entries. The
 * tests then vary them and check the Zemax and TracePro layouts, that equal seeds give equal
 * bytes, the order of progress reports, and how failures while opening, drawing or writing leave
 * earlier files. A one-thread reference loop, sequentialRun, gives the bytes that every spread of
 * the work over blocks and workers must match. Stored reference files pin the exact output of a
 * few option sets.
 */
#include "generation/ray_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/failure.h"
#include "distributions/distribution_file.h"
#include "generation/emission.h"
#include "generation/flux.h"
#include "generation/sobol.h"
#include "raysets/ray_format.h"
#include "raysets/ray_set_format.h"
#include "reference_run.h"
#include "settings/run_entries.h"
#include "settings/source_tables.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// Splits text at each CR LF and drops the separators, expecting the text to end in CR LF. For
// example, "a\r\nb\r\n" gives {"a", "b"} and ends with start at 6, the full size. "a\r\nb" would
// stop with start at 3, so the expectation fails.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search restarts two bytes past each separator. The text after the last CR LF is never
    // pushed, only checked below.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
    return lines;
}

class RayRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        // Each file is a positions line, a label line and a values line, all ending in CR LF. The
        // four files hold 10, 5, 3 and 5 values, which become the counts in the TracePro header.
        write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\nY\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
        write("x.ang", "0 15 30 45 60 \r\nX\r\n100 90 60 20 0 \r\n");
        write("y.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
        write("x.spa", "-1 -0.5 0 0.5 1 \r\n\r\n100 100 100 100 100 \r\n");
        settings_.rayCount = 50;
        settings_.naX = 0.7;
        settings_.naY = 0.5;
        settings_.xSize = 1;
        settings_.ySize = 2;
        settings_.seed = 1234;
        // Both output paths sit in the test folder, so TearDown removes whatever a run leaves
        // behind.
        settings_.zemaxPath = path("out.dat");
        settings_.traceProPath = path("out.txt");
        // Listed in slot order, so the tests can replace one file by indexing with kAngularY,
        // kAngularX, kSpatialY or kSpatialX.
        settings_.distributionFiles = {path("y.ang"), path("x.ang"), path("y.spa"), path("x.spa")};
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the CR LF bytes exactly as given. The stream is a temporary, so it is
        // flushed and closed before the call returns.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // As the window runs: its files read once the ray set is created.
    static RunCallbacks windowCallbacks(RunCallbacks callbacks = {}) {
        // Any callbacks passed in are kept. Only readTables is set, and it loads the source tables
        // with '.' as the decimal mark.
        callbacks.readTables = [](SourceModel& part) { loadSourceTables(part, '.'); };
        return callbacks;
    }
    std::string run(const RunEntries& s, const RunCallbacks& callbacks = {}) {
        const RunParameters p = toRunParameters(s);
        // generateRaySet reads its distribution files through readTables. The test then reads back
        // the whole output file.
        generateRaySet(p, windowCallbacks(callbacks));
        return slurp(p.outputPath);
    }
    std::string failureOf(const RunEntries& s) { return failureOf(toRunParameters(s)); }
    // Turns a run into its failure message, so a test can compare it as a string. A run that ends
    // without throwing gives a marker string that no expected message equals.
    std::string failureOf(const RunParameters& p, const RunEngine& engine = {}) {
        try {
            generateRaySet(p, windowCallbacks(), engine);
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "<no failure>";
    }

    fs::path dir_;
    RunEntries settings_;
};

TEST_F(RayRunTest, ZemaxRaySetIsTheCountLineAndOneLinePerRay) {
    const std::vector<std::string> lines = crlfLines(run(settings_));
    // 51 lines are the count line plus one line for each of the 50 rays.
    ASSERT_EQ(lines.size(), 51u);
    // The count line holds the ray count and then 4.
    EXPECT_EQ(lines[0], "50 4");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Six spaces mean seven fields: x, y, z, the three direction cosines and the relative
        // intensity.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ' '), 6) << lines[i];
        std::istringstream fields(lines[i]);
        std::string x, y, z;
        fields >> x >> y >> z;
        // Every emission point lies in the z = 0 plane.
        EXPECT_EQ(z, "0.000000e+00");
    }
}

TEST_F(RayRunTest, TraceProHeaderCountsTheThreeFilesAndRayLinesMatchZemax) {
    const std::string zemax = run(settings_);
    settings_.format = OutputFormat::TracePro;
    const std::string tracePro = run(settings_);
    // The last three header lines hold the value counts of x.spa (5), y.spa (3) and y.ang (10),
    // with six decimals.
    const std::string header =
        "!! Source file: C:tolvinesk.oml \r\n\r\nTracePro Release: 4 0 0 \r\n"
        "5.000000 ignored \r\n3.000000 ignored \r\n10.000000 ignored \r\n";
    ASSERT_EQ(tracePro.substr(0, header.size()), header);
    // The six header lines, including the empty second one, plus 50 ray lines give 56.
    EXPECT_EQ(crlfLines(tracePro).size(), 56u);
    // Past their headers both formats carry the same ray lines. The Zemax header is its first line
    // alone.
    EXPECT_EQ(tracePro.substr(header.size()), zemax.substr(zemax.find("\r\n") + 2));
}

TEST_F(RayRunTest, SameSeedSameBytesAndAnotherSeedOthers) {
    // Options 0 and 1 are the two shapes without smoothing. Option 2 smooths angles and option 3
    // smooths positions.
    for (int option = 0; option < 4; ++option) {
        RunEntries s = settings_;
        s.shape = option % 2 ? Shape::Elliptical : Shape::Rectangular;
        s.angularSmoothing = option == 2;
        s.spatialSmoothing = option == 3;
        const std::string first = run(s);
        EXPECT_EQ(run(s), first) << option;
        s.seed += 1;
        // A different seed is checked for different bytes only in the two runs without smoothing.
        if (option < 2) {
            EXPECT_NE(run(s), first) << option;
        }
    }
}

TEST_F(RayRunTest, ProgressIsReportedInThousandthsOnlyWhenItChanges) {
    struct Case {
        std::int64_t rays;
        std::vector<int> expected;
    };
    std::vector<int> every;
    for (int i = 0; i <= 1000; ++i) every.push_back(i);
    // The expected reports follow the thousandths done after each ray, rounded down: 3 rays give
    // 333, 666 and 1000. For 2000 rays the first ray gives 0, which still counts as a change, so
    // every value from 0 to 1000 appears once.
    const Case cases[] = {{1, {1000}},
                          {3, {333, 666, 1000}},
                          {4, {250, 500, 750, 1000}},
                          {2000, std::vector<int>(every.begin(), every.end())}};
    for (const Case& c : cases) {
        RunEntries s = settings_;
        s.rayCount = c.rays;
        std::vector<int> seen;
        bool writing = false;
        RunCallbacks callbacks;
        // Records that writing has begun, so the progress callback can check it never fires before
        // the header is written.
        callbacks.writingStarted = [&] { writing = true; };
        callbacks.progress = [&](int permille) {
            EXPECT_TRUE(writing) << "progress before the header";
            seen.push_back(permille);
        };
        run(s, callbacks);
        EXPECT_EQ(seen, c.expected) << c.rays << " rays";
    }
}

TEST_F(RayRunTest, ASliceHearsZeroWhileItSkipsToItsFirstRayAndCanStopThere) {
    // A slice skips the rays before its first one: 0 after every kRaysBetweenSkipReports
    // of them while more follow, then its own thousandths; the bytes are the slice's alike.
    struct Case {
        std::int64_t firstRay;
        int zeros;
    };
    const std::int64_t k = kRaysBetweenSkipReports;
    // With k skipped rays between reports, the zeros are the multiples of k strictly below
    // firstRay. k + 1 gives one zero, at k. 2k also gives one, since no rays follow the second
    // multiple. 3k + 5 gives three.
    const Case cases[] = {{0, 0}, {k - 1, 0}, {k, 0}, {k + 1, 1}, {2 * k, 1}, {3 * k + 5, 3}};
    RunEntries s = settings_;
    s.rayCount = 4;
    for (const Case& c : cases) {
        RunParameters p = toRunParameters(s);
        // The whole run is firstRay + 4 rays, of which this slice writes only the last 4.
        p.rayCount = c.firstRay + 4;
        p.firstRay = c.firstRay;
        p.writtenRays = 4;
        std::vector<int> seen;
        RunCallbacks callbacks;
        callbacks.progress = [&](int permille) { seen.push_back(permille); };
        generateRaySet(loadedRunParameters(p, '.'), callbacks);
        const std::string reported = slurp(p.outputPath);
        std::vector<int> expected(static_cast<std::size_t>(c.zeros), 0);
        expected.insert(expected.end(), {250, 500, 750, 1000});
        EXPECT_EQ(seen, expected) << c.firstRay;
        // A second run without callbacks must write the same bytes, so the reports never change
        // what is drawn.
        generateRaySet(loadedRunParameters(p, '.'), {});
        EXPECT_EQ(slurp(p.outputPath), reported) << c.firstRay;
    }

    // A progress that throws stops the skip at once: nothing of the slice is drawn.
    RunParameters p = toRunParameters(s);
    p.rayCount = 50 * k;
    // Leaves 50k - 4 rays to skip, which allows far more than two zero reports before the slice.
    p.firstRay = 50 * k - 4;
    p.writtenRays = 4;
    int calls = 0;
    RunCallbacks callbacks;
    callbacks.progress = [&](int permille) {
        EXPECT_EQ(permille, 0);
        // The second zero report throws, while the run is still skipping and before any ray is
        // drawn.
        if (++calls == 2) throw Failure("stopped while skipping");
    };
    write("out.dat", "old contents");
    try {
        generateRaySet(loadedRunParameters(p, '.'), callbacks);
        ADD_FAILURE() << "the run was not stopped";
    } catch (const Failure& failure) {
        // The first 23 characters are the callback's message and a semicolon. The run appends its
        // own text after them.
        EXPECT_EQ(std::string(failure.what()).substr(0, 23), "stopped while skipping;");
    }
    EXPECT_EQ(calls, 2);
    // Because the run stopped, the file that was already there keeps its contents.
    EXPECT_EQ(slurp(path("out.dat")), "old contents");
}

TEST_F(RayRunTest, AnOutputThatCannotBeCreatedStopsBeforeAnyDistributionFile) {
    RunEntries s = settings_;
    s.zemaxPath = path("no/such/folder/out.dat");
    // The angular Y file is also missing, yet the expected message names only the output. So the
    // output is created before any distribution file is read.
    s.distributionFiles[kAngularY] = path("missing.ang");
    EXPECT_EQ(failureOf(s), "Cannot create file '" + s.zemaxPath + "': No such file or directory");
}

TEST_F(RayRunTest, ADistributionFailureLeavesThePreviousFileAndItsOwnMessage) {
    write("out.dat", "old contents");
    struct Case {
        int slot;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {kSpatialY, "", "Cannot open file "},
        {kSpatialX, path("none.spa"), "Cannot open file " + path("none.spa")},
        {kAngularX, path("y.spa") + "x", "Cannot open file " + path("y.spa") + "x"}};
    for (const Case& c : cases) {
        RunEntries s = settings_;
        s.distributionFiles[c.slot] = c.text;
        EXPECT_EQ(failureOf(s), c.message);
        EXPECT_EQ(slurp(path("out.dat")), "old contents");
        // A failed run also leaves no temporary ray set in the folder.
        EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{});
    }
}

TEST_F(RayRunTest, GivenFilesOnlyCountsTheOthersAsZero) {
    RunParameters p = toRunParameters(settings_);
    p.format = OutputFormat::TracePro;
    p.angularType = AngularType::Lambertian;
    // With no files at all, a Lambertian run still writes a TracePro header.
    p.distributionFiles = {};
    generateRaySet(loadedRunParameters(p, '.'), {});
    const std::vector<std::string> lines = crlfLines(slurp(p.outputPath));
    EXPECT_EQ(lines[3], "0.000000 ignored ");
    EXPECT_EQ(lines[5], "0.000000 ignored ");
}

TEST_F(RayRunTest, AFullDeviceFailsTheRunAndIsNotRemoved) {
    RunEntries s = settings_;
    // Enough rays that the writes reach the device and fail, rather than staying buffered.
    s.rayCount = 200000;
    s.zemaxPath = "/dev/full";
    const std::string message = failureOf(s);
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_NE(message.find("the ray set /dev/full is incomplete"), std::string::npos) << message;
    // A device that fails during writing is not deleted, unlike a regular output file.
    EXPECT_TRUE(fs::exists("/dev/full"));
    // The failure names the file and keeps the system's errno, for Python's OSError.
    try {
        // loadedRunParameters is given the run entries directly here, so the failure object itself
        // can be examined.
        generateRaySet(loadedRunParameters(s, '.'), {});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.errorNumber(), ENOSPC);
        EXPECT_EQ(failure.file(), "/dev/full");
    }
}

TEST_F(RayRunTest, AFailedWriteLeavesThePreviousFileAsItWas) {
    // A file-size limit makes the kernel refuse writes past 64 KiB, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the test
    // process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 65536 bytes is far below 100000 ray lines of seven fields each.
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write("out.dat", "precious");
    RunEntries s = settings_;
    s.rayCount = 100000;
    const std::string message = failureOf(s);
    // The limit and the signal handler are restored before any expectation, so a failed check
    // cannot leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message, "Cannot write to file '" + s.zemaxPath + "': File too large; " +
                           s.zemaxPath + " was left unchanged");
    EXPECT_EQ(slurp(s.zemaxPath), "precious");
    // The partial output went to a temporary file that was removed. The earlier "precious"
    // contents stay.
    EXPECT_EQ(test::temporaryRaySets(dir_), std::vector<std::string>{});
}

TEST_F(RayRunTest, RunningOutOfSobolPointsFailsTheRunInsteadOfEndingTheProcess) {
    RunParameters p = toRunParameters(settings_);
    p.rayCount = 100000;
    p.angularSmoothing = true;
    // Only 50000 Sobol points remain before the limit, and 100000 smoothed rays need more.
    p.sobolStartSeed = kSobolSeedLimit - 50000;
    EXPECT_EQ(failureOf(p),
              "The Sobol sequence is exhausted after 1073741723 points in this run; use fewer "
              "rays or turn \"Smooth\" off; no ray set was written to " +
                  p.outputPath);
    // When the points run out, no output file is created at all.
    EXPECT_FALSE(fs::exists(p.outputPath));
}

// The run as one plain loop on one thread, weighing each ray with the carried IY and IX:
// what any spread of the work over blocks and workers must write.
std::string sequentialRun(const RunParameters& p) {
    std::array<Distribution, 4> tables;
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        tables[slot] = readDistributionFile(*p.distributionFiles[slot], '.', kRunTableCapacity);
    // Counts go in the same order as the TracePro header lines: spatial X, spatial Y, angular Y.
    std::string bytes = rayHeader(p.format, p.rayCount,
                                  {static_cast<std::int64_t>(tables[kSpatialX].count()),
                                   static_cast<std::int64_t>(tables[kSpatialY].count()),
                                   static_cast<std::int64_t>(tables[kAngularY].count())});
    RandomSource random(p.seed);
    SobolStream sobol(p.sobolStartSeed);
    test::CarriedWeighting flux(p, tables[kAngularY], tables[kAngularX]);
    for (std::int64_t i = 0; i < p.rayCount; ++i) {
        const EmissionPoint point = test::drawEmissionPoint(p, random, sobol);
        const EmissionDirection d = test::drawEmissionDirection(p, random, sobol);
        const double fields[7] = {
            point.x, point.y, point.z, d.L, d.M, d.N, flux.relativeIntensity(d)};
        char line[kMaxRayLineChars];
        // formatRayLine fills the buffer and returns its length, so only the written characters
        // are appended.
        bytes.append(line, formatRayLine(fields, line));
    }
    return bytes;
}

// A run's settings as a change of the fixture's: the cases of the tables below.
struct SettingsCase {
    const char* name;
    // A plain function pointer, so the captureless lambdas in the tables below convert to it.
    void (*adjust)(RunEntries&);
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class EngineRun : public RayRunTest, public ::testing::WithParamInterface<SettingsCase> {};

// Blocks of one ray, more workers than processors, and one worker: the same bytes as the
// plain loop. The short profiles leave most angles outside every segment, so most rays
// take IY and IX over from rays before them, often from an earlier block.
TEST_P(EngineRun, WritesWhatTheSequentialLoopWrites) {
    // Only three angles, up to 20 degrees, with NA values up to 0.99, so most directions fall
    // outside the profile.
    write("short.ang", "0 10 20 \r\n\r\n100 50 10 \r\n");
    RunEntries s = settings_;
    s.rayCount = 3000;
    GetParam().adjust(s);
    const RunParameters p = toRunParameters(s);
    const std::string expected = sequentialRun(p);
    // The last two look the trigonometry of pseudo-random directions up in the grid table.
    const RunEngine engines[] = {{1, 3}, {7, 2}, {500, 1}, {}, {7, 2, 0, 0}, {500, 1, 0, 0}};
    for (const RunEngine& engine : engines) {
        generateRaySet(loadedRunParameters(p, '.'), {}, engine);
        // ASSERT stops the case at the first engine that differs, so one mismatch does not print
        // several 3000-ray diffs.
        ASSERT_EQ(slurp(p.outputPath), expected)
            << engine.raysPerBlock << " rays a block, " << engine.workers << " workers, table from "
            << engine.tabulateFrom << " rays";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, EngineRun,
    ::testing::Values(
        SettingsCase{"user_short_profiles",
                     [](RunEntries& s) {
                         s.naX = s.naY = 0.99;
                         s.distributionFiles[kAngularY] = s.distributionFiles[kAngularX] =
                             (fs::path(*s.distributionFiles[kAngularY]).parent_path() / "short.ang")
                                 .string();
                     }},
        SettingsCase{"user_elliptical_smooth",
                     [](RunEntries& s) {
                         s.symmetry = Symmetry::Elliptical;
                         s.shape = Shape::Elliptical;
                         s.angularSmoothing = true;
                         s.naX = 0.95;
                     }},
        // Pseudo-random directions: with the grid table the blend of the profiles is
        // looked up too.
        SettingsCase{"user_elliptical_short_profiles",
                     [](RunEntries& s) {
                         s.symmetry = Symmetry::Elliptical;
                         s.naX = 0.7;
                         s.naY = 0.99;
                         s.distributionFiles[kAngularY] =
                             (fs::path(*s.distributionFiles[kAngularY]).parent_path() / "short.ang")
                                 .string();
                     }},
        SettingsCase{"lambertian_spatial_tracepro",
                     [](RunEntries& s) {
                         s.angularType = AngularType::Lambertian;
                         s.spatialSmoothing = true;
                         s.shape = Shape::Elliptical;
                         s.format = OutputFormat::TracePro;
                     }},
        SettingsCase{"gaussian_rectangle",
                     [](RunEntries& s) {
                         s.angularType = AngularType::Gaussian;
                         s.naLimits = NaLimits::Rectangle;
                         s.gxDegrees = 15;
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure on either side of the work ends the run with its message and leaves no thread
// behind, however the work is spread: running out of Sobol points happens while drawing,
// a full device while writing.
TEST_F(RayRunTest, AFailureWhileDrawingOrWritingEndsEverySpreadOfTheWork) {
    // Blocks of one ray over three workers, blocks of seven over two, and one block holding all
    // the rays on one worker.
    const RunEngine engines[] = {{1, 3}, {7, 2}, {8192, 1}};
    for (const RunEngine& engine : engines) {
        RunParameters drawing = toRunParameters(settings_);
        drawing.rayCount = 1000;
        drawing.angularSmoothing = true;
        drawing.sobolStartSeed = kSobolSeedLimit - 500;
        // Starting LAST_SEED one below the start seed means the stream begins at the start seed
        // without its skip ahead, as the comment beside it says.
        SobolState nearTheEnd;  // no billion-seed skip ahead
        nearTheEnd.LAST_SEED = drawing.sobolStartSeed - 1;
        drawing.sobolState = &nearTheEnd;
        // 1000 smoothed rays need more than the 500 points left, so the failure comes from
        // drawing.
        const std::string whileDrawing = failureOf(drawing, engine);
        EXPECT_NE(whileDrawing.find("The Sobol sequence is exhausted"), std::string::npos)
            << whileDrawing;
        // A failure while drawing leaves no output file.
        EXPECT_FALSE(fs::exists(drawing.outputPath));

        RunParameters writing = toRunParameters(settings_);
        writing.rayCount = 20000;
        writing.outputPath = "/dev/full";
        const std::string whileWriting = failureOf(writing, engine);
        // 20000 rays to /dev/full fail while writing. The test returning at all shows that no
        // worker thread was left behind.
        EXPECT_NE(whileWriting.find("No space left on device"), std::string::npos) << whileWriting;
    }
}

// A sink that keeps what it gets in memory, and refuses its write number failAt.
class MemorySink : public RaySink {
public:
    // Write numbers start at 1, so the default of 0 never refuses.
    explicit MemorySink(int failAt = 0) : failAt_(failAt) {}
    void write(const char* bytes, std::size_t size) override {
        // writes also counts the refused call, and the refused bytes are not kept.
        if (++writes == failAt_) throw Failure("the sink refused write " + std::to_string(writes));
        this->bytes.append(bytes, size);
    }
    std::string bytes;
    int writes = 0;

private:
    int failAt_;
};

// The ray loop on its own, into memory: the run's rays in order and nothing else, one
// write for each block; a failure of the sink reaches the caller as the sink threw it.
TEST_F(RayRunTest, TheRayLoopWritesWholeBlocksInOrderToAnySink) {
    RunParameters p = toRunParameters(settings_);
    p.rayCount = 3000;
    std::array<Distribution, 4> tables;
    for (int slot = kAngularY; slot <= kSpatialX; ++slot)
        tables[slot] = readDistributionFile(*p.distributionFiles[slot], '.', kRunTableCapacity);
    const RaySetFormat& format = raySetFormat(p.format);
    const HeaderCounts counts{static_cast<std::int64_t>(tables[kSpatialX].count()),
                              static_cast<std::int64_t>(tables[kSpatialY].count()),
                              static_cast<std::int64_t>(tables[kAngularY].count())};
    // The ray loop writes no header, so the expected bytes are the reference loop's output with
    // its header cut off.
    const std::string expected =
        sequentialRun(p).substr(format.header({p.rayCount, counts}).size());
    const RunEngine engines[] = {{1, 3}, {7, 2}, {500, 1}, {8192, 2}};
    for (const RunEngine& engine : engines) {
        // Rounded-up block counts: 3000, 429, 6 and 1 for blocks of 1, 7, 500 and 8192 rays.
        const int blocks = static_cast<int>((3000 + engine.raysPerBlock - 1) / engine.raysPerBlock);
        MemorySink sink;
        // The two angular tables go in by themselves. The engine is the only thing that changes
        // between passes.
        writeRays(p, tables[kAngularY], tables[kAngularX], format, sink, {}, engine);
        EXPECT_EQ(sink.bytes, expected) << engine.raysPerBlock << " rays a block";
        EXPECT_EQ(sink.writes, blocks) << engine.raysPerBlock << " rays a block";

        // (blocks + 1) / 2 gives 1500, 215, 3 and 1 for the four engines.
        const int refused = (blocks + 1) / 2;  // the only one for a single block
        MemorySink refusing(refused);
        try {
            writeRays(p, tables[kAngularY], tables[kAngularX], format, refusing, {}, engine);
            ADD_FAILURE() << "no failure with " << engine.raysPerBlock << " rays a block";
        } catch (const Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "the sink refused write " + std::to_string(refused));
        }
        // Whatever reached the sink before the refusal is a prefix of the expected bytes, so
        // blocks arrived in order.
        EXPECT_EQ(refusing.bytes, expected.substr(0, refusing.bytes.size()));
    }
}

// Fixed bytes of a few runs, so that any change of the drawing, weighting or formatting
// shows up: the files under tests/data were written by this generator and checked by
// hand for their layout.
class ReferenceRun : public RayRunTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReferenceRun, WritesTheStoredBytes) {
    RunEntries s = settings_;
    // 40 rays keep the stored files small.
    s.rayCount = 40;
    GetParam().adjust(s);
    const std::string bytes = run(s);
    // The case name doubles as the reference file's name in the test data folder.
    const fs::path reference = fs::path(LUMIVA_TEST_DATA) / GetParam().name;
    // With LUMIVA_WRITE_REFERENCES set, the file is rewritten from this run before the comparison,
    // which then compares the bytes with themselves.
    if (std::getenv("LUMIVA_WRITE_REFERENCES")) std::ofstream(reference, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, slurp(reference)) << reference;
}

INSTANTIATE_TEST_SUITE_P(Options, ReferenceRun,
                         ::testing::Values(SettingsCase{"ref_user_rect.dat", [](RunEntries&) {}},
                                           SettingsCase{"ref_lambert_tracepro.txt",
                                                        [](RunEntries& s) {
                                                            s.angularType = AngularType::Lambertian;
                                                            s.format = OutputFormat::TracePro;
                                                        }},
                                           SettingsCase{"ref_gauss_ellipse_angular.dat",
                                                        [](RunEntries& s) {
                                                            s.angularType = AngularType::Gaussian;
                                                            s.gxDegrees = 20;
                                                            s.sgy = 2;
                                                            s.shape = Shape::Elliptical;
                                                            s.angularSmoothing = true;
                                                        }},
                                           SettingsCase{"ref_uniform_spatial_rectangle.dat",
                                                        [](RunEntries& s) {
                                                            s.angularType = AngularType::Uniform;
                                                            s.spatialSmoothing = true;
                                                            s.naLimits = NaLimits::Rectangle;
                                                            s.extentDegrees = 90;
                                                        }},
                                           SettingsCase{"ref_user_elliptical_sym.dat",
                                                        [](RunEntries& s) {
                                                            s.symmetry = Symmetry::Elliptical;
                                                            s.shape = Shape::Elliptical;
                                                        }}));

}  // namespace
}  // namespace lumiva
