// Converting ray sets: round trips between the formats, keeping M rays, shuffling, the
// binary header of a converted set, and lumiva-convert's command line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "cli/lumiva_convert.h"
#include "conversion/ray_conversion.h"
#include "conversion/ray_join.h"
#include "conversion_requests.h"
#include "raysets/ray_format.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/zemax_binary.h"
#include "test_files.h"

namespace lumiva {
namespace {

using test::slurp;

std::vector<RayRecord> readAll(const std::string& path) {
    RayReader reader(path);
    std::vector<RayRecord> rays, block(777);
    for (std::size_t n; (n = reader.read(block)) > 0;)
        rays.insert(rays.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return rays;
}

// A ray set of `count` rays in `format`, each ray told apart by its x (its number) and
// with the flux `fluxOf(i)`.
template <typename FluxOf>
void writeRays(const std::string& path, OutputFormat format, int count, FluxOf fluxOf,
               bool wavelength = false) {
    const RaySetFormat& f =
        format == OutputFormat::ZemaxBinary ? zemaxBinaryFormat(wavelength) : raySetFormat(format);
    std::vector<RayRecord> rays;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double theta = (i % 90) * 3.141592653589793 / 180;
        rays.push_back(
            {{i + 0.5, std::sin(i * 0.1) * 1e-3, 0, std::sin(theta), 0, std::cos(theta), fluxOf(i)},
             0.4 + (i % 7) * 0.05});
        sum += static_cast<float>(fluxOf(i));
    }
    RaySetFacts facts;
    facts.rayCount = count;
    facts.fluxSum = sum;
    facts.source.description = "test rays";
    std::string bytes = f.header(facts);
    std::vector<char> body(rays.size() * f.maxRecordBytes() + 1);
    bytes.append(body.data(), f.encode(rays, body.data()));
    test::writeFile(path, bytes);
}

double totalFlux(const std::vector<RayRecord>& rays) {
    double total = 0;
    for (const RayRecord& ray : rays) total += ray.fields[6];
    return total;
}

using test::failureOf;
using test::request;

TEST(Convert, TextToBinaryToTextKeepsTheFieldsWithinFloatRounding) {
    test::WorkingFolder folder;
    writeRays("in.txt", OutputFormat::TracePro, 500, [](int i) { return 1.0 / (i + 3); });
    const ConversionSummary toBinary =
        convertRaySet(request("in.txt", "mid.dat", OutputFormat::ZemaxBinary));
    EXPECT_EQ(toBinary.input.format, OutputFormat::TracePro);
    EXPECT_EQ(toBinary.input.headerLines, 6u);
    EXPECT_EQ(toBinary.raysRead, 500u);
    EXPECT_EQ(toBinary.raysWritten, 500u);
    EXPECT_EQ(toBinary.bytes, 208u + 500 * 28);
    const ConversionSummary toText =
        convertRaySet(request("mid.dat", "out.txt", OutputFormat::Zemax));
    EXPECT_EQ(toText.input.format, OutputFormat::ZemaxBinary);
    const std::vector<RayRecord> in = readAll("in.txt"), out = readAll("out.txt");
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t r = 0; r < in.size(); ++r)
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(out[r].fields[i], in[r].fields[i], 6e-7 * std::fabs(in[r].fields[i]))
                << r << " " << i;
    EXPECT_EQ(slurp("out.txt").substr(0, 7), "500 4\r\n");
}

// Every format of the table into every one, itself included: the rays come back to the
// precision of the coarser format, the wavelengths where both hold them, and the output is
// read as the format asked for.
TEST(Convert, EveryFormatIntoEveryFormatKeepsTheRays) {
    test::WorkingFolder folder;
    for (const RaySetFormatEntry& from : raySetFormats()) {
        const bool wavelength = from.wavelengthPerRay;
        const RaySetFormat& writer = from.writer({.wavelengthPerRay = wavelength});
        std::vector<RayRecord> rays;
        RaySetFacts facts;
        for (int i = 0; i < 40; ++i) {
            const double theta = i * 0.02;
            RayRecord ray{{i * 0.75 - 9, 0.125 * (i % 5), 0, std::sin(theta), 0, std::cos(theta),
                           0.5 + i % 3},
                          0.4 + i * 0.005};
            ray.lumens = writer.takesLumens() ? 100 * ray.fields[6] : 0;
            facts.fluxSum += static_cast<float>(ray.fields[6]);
            facts.luminousSum += static_cast<float>(ray.lumens);
            rays.push_back(ray);
        }
        facts.rayCount = static_cast<std::int64_t>(rays.size());
        facts.wavelengthRange[0] = 0.4;
        facts.wavelengthRange[1] = 0.6;
        std::string bytes = writer.header(facts);
        std::vector<char> body(rays.size() * writer.maxRecordBytes());
        bytes.append(body.data(), writer.encode(rays, body.data()));
        RaySetFile in("in");  // the header's sums, written as finish() writes them
        in.write(bytes);
        writer.finish(in, facts);
        in.commit();

        for (const RaySetFormatEntry& into : raySetFormats()) {
            SCOPED_TRACE(std::string(from.option) + " into " + into.option);
            ConversionRequest r = request("in", "out", into.format);
            r.dropWavelength = wavelength && !into.wavelengthPerRay;
            const ConversionSummary summary = convertRaySet(r);
            EXPECT_EQ(summary.format, into.format);
            EXPECT_EQ(summary.raysWritten, rays.size());
            RayReader reader("out");
            EXPECT_EQ(reader.info().format, into.format);
            EXPECT_EQ(reader.info().wavelengthPerRay, wavelength && into.wavelengthPerRay);
            const std::vector<RayRecord> read = readAll("out");
            ASSERT_EQ(read.size(), rays.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                for (int k = 0; k < 7; ++k)
                    EXPECT_NEAR(read[i].fields[k], rays[i].fields[k],
                                1e-6 * std::fabs(rays[i].fields[k]))
                        << i << " " << k;
                if (wavelength && into.wavelengthPerRay) {
                    EXPECT_NEAR(read[i].wavelength, rays[i].wavelength, 1e-6) << i;
                }
            }
        }
    }
}

TEST(Convert, BinaryToBinaryIsByteIdentical) {
    test::WorkingFolder folder;
    for (const bool wavelength : {false, true}) {
        writeRays(
            "in.dat", OutputFormat::ZemaxBinary, 3000, [](int i) { return 0.1 * i; }, wavelength);
        convertRaySet(request("in.dat", "out.dat"));
        EXPECT_EQ(slurp("out.dat"), slurp("in.dat")) << wavelength;
        // Into text, which holds no wavelength: only when told to drop it, and said.
        ConversionRequest toText = request("in.dat", "mid.txt", OutputFormat::Zemax);
        if (wavelength) {
            EXPECT_THROW(convertRaySet(toText), Failure);
            EXPECT_FALSE(std::filesystem::exists("mid.txt"));
            toText.dropWavelength = true;
        }
        const ConversionSummary summary = convertRaySet(toText);
        EXPECT_EQ(summary.warnings.size(), wavelength ? 1u : 0u);
        EXPECT_EQ(readAll("mid.txt").size(), 3000u);
        std::filesystem::remove("mid.txt");
    }
}

// From a text input the description names the file and the angles are the rays'; from a
// binary one they are copied, with the units, the flux type and the wavelengths.
TEST(Convert, TheBinaryHeaderOfAConvertedSet) {
    test::WorkingFolder folder;
    writeRays("in.txt", OutputFormat::Zemax, 60, [](int) { return 2.0; });
    convertRaySet(request("in.txt", "a.dat", OutputFormat::ZemaxBinary));
    RayReader a("a.dat");
    const BinaryHeader& h = a.info().binary;
    EXPECT_EQ(h.rayCount, 60u);
    EXPECT_EQ(h.source.description, "Lumiva LED ray set from in.txt");
    EXPECT_EQ(h.source.inclination[0], 0.0f);
    EXPECT_FLOAT_EQ(h.source.inclination[1], 59.0f);  // rays at 0 ... 59 degrees
    EXPECT_EQ(h.source.azimuth[0], 0.0f);
    EXPECT_EQ(h.source.azimuth[1], 360.0f);
    EXPECT_EQ(h.source.dimensionUnits, kMillimetres);
    EXPECT_EQ(h.sourceFlux, 120.0f);
    EXPECT_EQ(h.raySetFlux, 120.0f);

    BinaryHeader vendor;
    vendor.rayCount = 2;
    vendor.sourceFlux = 7;
    vendor.raySetFlux = 7;
    vendor.source.description = "vendor LED, 2 rays";
    vendor.source.inclination[1] = 85;
    vendor.source.azimuth[1] = 180;
    vendor.source.dimensionUnits = kInches;
    vendor.source.fluxType = kLumens;
    vendor.source.location[0] = 1.5f;
    const float records[14] = {1, 2, 0, 0, 0, 1, 3, -1, -2, 0, 0.6f, 0, 0.8f, 4};
    std::string bytes = encodeBinaryHeader(vendor);
    bytes.append(reinterpret_cast<const char*>(records), sizeof records);
    test::writeFile("vendor.dat", bytes);
    convertRaySet(request("vendor.dat", "b.dat"));
    EXPECT_EQ(slurp("b.dat"), bytes);
    // Text and TM-25 state no units, millimetres always: inches become millimetres.
    for (const auto& [out, format] : {std::pair{"b.txt", OutputFormat::TracePro},
                                      std::pair{"b.tm25", OutputFormat::Tm25}}) {
        convertRaySet(request("vendor.dat", out, format));
        const std::vector<RayRecord> rays = readAll(out);
        ASSERT_EQ(rays.size(), 2u) << out;
        EXPECT_FLOAT_EQ(static_cast<float>(rays[0].fields[0]), 25.4f) << out;
        EXPECT_FLOAT_EQ(static_cast<float>(rays[1].fields[1]), -50.8f) << out;
        EXPECT_DOUBLE_EQ(rays[1].fields[6], 4) << out;
    }
}

// M of N rays, each flux times N / M: the total exactly when the fluxes are equal, and in
// expectation (within five standard deviations of the sampling) when they are not.
TEST(Convert, KeepingMRaysKeepsTheTotalFlux) {
    test::WorkingFolder folder;
    writeRays("equal.dat", OutputFormat::ZemaxBinary, 1000, [](int) { return 2.0; });
    const auto varying = [](int i) { return 1.0 + (i % 10); };
    writeRays("varying.txt", OutputFormat::TracePro, 10000, varying);
    double mean = 0, square = 0;
    for (int i = 0; i < 10000; ++i) {
        mean += varying(i) / 10000;
        square += varying(i) * varying(i) / 10000;
    }
    const double n = 10000, m = 2000;
    const double sigma = n * std::sqrt((1 - m / n) * (square - mean * mean) / m);
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        ConversionRequest equal = request("equal.dat", "kept.dat");
        equal.keep = 100;
        equal.seed = seed;
        convertRaySet(equal);
        const std::vector<RayRecord> kept = readAll("kept.dat");
        ASSERT_EQ(kept.size(), 100u);
        EXPECT_DOUBLE_EQ(totalFlux(kept), 2000);
        // Distinct rays of the input, in its order.
        for (std::size_t i = 1; i < kept.size(); ++i)
            EXPECT_LT(kept[i - 1].fields[0], kept[i].fields[0]);
        EXPECT_EQ(RayReader("kept.dat").info().binary.sourceFlux, 2000.0f);

        ConversionRequest some = request("varying.txt", "kept.txt");
        some.keep = 2000;
        some.seed = seed;
        const ConversionSummary summary = convertRaySet(some);
        EXPECT_EQ(summary.raysRead, 10000u);
        EXPECT_EQ(summary.raysWritten, 2000u);
        EXPECT_NEAR(totalFlux(readAll("kept.txt")), n * mean, 5 * sigma) << seed;
    }
}

// Each ray is kept equally often over many seeds: 3 of 10, 400 times.
TEST(Convert, KeepingMRaysChoosesEachRayAlike) {
    test::WorkingFolder folder;
    writeRays("in.dat", OutputFormat::ZemaxBinary, 10, [](int) { return 1.0; });
    constexpr int kSeeds = 400;
    int kept[10] = {};
    for (int seed = 0; seed < kSeeds; ++seed) {
        ConversionRequest r = request("in.dat", "out.dat");
        r.keep = 3;
        r.seed = static_cast<std::uint64_t>(seed);
        convertRaySet(r);
        for (const RayRecord& ray : readAll("out.dat")) ++kept[static_cast<int>(ray.fields[0])];
    }
    const double sigma = std::sqrt(kSeeds * 0.3 * 0.7);
    for (const int times : kept) EXPECT_NEAR(times, kSeeds * 0.3, 5 * sigma);
}

std::multiset<std::vector<double>> multisetOf(const std::vector<RayRecord>& rays) {
    std::multiset<std::vector<double>> set;
    for (const RayRecord& ray : rays) {
        std::vector<double> values(ray.fields, ray.fields + 7);
        values.push_back(ray.wavelength);
        set.insert(values);
    }
    return set;
}

TEST(Convert, ShufflingKeepsTheMultisetOfRays) {
    test::WorkingFolder folder;
    writeRays("in.txt", OutputFormat::Zemax, 4000, [](int i) { return i % 3 + 0.5; });
    writeRays(
        "in.dat", OutputFormat::ZemaxBinary, 4000, [](int i) { return i % 3 + 0.5; }, true);
    for (const char* input : {"in.txt", "in.dat"})
        for (const std::size_t memory : {kDefaultShuffleMemory, std::size_t{20000}}) {
            ConversionRequest r = request(input, "out");
            r.shuffle = true;
            r.seed = 5;
            r.shuffleMemory = memory;
            convertRaySet(r);
            const std::vector<RayRecord> in = readAll(input), out = readAll("out");
            EXPECT_EQ(multisetOf(out), multisetOf(in)) << input << " " << memory;
            int inPlace = 0;
            for (std::size_t i = 0; i < in.size(); ++i)
                inPlace += in[i].fields[0] == out[i].fields[0];
            EXPECT_LT(inPlace, 20) << input;
            const std::string first = slurp("out");
            convertRaySet(r);
            EXPECT_EQ(slurp("out"), first) << "the same seed, the same order";
            r.seed = 6;
            convertRaySet(r);
            EXPECT_NE(slurp("out"), first);
        }
    // Shuffling does not change which rays are kept.
    ConversionRequest kept = request("in.dat", "kept.dat");
    kept.keep = 300;
    kept.seed = 9;
    convertRaySet(kept);
    kept.output = "kept-shuffled.dat";
    kept.shuffle = true;
    convertRaySet(kept);
    EXPECT_EQ(multisetOf(readAll("kept-shuffled.dat")), multisetOf(readAll("kept.dat")));
    EXPECT_NE(slurp("kept-shuffled.dat"), slurp("kept.dat"));
}

// The output is replaced whole or not at all: IN may be OUT, and a failure leaves OUT.
TEST(Convert, TheOutputIsReplacedWholeOrNotAtAll) {
    test::WorkingFolder folder;
    writeRays("rays.txt", OutputFormat::TracePro, 50, [](int) { return 1.0; });
    ConversionRequest thin = request("rays.txt", "rays.txt", OutputFormat::ZemaxBinary);
    thin.keep = 10;
    convertRaySet(thin);
    EXPECT_EQ(RayReader("rays.txt").info().statedCount, 10u);
    EXPECT_EQ(readAll("rays.txt").size(), 10u);

    const std::string before = slurp("rays.txt");
    test::writeFile("bad.txt", "2 4\r\n1 2 0 0 0 1 5\r\n1 2 0 0 0 1\r\n");
    EXPECT_EQ(failureOf(request("bad.txt", "rays.txt")),
              "'bad.txt', line 3: ray 2 has 6 fields, the rays before it 7; 'rays.txt' was left "
              "unchanged");
    thin.keep = 11;
    EXPECT_EQ(failureOf(thin),
              "cannot keep 11 rays: 'rays.txt' holds 10; 'rays.txt' was left unchanged");
    EXPECT_EQ(failureOf(request("bad.txt", "new.txt")),
              "'bad.txt', line 3: ray 2 has 6 fields, the rays before it 7; no ray set was "
              "written to 'new.txt'");
    EXPECT_EQ(slurp("rays.txt"), before);
    EXPECT_FALSE(std::filesystem::exists("new.txt"));

    // Text without a count, through a pipe, cannot be read twice to count it.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::thread writer([] { test::writeFile("pipe", "1 2 0 0 0 1 5\r\n"); });
    ConversionRequest fromPipe = request("pipe", "out.dat", OutputFormat::ZemaxBinary);
    EXPECT_EQ(failureOf(fromPipe),
              "'pipe': its header states no ray count, and a file that is not a regular one "
              "cannot be read twice to count them; no ray set was written to 'out.dat'");
    writer.join();
}

// ---- lumiva-convert -----------------------------------------------------------------

std::string parseFailure(const std::vector<std::string>& args) {
    try {
        parseConvertLine(args, 0);
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "<no failure>";
}

TEST(ConvertCommandLine, TakesINAndEveryOption) {
    const ConvertCommand c =
        parseConvertLine({"--format", "Zemax-Binary", "in.txt", "-o", "-", "--rays", "12", "--seed",
                          "7", "--shuffle", "-q", "--sync"},
                         99);
    EXPECT_EQ(c.request.input, "in.txt");
    EXPECT_EQ(c.request.output, "/dev/stdout");
    EXPECT_TRUE(c.toStandardOutput);
    EXPECT_EQ(c.request.format, OutputFormat::ZemaxBinary);
    EXPECT_EQ(c.request.keep, 12u);
    EXPECT_EQ(c.request.seed, 7u);
    EXPECT_TRUE(c.request.shuffle);
    EXPECT_TRUE(c.request.syncToDisk);
    EXPECT_TRUE(c.quiet);
    const ConvertCommand d = parseConvertLine({"-", "--output=x"}, 99);
    EXPECT_EQ(d.request.input, "/dev/stdin");
    EXPECT_EQ(d.request.output, "x");
    EXPECT_FALSE(d.request.format);
    EXPECT_FALSE(d.request.keep);
    EXPECT_EQ(d.request.seed, 99u);
    EXPECT_EQ(parseConvertLine({"-o", "x", "--", "-odd-name"}, 0).request.input, "-odd-name");
    // "-" among the sets to join is the standard input, as it is for IN.
    const ConvertCommand join = parseConvertLine({"--join", "a", "-", "-o", "x", "--unchecked"}, 0);
    EXPECT_EQ(join.join, (std::vector<std::string>{"a", "/dev/stdin"}));
    EXPECT_TRUE(join.joinUnchecked);
}

// A Zemax text set written by hand: its count and 4, then rays `first` ... first + count - 1,
// each told apart by its x; every line ended by `end`, the last one only when `lastEnded`.
std::string zemaxText(int first, int count, int stated, const std::string& end,
                      bool lastEnded = true) {
    std::string text = std::to_string(stated) + " 4" + end;
    for (int i = first; i < first + count; ++i)
        text += std::to_string(i) + " 0 0 0 0 1 0.5" + (i + 1 < first + count || lastEnded ? end : "");
    return text;
}

// Text slices join unchecked, each line copied as it stands and ended as the first set's
// lines end, whatever ended it in its own set; a last line without its end gets one.
TEST(JoinText, EveryRayOnItsOwnLineWhateverTheLineEnds) {
    const struct {
        const char* name;
        std::string first, second;
        std::string joined;  // empty: refused with `refusal`
        JoinOptions options;
        const char* refusal;
    } cases[] = {
        {"crlf", zemaxText(0, 3, 3, "\r\n"), zemaxText(3, 2, 2, "\r\n"),
         zemaxText(0, 5, 5, "\r\n"), {false, true, false}, ""},
        {"lf", zemaxText(0, 3, 3, "\n"), zemaxText(3, 2, 2, "\n"), zemaxText(0, 5, 5, "\n"),
         {false, true, false}, ""},
        {"carriage returns alone", zemaxText(0, 3, 3, "\r"), zemaxText(3, 2, 2, "\r"),
         zemaxText(0, 5, 5, "\r"), {false, true, false}, ""},
        {"the first set's line ends", zemaxText(0, 3, 3, "\r\n"), zemaxText(3, 2, 2, "\r"),
         zemaxText(0, 5, 5, "\r\n"), {false, true, false}, ""},
        {"unterminated, allowed", zemaxText(0, 3, 3, "\r\n", false), zemaxText(3, 2, 2, "\r\n"),
         zemaxText(0, 5, 5, "\r\n"), {false, true, true}, ""},
        {"unterminated", zemaxText(0, 3, 3, "\r\n", false), zemaxText(3, 2, 2, "\r\n"), "",
         {false, true, false}, "'first', line 4: the last line has no line end"},
        {"checked", zemaxText(0, 3, 3, "\r\n"), zemaxText(3, 2, 2, "\r\n"), "", {},
         "'first' is a text ray set, whose header cannot say which run it belongs to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkingFolder folder;
        test::writeFile("first", c.first);
        test::writeFile("second", c.second);
        test::writeFile("out", "before");
        try {
            const JoinSummary joined = joinRaySets({"first", "second"}, "out", c.options);
            EXPECT_EQ(slurp("out"), c.joined);
            EXPECT_EQ(joined.rays, 5u);
            const std::vector<RayRecord> rays = readAll("out");
            ASSERT_EQ(rays.size(), 5u);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(rays[static_cast<std::size_t>(i)].fields[0], i);
        } catch (const Failure& failure) {
            EXPECT_NE(failure.located().find(c.refusal), std::string::npos) << failure.located();
            EXPECT_TRUE(c.joined.empty()) << failure.located();
            EXPECT_EQ(slurp("out"), "before");
        }
    }
}

// A pipe cannot be read twice, as a text set to join is; one file named twice joins once.
TEST(JoinText, APipeAndOneFileTwiceAreRefused) {
    test::WorkingFolder folder;
    const std::string text = zemaxText(0, 3, 3, "\r\n");
    test::writeFile("slice", text);
    ::symlink("slice", "link");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    std::thread writer([&text] { test::writeFile("pipe", text); });
    const auto refusal = [](const std::vector<std::string>& inputs) {
        try {
            joinRaySets(inputs, "out", {false, true, false});
        } catch (const Failure& failure) {
            return std::string(failure.located());
        }
        return std::string("<joined>");
    };
    EXPECT_NE(refusal({"slice", "pipe"}).find("'pipe' is not a regular file"), std::string::npos);
    writer.join();
    EXPECT_NE(refusal({"slice", "link"}).find("'link' is the same file as 'slice'"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("out"));
}

TEST(ConvertCommandLine, RejectsBadArgumentsInItsOwnWords) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-o", "x"}, "the ray set to convert (IN) is missing; see lumiva-convert --help"},
        {{"a", "b", "-o", "x"}, "unexpected argument 'b'; see lumiva-convert --help"},
        {{"a"}, "--output is required"},
        {{"a", "-o"}, "--output needs a path"},
        {{"a", "-o", ""}, "the output path is empty"},
        {{"a", "-o", "x", "--format", "oslo"},
         "--format: 'oslo' is not one of zemax, tracepro, zemax-binary, tm25"},
        {{"a", "-o", "x", "--rays", "0"},
         "--rays: '0' is not a whole number from 1 to 1000000000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {{"a", "-o", "x", "--rays", "1.5"},
         "--rays: '1.5' is not a whole number from 1 to 1000000000000000 (k, M, G and 1e6 forms "
         "allowed)"},
        {{"a", "-o", "x", "--seed", "4294967296"},
         "--seed: '4294967296' is not a whole number from 0 to 4294967295"},
        {{"a", "-o", "x", "--unchecked"}, "--unchecked goes only with --join"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFailure(c.args), c.message) << c.args.back();
    EXPECT_NE(parseFailure({"a", "-o", "x", "--nope"}).find("unknown option '--nope'"),
              std::string::npos);
}

class ConvertToolTest : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out, err;
    };
    Result run(const std::string& tool, const std::string& args) {
        const std::string command =
            "cd '" + folder_.path().string() + "' && " + tool + " " + args + " > stdout 2> stderr";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(folder_.path() / "stdout"),
                slurp(folder_.path() / "stderr")};
    }
    // A shell command line in the test's folder; its standard error kept apart.
    Result shell(const std::string& line) {
        const std::string command =
            "cd '" + folder_.path().string() + "' && { " + line + " ; } 2> stderr";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", slurp(folder_.path() / "stderr")};
    }
    test::WorkingFolder folder_;
};

// "-o -" writes into the standard output the shell gave, where it stands: never reopened by
// name (which replaced a file the shell had opened, or with standard output closed, the
// input itself), after what a file opened with >> or by an enclosing group already holds.
TEST_F(ConvertToolTest, StandardOutputIsWrittenWhereItStands) {
    writeRays("in.txt", OutputFormat::Zemax, 1000, [](int i) { return 1.0 + i % 5; });
    const std::string in = slurp("in.txt");
    const std::string convert = std::string(LUMIVA_CONVERT_PATH) + " in.txt -o - -q";
    const std::string gen = std::string(LUMIVA_GEN_PATH) +
                            " -o - -n 2 --type lambertian --nax 0.5 --nay 0.5 --seed 1 -q";
    const struct {
        const char* name;
        std::string line;
        int status;
        std::string file;      // the file to look at afterwards
        std::string begins;    // what it must begin with
        std::string ends;      // and end with
        std::size_t size = 0;  // its whole size, when known
        const char* error = "";
    } cases[] = {
        {"closed", convert + " -n 10 --seed 1 >&-", 1, "in.txt", in, "", in.size(),
         "lumiva-convert: cannot write to file '/dev/stdout': standard output is closed\n"},
        {"appended to a log", "echo x > log; " + convert + " >> log", 0, "log", "x\n" + in, "",
         2 + in.size()},
        {"between a header and a footer", "{ echo header; " + convert + "; echo footer; } > f", 0,
         "f", "header\n" + in, "footer\n", 7 + in.size() + 7},
        {"lumiva-gen between a header and a footer",
         "{ echo header; " + gen + "; echo footer; } > f", 0, "f", "header\n2 4\r\n",
         "\r\nfooter\n"},
        {"the input itself, appended to", convert + " >> in.txt", 1, "in.txt", in, "", in.size(),
         "lumiva-convert: standard output is 'in.txt', the ray set being converted, which "
         "writing there would destroy\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = shell(c.line);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.error);
        const std::string file = slurp(c.file);
        EXPECT_EQ(file.substr(0, c.begins.size()), c.begins);
        EXPECT_TRUE(file.size() >= c.ends.size() &&
                    file.compare(file.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << file.substr(file.size() - std::min<std::size_t>(file.size(), 40));
        if (c.size) {
            EXPECT_EQ(file.size(), c.size);
        }
    }
}

// A binary set written into a file after other bytes gets its flux sums at its own start;
// in append mode, where a positioned write would append, it keeps them 0.
TEST_F(ConvertToolTest, ABinarySetInAStandardOutputFileHasItsSumsWhereItStarts) {
    writeRays("in.txt", OutputFormat::Zemax, 100, [](int) { return 2.0; });
    const std::string convert =
        std::string(LUMIVA_CONVERT_PATH) + " in.txt -o - -q --format zemax-binary";
    const struct {
        const char* line;
        double sums;
    } cases[] = {{"{ echo header; %s; } > f", 200}, {"echo header > f; %s >> f", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        line.replace(line.find("%s"), 2, convert);
        const Result r = shell(line);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = slurp("f");
        ASSERT_EQ(file.size(), 7u + 208 + 100 * 28);
        EXPECT_EQ(file.substr(0, 7), "header\n");
        test::writeFile("set.dat", file.substr(7));
        const BinaryHeader header = decodeBinaryHeader(file.data() + 7);
        EXPECT_EQ(header.rayCount, 100u);
        EXPECT_EQ(header.sourceFlux, c.sums);
        EXPECT_EQ(header.raySetFlux, c.sums);
        EXPECT_EQ(readAll("set.dat").size(), 100u);
    }
}

// Inputs that once converted with success although they should not: a text set cut inside
// its last number, values that a binary output cannot hold, a file that grows while it is
// converted. Each fails, naming the file and the line, and leaves the output as it was.
TEST_F(ConvertToolTest, InputsThatCannotBeConvertedAsTheyStandFail) {
    const std::string ray = "1 2 0 0 0 1 0.6181539\r\n";
    const struct {
        const char* name;
        std::string input;
        std::string options;
        std::string error;
    } cases[] = {
        {"cut inside its last number", "2 4\r\n" + ray + ray.substr(0, ray.size() - 8), "",
         "lumiva-convert: 'in.txt', line 3: the last line has no line end, so the file may have "
         "been cut short inside its last number (--allow-unterminated converts it as it is); "
         "'out.dat' was left unchanged\n"},
        {"a flux beyond single precision", ray + "1 2 0 0 0 1 1e39\r\n", "--format zemax-binary",
         "lumiva-convert: 'in.txt', line 2: ray 2: the flux 1e+39 is beyond the range of the "
         "binary format's single-precision numbers (3.4e+38); 'out.dat' was left unchanged\n"},
        {"an x of 1e300", "1 4\r\n1e300 2 0 0 0 1 1\r\n", "--format zemax-binary",
         "lumiva-convert: 'in.txt', line 2: ray 1: the x 1e+300 is beyond the range of the "
         "binary format's single-precision numbers (3.4e+38); 'out.dat' was left unchanged\n"},
        {"a negative y just beyond", ray + "1 -3.4028236e38 0 0 0 1 1\r\n",
         "--format zemax-binary",
         "lumiva-convert: 'in.txt', line 2: ray 2: the y -3.40282e+38 is beyond the range of "
         "the binary format's single-precision numbers (3.4e+38); 'out.dat' was left "
         "unchanged\n"},
        {"a header that states more rays than follow", "3 4\r\n" + ray + ray, "",
         "lumiva-convert: 'in.txt': the header states 3 rays, but the file holds 2; 'out.dat' "
         "was left unchanged\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile("in.txt", c.input);
        test::writeFile("out.dat", "previous");
        const Result r = run(LUMIVA_CONVERT_PATH, "in.txt -o out.dat -q " + c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(slurp("out.dat"), "previous");
    }
    // What may stand: the largest single-precision values, tiny ones that become 0 or
    // subnormal, and a cut file converted on purpose.
    test::writeFile("in.txt", "1 -3.4028234e38 1e-50 0 0 1 1e-40\r\n" + ray.substr(0, 15));
    Result r = run(LUMIVA_CONVERT_PATH, "in.txt -o out.dat -q --format zemax-binary");
    EXPECT_EQ(r.status, 1);
    r = run(LUMIVA_CONVERT_PATH,
            "in.txt -o out.dat -q --format zemax-binary --allow-unterminated");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<RayRecord> rays = readAll("out.dat");
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_EQ(rays[0].fields[1], static_cast<double>(-3.4028234e38f));
    EXPECT_EQ(rays[0].fields[2], 0);
    EXPECT_GT(rays[0].fields[6], 0);
    EXPECT_EQ(rays[1].fields[6], static_cast<double>(0.6f));
}

// A header that states far more rays than its file holds asks for more room than any file
// system has: the message names the input and the count it states. With --shuffle the
// room counts the shuffle's bucket files too, with the ray set's when both are on one file
// system. A binary ray is 7 floats (28 bytes); a bucket keeps a ray of a text input as 8
// doubles (64 bytes).
TEST_F(ConvertToolTest, RoomThatFallsShortNamesTheCountTheInputStates) {
    test::writeFile("in.txt", "4000000000000000 4\r\n1 2 0 0 0 1 0.5\r\n");
    std::filesystem::create_directory("tmp");
    const std::string convert =
        "TMPDIR=tmp '" + std::string(LUMIVA_CONVERT_PATH) + "' in.txt --format zemax-binary -q ";
    const std::string states = ": 'in.txt' states 4000000000000000 rays; ";
    const struct {
        const char* name;
        std::string options;
        std::string error;
    } cases[] = {
        {"the ray set", "-o out.dat",
         "not enough free space for the ray set 'out.dat': it needs about 112000000000.0 MB, the "
         "file system has N free" +
             states + "'out.dat' was left unchanged"},
        {"the ray set and the buckets beside it", "-o out.dat --shuffle",
         "not enough free space for the ray set 'out.dat' and the shuffle's temporary files "
         "beside it: they need about 368000000000.0 MB (112000000000.0 MB for the ray set), the "
         "file system has N free" +
             states + "'out.dat' was left unchanged"},
        {"the buckets alone, beside standard output", "-o - --shuffle > /dev/null",
         "not enough free space for the shuffle's temporary files in 'tmp': they need about "
         "256000000000.0 MB, the file system has N free" +
             states + "no ray set was written to '/dev/stdout'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile("out.dat", "previous");
        const Result r = shell(convert + c.options);
        EXPECT_EQ(r.status, 1);
        // The free space is this machine's.
        EXPECT_EQ(
            std::regex_replace(r.err, std::regex("has [0-9.]+ (MB|bytes) free"), "has N free"),
            "lumiva-convert: " + c.error + "\n");
        EXPECT_EQ(slurp("out.dat"), "previous");
    }
}

// The progress covers the whole work and never goes back: the reading alone, or with a
// shuffle the reading to 500 and the writing in the new order, from memory or from bucket
// files, on to 1000. Nothing reaches the output file before 500 then.
TEST(Conversion, ProgressCoversTheWritingOfAShuffle) {
    test::WorkingFolder folder;
    writeRays("in.txt", OutputFormat::Zemax, 30000, [](int) { return 1.0; });
    const struct {
        const char* name;
        bool shuffle;
        std::size_t memory;
    } cases[] = {
        {"no shuffle", false, kDefaultShuffleMemory},
        {"a shuffle in memory", true, kDefaultShuffleMemory},
        {"a shuffle through bucket files", true, 20000},
    };
    const auto bytesOnDisk = [] {
        std::uintmax_t bytes = 0;
        for (const std::string& name : test::temporaryRaySets("."))
            bytes += std::filesystem::file_size(name);
        return bytes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest r = request("in.txt", "out.txt");
        r.shuffle = c.shuffle;
        r.shuffleMemory = c.memory;
        std::vector<std::pair<int, std::uintmax_t>> seen;  // permille, bytes written by then
        convertRaySet(r, [&](int permille) { seen.emplace_back(permille, bytesOnDisk()); });
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back().first, 1000);
        EXPECT_GT(seen.back().second, 0u);
        if (!c.shuffle) continue;
        int writing = 0;
        for (const auto& [permille, bytes] : seen) {
            if (permille <= 500) {
                EXPECT_EQ(bytes, 0u) << permille;
            }
            writing += permille > 500 && permille < 1000;
        }
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto s) { return s.first == 500; }));
        EXPECT_GT(writing, 0);
    }
}

// A text input without a count is counted first; rays appended meanwhile (another process
// still writing it) would follow a header that states fewer.
TEST(Conversion, AnInputThatGrowsWhileItIsConvertedFails) {
    test::WorkingFolder folder;
    const struct {
        std::optional<std::uint64_t> keep;
        const char* message;
    } cases[] = {
        {{},
         "'in.txt': the file changed while it was read: 30000 rays when counted, 30002 now; "
         "'out.txt' was left unchanged"},
        {100,
         "'in.txt': the file changed while it was read: 30000 rays when counted, more now; "
         "'out.txt' was left unchanged"},
    };
    for (const auto& c : cases) {
        writeRays("in.txt", OutputFormat::TracePro, 30000, [](int) { return 1.0; });
        test::writeFile("out.txt", "previous");
        ConversionRequest r = request("in.txt", "out.txt", OutputFormat::Zemax);
        r.keep = c.keep;
        bool appended = false;
        try {
            convertRaySet(r, [&](int) {
                if (appended) return;
                appended = true;
                std::ofstream("in.txt", std::ios::app) << "1 2 0 0 0 1 1\r\n3 4 0 0 0 1 1\r\n";
            });
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.located(), c.message);
        }
        EXPECT_TRUE(appended);
        EXPECT_EQ(slurp("out.txt"), "previous");
    }
}

TEST_F(ConvertToolTest, ConvertsWhatLumivaGenWritesAndSaysWhatItDid) {
    Result r = run(LUMIVA_GEN_PATH,
                   "-o beam.dat --format ZEMAX-BINARY -n 1000 --type lambertian --nax 0.5 --nay "
                   "0.5 --seed 3 -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RayReader("beam.dat").info().format, OutputFormat::ZemaxBinary);

    // lumiva-gen's order: the format, the rays, the bytes, the time and the rate.
    r = run(LUMIVA_CONVERT_PATH, "beam.dat -o beam.txt --format tracepro --rays 100 --seed 4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("lumiva-convert: TracePro text, 100 of 1000 rays of 'beam\\.dat', " +
                          std::to_string(std::filesystem::file_size("beam.txt")) +
                          " bytes written to 'beam\\.txt' in [0-9]+\\.[0-9][0-9] s \\([0-9]+ "
                          "rays/s\\), seed 4\n")))
        << r.out;
    EXPECT_EQ(r.err, "");

    r = run(LUMIVA_CONVERT_PATH, "beam.txt -o - --format zemax-binary");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), 208u + 100 * 28);
    EXPECT_EQ(r.err.rfind("lumiva-convert: Zemax binary, 100 of 100 rays of 'beam.txt', 3008 "
                          "bytes written to '/dev/stdout' in ",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(" rays/s), 6 header lines skipped\n"), std::string::npos) << r.err;

    test::writeFile("bad.txt", "1 2 0 0 0 1 +NAN\r\n");
    r = run(LUMIVA_CONVERT_PATH, "bad.txt -o beam.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "lumiva-convert: 'bad.txt', line 1: ray 1: the flux is not a finite number: "
              "'+NAN'\n");
    r = run(LUMIVA_CONVERT_PATH, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("lumiva-convert ", 0), 0u) << r.out;
    r = run(LUMIVA_CONVERT_PATH, "--help");
    EXPECT_NE(r.out.find("-n,--rays M"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace lumiva
