// The binary ray set against its layout table: the offsets of the header's fields, the
// records, the flux sums written at the end, and runs of lumiva's generator in this format.

#include "settings/source_tables.h"
#include "raysets/zemax_binary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/run_slice.h"
#include "settings/run_entries.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// Little-endian bytes built and taken apart by shifts, independently of the format's code.
void appendInt(std::string& bytes, std::uint32_t value) {
    // Writes the lowest byte first, so the bytes the tests build never depend on the host's byte
    // order.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}
// Copies the float's bit pattern into an integer with memcpy rather than converting its value, so
// the exact bits go out and come back unchanged.
void appendFloat(std::string& bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendInt(bytes, bits);
}
// Walks from the highest of the four bytes down, shifting each in below the ones before: bytes 01
// 02 03 04 give 0x04030201. bytes.at throws past the end, so a short header fails the test instead
// of reading beyond the string.
std::uint32_t intAt(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}
// The inverse of appendFloat. The tests compare these floats with EXPECT_EQ, so a value must match
// bit for bit, not just come close.
float floatAt(const std::string& bytes, std::size_t offset) {
    const std::uint32_t bits = intAt(bytes, offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST(BinaryFormat, HeaderFieldsLieAtTheDocumentedOffsets) {
    RaySetFacts facts;
    facts.rayCount = 3000000000;  // above the largest int32: the count is unsigned
    facts.fluxSum = 1234.5;
    facts.source.description = "A source";
    facts.source.wavelength = 0.55f;
    facts.source.inclination[0] = 1.5f;
    facts.source.inclination[1] = 60.25f;
    facts.source.azimuth[0] = 2.5f;
    facts.source.azimuth[1] = 270;
    facts.source.dimensionUnits = kInches;
    facts.source.fluxType = kLumens;
    const float location[3] = {-1, 2, 3}, rotation[3] = {0.5f, 0.25f, 0.125f}, scale[3] = {4, 5, 6};
    for (int i = 0; i < 3; ++i) {
        facts.source.location[i] = location[i];
        facts.source.rotation[i] = rotation[i];
        facts.source.scale[i] = scale[i];
    }
    // 208 bytes: the two leading words, the 100-byte description, then 25 four-byte fields from
    // offset 108 on.
    const std::string header = zemaxBinaryFormat().header(facts);
    ASSERT_EQ(header.size(), 208u);
    EXPECT_EQ(intAt(header, 0), 1010u);
    EXPECT_EQ(intAt(header, 4), 3000000000u);
    // A short description is padded with NUL bytes to fill the whole 100-byte field.
    EXPECT_EQ(header.substr(8, 100), "A source" + std::string(92, '\0'));
    // Both flux words, 108 and 112, take fluxSum. Offsets 120 to 132 hold the inclination and
    // azimuth bounds, 140 to 172 the location, rotation and scale, and 176 to 188 four floats
    // written as 0.
    const struct {
        std::size_t offset;
        float value;
    } floats[] = {{108, 1234.5f}, {112, 1234.5f}, {116, 0.55f},  {120, 1.5f}, {124, 60.25f},
                  {128, 2.5f},    {132, 270},     {140, -1},     {144, 2},    {148, 3},
                  {152, 0.5f},    {156, 0.25f},   {160, 0.125f}, {164, 4},    {168, 5},
                  {172, 6},       {176, 0},       {180, 0},      {184, 0},    {188, 0}};
    for (const auto& f : floats) EXPECT_EQ(floatAt(header, f.offset), f.value) << f.offset;
    const struct {
        std::size_t offset;
        std::uint32_t value;
    } ints[] = {{136, 1}, {192, 0}, {196, 1}, {200, 0}, {204, 0}};
    for (const auto& i : ints) EXPECT_EQ(intAt(header, i.offset), i.value) << i.offset;

    // With a wavelength per ray: ray format type 2, and watts, the only flux type the
    // documentation allows with it.
    const std::string spectral = zemaxBinaryFormat(true).header(facts);
    // Type 2 and flux type 0 are written even though facts asks for lumens: the spectral format
    // decides both words itself.
    EXPECT_EQ(intAt(spectral, 192), 2u);
    EXPECT_EQ(intAt(spectral, 196), 0u);

    // A description longer than its field is cut, never spilling into the fluxes.
    facts.source.description = std::string(150, 'd');
    EXPECT_EQ(zemaxBinaryFormat().header(facts).substr(8, 100), std::string(100, 'd'));
    // The cut happens before the fluxes are written, so the flux at offset 108 still reads back as
    // 1234.5.
    EXPECT_EQ(floatAt(zemaxBinaryFormat().header(facts), 108), 1234.5f);
    // A count of 3000000000 is written, while 4000000001 is refused with a Failure.
    facts.rayCount = 4000000001;
    EXPECT_THROW(zemaxBinaryFormat().header(facts), Failure);
}

// Each value is the double the text format would format, rounded once to the nearest
// float: 0.1234567891 as a float differs from "1.234568e-01" as a float.
TEST(BinaryFormat, RecordsAreTheValuesRoundedOnceToFloat) {
    // The second ray sits at the edges of the float range. 3.0e-45 lies in its subnormal range,
    // and 1e30 and 1e-30 must round the same way static_cast<float> does.
    const std::vector<RayRecord> rays = {
        {{0.1234567891, -2.5e-7, 0, -0.6, 0.48, 0.64, 98.765432}, 0.6328},
        {{1e30, -1e-30, 3.0e-45, 1, 0, 0, 0}, 0.45},
    };
    char line[8][16];
    // "%e" gives six digits after the point, the same as the text format; 0.1234567891 becomes
    // "1.234568e-01". The assert below makes sure that rounding twice and rounding once really
    // differ here, so the test can tell the two apart.
    std::snprintf(line[0], sizeof line[0], "%e", rays[0].fields[0]);
    ASSERT_NE(static_cast<float>(std::strtod(line[0], nullptr)),
              static_cast<float>(rays[0].fields[0]));

    for (const bool wavelength : {false, true}) {
        const RaySetFormat& format = zemaxBinaryFormat(wavelength);
        // Seven four-byte floats make 28 bytes; the per-ray wavelength adds a thirty-second.
        const std::size_t size = wavelength ? 32 : 28;
        ASSERT_EQ(format.maxRecordBytes(), size);
        EXPECT_EQ(format.typicalRecordBytes(), static_cast<double>(size));
        // Four spare '#' bytes after the records catch any write past the count that encode
        // returns.
        std::string out(rays.size() * size + 4, '#');
        ASSERT_EQ(format.encode(rays, out.data()), rays.size() * size);
        EXPECT_EQ(out.substr(rays.size() * size), "####");
        for (std::size_t r = 0; r < rays.size(); ++r) {
            for (int i = 0; i < 7; ++i)
                EXPECT_EQ(floatAt(out, r * size + 4 * i), static_cast<float>(rays[r].fields[i]))
                    << r << " " << i;
            if (wavelength) {
                EXPECT_EQ(floatAt(out, r * size + 28), static_cast<float>(rays[r].wavelength));
            }
        }
    }
}

// A file made byte by byte from the layout table, read back field by field.
TEST(BinaryFormat, AHandWrittenFileOfThreeRaysReadsFieldByField) {
    test::WorkingFolder folder;
    for (const bool wavelength : {false, true}) {
        std::string bytes;
        appendInt(bytes, 1010);
        appendInt(bytes, 3);
        std::string description = "three hand-written rays";
        description.resize(100, '\0');
        bytes += description;
        // With per-ray wavelengths the header's wavelength field is written as 0, and the reader
        // is expected to return that 0 at its check below.
        for (const float f : {6.0f, 5.5f, wavelength ? 0.0f : 0.587f, 0.0f, 42.0f, 0.0f, 360.0f})
            appendFloat(bytes, f);
        appendInt(bytes, 2);  // cm
        for (const float f : {0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 1.5f, 1.0f, 1.0f, 2.0f})
            appendFloat(bytes, f);
        for (int i = 0; i < 4; ++i) appendFloat(bytes, 0);
        // Ray format type 2 goes with flux type 0 (watts). Type 0 goes with flux type 1 (lumens).
        appendInt(bytes, wavelength ? 2 : 0);
        appendInt(bytes, wavelength ? 0 : 1);  // lumens with flux only
        appendInt(bytes, 0);
        appendInt(bytes, 0);
        ASSERT_EQ(bytes.size(), 208u);
        const float rays[3][8] = {{0.5f, -0.25f, 0, 0, 0, 1, 1.5f, 0.45f},
                                  {-1, 2, 0, 0.6f, 0, 0.8f, 2, 0.55f},
                                  {3, 4, 0, 0, -0.6f, 0.8f, 2.5f, 0.65f}};
        // The eighth column, the wavelength, is appended only for format type 2.
        for (const auto& ray : rays)
            for (int i = 0; i < (wavelength ? 8 : 7); ++i) appendFloat(bytes, ray[i]);
        test::writeFile("three.dat", bytes);

        RayReader reader("three.dat");
        const RaySetInfo& info = reader.info();
        EXPECT_EQ(info.format, OutputFormat::ZemaxBinary);
        EXPECT_EQ(info.statedCount, 3u);
        EXPECT_EQ(info.wavelengthPerRay, wavelength);
        const BinaryHeader& h = info.binary;
        EXPECT_EQ(h.identifier, 1010);
        EXPECT_EQ(h.source.description, "three hand-written rays");
        EXPECT_EQ(h.sourceFlux, 6.0f);
        EXPECT_EQ(h.raySetFlux, 5.5f);
        EXPECT_EQ(h.source.wavelength, wavelength ? 0.0f : 0.587f);
        EXPECT_EQ(h.source.inclination[1], 42.0f);
        EXPECT_EQ(h.source.azimuth[1], 360.0f);
        EXPECT_EQ(h.source.dimensionUnits, kCentimetres);
        EXPECT_EQ(h.source.location[2], 0.3f);
        EXPECT_EQ(h.source.rotation[2], 1.5f);
        EXPECT_EQ(h.source.scale[2], 2.0f);
        EXPECT_EQ(h.rayFormatType, wavelength ? 2 : 0);
        EXPECT_EQ(h.source.fluxType, wavelength ? kWatts : kLumens);
        // Asks for five records when the file holds three: read must stop at the stated count and
        // return 3.
        std::vector<RayRecord> out(5);
        ASSERT_EQ(reader.read(out), 3u);
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 7; ++i) EXPECT_EQ(out[r].fields[i], rays[r][i]) << r << " " << i;
            // Without per-ray wavelengths, each record's wavelength reads as 0.
            EXPECT_EQ(out[r].wavelength, wavelength ? rays[r][7] : 0.0f) << r;
        }
        // Once the records are used up, read returns 0, while raysRead still totals the three.
        EXPECT_EQ(reader.read(out), 0u);
        EXPECT_EQ(reader.raysRead(), 3u);
    }
}

// Each test gets its own fresh folder, removed in TearDown, and a 2000-ray Lambertian run with
// seed 77, written in the binary format to rays.dat inside that folder.
class BinaryRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::freshTestFolder();
        entries_.rayCount = 2000;
        entries_.angularType = AngularType::Lambertian;
        entries_.naX = 0.5;
        entries_.naY = 0.5;
        entries_.xSize = 0.5;
        entries_.ySize = 0.25;
        entries_.extentDegrees = 270;
        entries_.seed = 77;
        entries_.format = OutputFormat::ZemaxBinary;
        entries_.zemaxPath = path("rays.dat");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<RayRecord> readAll(const std::string& file) {
        RayReader reader(file);
        // Blocks of 333 do not divide 2000: six full blocks give 1998 rays, and a final read of 2
        // covers the partial last block.
        std::vector<RayRecord> rays, block(333);
        for (std::size_t n; (n = reader.read(block)) > 0;)
            rays.insert(rays.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        return rays;
    }

    fs::path dir_;
    RunEntries entries_;
};

TEST_F(BinaryRunTest, TheHeaderStatesTheRunAndTheFluxSumAddedInRayOrder) {
    const RunSummary summary = generateRaySet(loadedRunParameters(entries_, '.'));
    const std::string bytes = slurp(path("rays.dat"));
    // 208 + 2000 × 28 = 56208 bytes, with no wavelength field in the records.
    ASSERT_EQ(bytes.size(), 208u + 2000 * 28);
    EXPECT_EQ(summary.bytes, bytes.size());
    EXPECT_EQ(intAt(bytes, 0), 1010u);
    EXPECT_EQ(intAt(bytes, 4), 2000u);
    // Reading from offset 8 as a C string stops at the first NUL of the padding.
    EXPECT_EQ(std::string(bytes.c_str() + 8), "Lumiva LED ray set, Lambertian, seed 77");
    EXPECT_FLOAT_EQ(floatAt(bytes, 124), 30.0f);  // asin(0.5)
    EXPECT_FLOAT_EQ(floatAt(bytes, 132), 270.0f);
    EXPECT_EQ(intAt(bytes, 136), 4u);
    EXPECT_EQ(intAt(bytes, 192), 0u);
    EXPECT_EQ(intAt(bytes, 196), 0u);
    double sum = 0;
    // Offset 24 in each record is the seventh field. The fluxes are summed as doubles in file
    // order and rounded once, so both header words match only if the generator adds them up in ray
    // order.
    for (std::size_t i = 0; i < 2000; ++i) sum += floatAt(bytes, 208 + 28 * i + 24);
    EXPECT_EQ(floatAt(bytes, 108), static_cast<float>(sum));
    EXPECT_EQ(floatAt(bytes, 112), static_cast<float>(sum));
    EXPECT_GT(sum, 0);

    // However the work is spread, the same bytes, sums included.
    for (const RunEngine engine : {RunEngine{1, 3}, RunEngine{7, 2}, RunEngine{500, 1}}) {
        RunEntries other = entries_;
        other.zemaxPath = path("spread.dat");
        generateRaySet(loadedRunParameters(other, '.'), {}, engine);
        EXPECT_EQ(slurp(path("spread.dat")), bytes) << engine.raysPerBlock;
    }
}

// A slice's header carries its run's digest in the reserved words, the same for every
// slice of one run and another for a run of another source; a whole run keeps them 0.
TEST_F(BinaryRunTest, SlicesCarryTheDigestOfTheirRun) {
    // Writes the slice that starts at ray `first` and spans `written` rays, then joins the
    // reserved words into one 64-bit digest, with 200 as the low half.
    const auto digestOf = [this](RunParameters p, std::int64_t first, std::int64_t written) {
        p.firstRay = first;
        p.writtenRays = written;
        p.outputPath = path("slice.dat");
        generateRaySet(loadedRunParameters(p, '.'));
        const std::string bytes = slurp(path("slice.dat"));
        // << binds tighter than |, so the word at 204 is shifted into the high half before the two
        // are combined.
        return std::uint64_t{intAt(bytes, 200)} | std::uint64_t{intAt(bytes, 204)} << 32;
    };
    const RunParameters run = toRunParameters(entries_);
    const std::uint64_t digest = digestOf(run, 0, 500);
    EXPECT_NE(digest, 0u);
    // A different slice of the same run carries the same digest.
    EXPECT_EQ(digestOf(run, 500, 1500), digest);
    EXPECT_EQ(digestOf(run, 0, 0), 0u);  // the whole run
    RunParameters wider = run;
    // Changing either the angular limit or the ray count changes the digest.
    wider.ax *= 1.01;
    EXPECT_NE(digestOf(wider, 500, 1500), digest);
    RunParameters longer = run;
    longer.rayCount += 1;
    EXPECT_NE(digestOf(longer, 500, 1500), digest);
    // A file's values count, not its name.
    RunParameters user = run;
    user.angularType = AngularType::UserDefined;
    test::writeFile(path("a.ang"), "0 45 90\r\nprofile\r\n100 50 0\r\n");
    // Two paths with identical contents give the same digest. Rewriting b.ang with 60 instead of
    // 50 changes it.
    test::writeFile(path("b.ang"), "0 45 90\r\nprofile\r\n100 50 0\r\n");
    user.distributionFiles[kAngularY] = user.distributionFiles[kAngularX] = path("a.ang");
    const std::uint64_t fromA = digestOf(user, 500, 1500);
    user.distributionFiles[kAngularY] = user.distributionFiles[kAngularX] = path("b.ang");
    EXPECT_EQ(digestOf(user, 500, 1500), fromA);
    test::writeFile(path("b.ang"), "0 45 90\r\nprofile\r\n100 60 0\r\n");
    EXPECT_NE(digestOf(user, 500, 1500), fromA);
}

TEST(RunSliceNotes, ReadBackWhatTheyWriteAndNothingElse) {
    const RunSlice slice{300, 1000, 0x0123456789abcdefULL};
    // The note adds the first ray, the run's ray count and the digest as sixteen lowercase hex
    // digits.
    const std::string reference = "lumiva-gen --rays 700" + sliceReferenceNote(slice);
    EXPECT_EQ(reference,
              "lumiva-gen --rays 700 --first-ray 300 --run-rays 1000 (run 0123456789abcdef)");
    // On success this yields the text before the note together with the slice it describes. On
    // failure the optional is empty.
    const auto read = withoutReferenceNote(reference);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "lumiva-gen --rays 700");
    EXPECT_EQ(read->slice, slice);
    // A note without a digest (a slice of an earlier version) reads as digest 0.
    EXPECT_EQ(withoutReferenceNote("x --first-ray 3 --run-rays 9")->slice, (RunSlice{3, 9, 0}));
    EXPECT_EQ(withoutDescriptionNote("A set, from ray 3 of 9")->slice, (RunSlice{3, 9, 0}));
    // Each string is rejected rather than read in part: a digest that is too short, an unclosed
    // bracket, a non-hex digit, a trailing space, a missing count, or a negative first ray.
    for (const char* broken :
         {"x --first-ray 3 --run-rays 9 (run 0123)", "x --first-ray 3 --run-rays 9 (run ",
          "x --first-ray 3 --run-rays 9 (run 0123456789abcdeg)",
          "x --first-ray 3 --run-rays 9 (run 0123456789abcdef) ", "x --first-ray 3 --run-rays",
          "x --first-ray -3 --run-rays 9"})
        EXPECT_FALSE(withoutReferenceNote(broken)) << broken;
    // The description note does not accept a digest.
    EXPECT_FALSE(withoutDescriptionNote("A set, from ray 3 of 9 (run 0123456789abcdef)"));
}

// The same draws as the text format: each binary value is the text's double rounded to a
// float, and the text shows it to seven digits.
TEST_F(BinaryRunTest, TheSameDrawsGiveTheRaysOfTheTextFormats) {
    for (const AngularType type : {AngularType::Lambertian, AngularType::Gaussian}) {
        entries_.angularType = type;
        entries_.format = OutputFormat::ZemaxBinary;
        generateRaySet(loadedRunParameters(entries_, '.'));
        entries_.format = OutputFormat::Zemax;
        entries_.zemaxPath = path("rays.txt");
        generateRaySet(loadedRunParameters(entries_, '.'));
        // Restores rays.dat so that the read below opens the binary file and the next pass writes
        // its binary run there again.
        entries_.zemaxPath = path("rays.dat");
        const std::vector<RayRecord> binary = readAll(path("rays.dat"));
        const std::vector<RayRecord> text = readAll(path("rays.txt"));
        ASSERT_EQ(binary.size(), 2000u);
        ASSERT_EQ(text.size(), 2000u);
        for (std::size_t r = 0; r < binary.size(); ++r)
            for (int i = 0; i < 7; ++i) {
                const double b = binary[r].fields[i], t = text[r].fields[i];
                // Seven significant digits leave a relative error of up to 5e-7, and rounding to
                // float adds less than 1e-7. The 1e-40 term covers fields that are 0.
                EXPECT_NEAR(b, t, 6e-7 * std::fabs(t) + 1e-40) << r << " " << i;
            }
    }
}

// A pipe cannot go back: the sums stay 0, the rest of the header is whole.
TEST_F(BinaryRunTest, OnAPipeTheFluxSumsStayZero) {
    // The reader thread opens the pipe before the generator writes to it, since opening a FIFO for
    // writing blocks until a reader opens it too.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = slurp(path("pipe")); });
    entries_.zemaxPath = path("pipe");
    generateRaySet(loadedRunParameters(entries_, '.'));
    reader.join();
    ASSERT_EQ(received.size(), 208u + 2000 * 28);
    EXPECT_EQ(intAt(received, 4), 2000u);
    EXPECT_EQ(floatAt(received, 108), 0.0f);
    EXPECT_EQ(floatAt(received, 112), 0.0f);
    EXPECT_EQ(std::string(received.c_str() + 8), "Lumiva LED ray set, Lambertian, seed 77");

    RaySetFile device("/dev/null");
    device.write("header");
    // writeAt returns false on this device as well, which is the same refusal that leaves the flux
    // sums at 0 on a pipe.
    EXPECT_FALSE(device.writeAt(0, "H"));
    device.commit();
}

}  // namespace
}  // namespace lumiva
