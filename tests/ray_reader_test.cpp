// Reading ray sets back: what we write, what other programs write in the same families,
// and the first fault of a damaged file, with its file, ray and line.

#include "raysets/ray_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "raysets/zemax_binary.h"
#include "raysets/ray_format.h"
#include "raysets/ray_set_format.h"
#include "test_files.h"

namespace lumiva {
namespace {

// Calls read with room for `block` records until it returns 0, keeping only the first n of each
// call. Small blocks such as 1 or 7 make reads end in the middle of the reader's buffer.
std::vector<RayRecord> readAll(RayReader& reader, std::size_t block = 1000) {
    std::vector<RayRecord> rays, out(block);
    for (std::size_t n; (n = reader.read(out)) > 0;)
        rays.insert(rays.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    // Once the end is reached, further reads must keep returning 0 rather than start over or
    // throw.
    EXPECT_EQ(reader.read(out), 0u);  // and stays at the end
    return rays;
}

// The located message of what reading `path` whole throws, its rays handed out or, with
// `stored` and a binary file, its records left as stored.
std::string faultOf(const std::string& path, bool stored = false) {
    // The constructor is inside the try, so a file that cannot be opened or recognised also yields
    // its message, not only a fault found while reading.
    try {
        RayReader reader(path);
        // Only a binary file has stored records, marked by recordBytes above 0. For text the flag
        // is dropped and the rays are read as handed out.
        stored = stored && reader.info().recordBytes > 0;
        if (!stored) readAll(reader);
        // readStored returns how many records it took, so this loop drains the file 1000 records
        // at a time without looking at them.
        while (stored && reader.readStored(1000) > 0) {
        }
    } catch (const Failure& failure) {
        return failure.located();
    }
    // A file read to its end without a throw gives this marker, which the pipe test expects for a
    // whole file.
    return "<no failure>";
}

// Binary bytes: `header` as it says, then the records' floats as given (7 or 8 a ray).
std::string binary(const BinaryHeader& header, const std::vector<float>& values) {
    // Records follow the header as raw floats with no padding, so a ray takes 28 bytes with 7
    // fields and 32 bytes with 8.
    std::string bytes = encodeBinaryHeader(header);
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    return bytes;
}

// With the default kFluxOnly a record has 7 fields; the tests pass kWithWavelength for 8.
BinaryHeader headerOf(std::uint32_t count, std::int32_t rayFormatType = kFluxOnly) {
    BinaryHeader header;
    header.rayCount = count;
    header.rayFormatType = rayFormatType;
    return header;
}

// Field i of ray r is (r*10+i)/8, which a float holds exactly, so reads can be compared with ==.
// For example, ray 2 (r = 1) has 16/8 = 2 as its seventh field and 17/8 as its eighth.
std::vector<float> records(int rays, int fields = 7) {
    std::vector<float> values;
    for (int r = 0; r < rays; ++r)
        for (int i = 0; i < fields; ++i) values.push_back(static_cast<float>(r * 10 + i) / 8);
    return values;
}

// What our text formats write is read back as the numbers they show.
TEST(RayReader, ReadsOurTextFormatsBack) {
    test::WorkingFolder folder;
    // The second ray sits at the far ends of a double's range, so its three-digit exponents must
    // survive the round trip.
    const std::vector<RayRecord> rays = {
        {{-2.3935e-4, 1.585e-05, 0.0, -0.5012285, 0.2271394, 0.8349466, 98}},
        {{1.5e+300, -1e-300, 0, 0, 0, 1, 0}},
        {{0.5, 0.25, 0, 0.6, 0, 0.8, 9.9999995}},
    };
    const struct {
        OutputFormat format;
        std::uint64_t headerLines;
    } cases[] = {{OutputFormat::Zemax, 1}, {OutputFormat::TracePro, 6}};
    for (const auto& c : cases) {
        const RaySetFormat& format = raySetFormat(c.format);
        // The header states 3 rays with counts 19, 19 and 91. Only Zemax's header line gives the
        // reader a count, which is why statedCount is checked only for Zemax.
        std::string bytes = format.header({3, {19, 19, 91}});
        // The body is sized for the longest record each ray may take; encode returns the bytes it
        // actually used.
        std::vector<char> body(rays.size() * format.maxRecordBytes());
        bytes.append(body.data(), format.encode(rays, body.data()));
        test::writeFile("rays.txt", bytes);
        RayReader reader("rays.txt");
        EXPECT_EQ(reader.info().format, c.format);
        EXPECT_EQ(reader.info().headerLines, c.headerLines);
        EXPECT_EQ(reader.info().statedCount.has_value(), c.format == OutputFormat::Zemax);
        EXPECT_FALSE(reader.info().wavelengthPerRay);
        // Blocks of 2 split the three rays over two reads, the second of them only partly filled.
        const std::vector<RayRecord> read = readAll(reader, 2);
        ASSERT_EQ(read.size(), rays.size());
        for (std::size_t r = 0; r < rays.size(); ++r)
            for (int i = 0; i < 7; ++i) {
                char text[32];
                // The expected value goes through the same %e print and strtod, so the reader is
                // held to the six decimals the file shows, not to the doubles first written.
                std::snprintf(text, sizeof text, "%e", rays[r].fields[i]);
                EXPECT_EQ(read[r].fields[i], std::strtod(text, nullptr)) << r << " " << i;
            }
        // The reader must have taken every byte of the file once the last ray is read.
        EXPECT_EQ(reader.bytesTaken(), bytes.size());
    }
}

// Every number of a text line is what from_chars reads from it, bit for bit, in every
// form a program may write (the reader's fast path included).
TEST(RayReader, ReadsEachNumberAsFromCharsDoes) {
    test::WorkingFolder folder;
    // A fixed seed gives the same numbers on every run.
    std::mt19937_64 random(3);
    // Values that are hard to read exactly: signed zeros, powers of ten near rounding edges,
    // integers beyond 2^53, the smallest subnormal, a value near the largest double and a 21-digit
    // integer.
    std::vector<double> values = {0.0,     -0.0, 1e22,  1e23,  9007199254740993.0,     5e-324,
                                  1.7e308, 0.1,  1e-22, 1e-23, 123456789012345678901.0};
    while (values.size() < 7 * 3000) {
        // The top 53 bits of a random word, scaled into [0, 1), are multiplied by a power of ten
        // from 10^-30 to 10^30 and given a random sign.
        const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53);
        const int exponent = static_cast<int>(random() % 61) - 30;
        values.push_back((random() & 1 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    }
    const char* forms[] = {"%e", "%.17g", "%.3E", "%f", "%.0f", "%.9e", "%g", "%.20f"};
    std::string text;
    std::vector<double> expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        char token[400];
        // The form changes every 7 values, so each line uses one form and the lines cycle through
        // all eight. %.20f of a value near 1.7e308 is over 300 characters, hence the 400-character
        // token.
        const int length = std::snprintf(token, sizeof token, forms[i / 7 % 8], values[i]);
        double value = 0;
        // The expected value is from_chars' reading of the printed token, not the value that was
        // printed.
        std::from_chars(token, token + length, value);
        expected.push_back(value);
        text += token;
        // Seven tokens make a line, with CR LF after the seventh.
        text += i % 7 == 6 ? "\r\n" : " ";
    }
    test::writeFile("numbers.txt", text);
    RayReader reader("numbers.txt");
    const std::vector<RayRecord> rays = readAll(reader);
    ASSERT_EQ(rays.size() * 7, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(rays[i / 7].fields[i % 7]),
                  std::bit_cast<std::uint64_t>(expected[i]))
            << i << " " << forms[i / 7 % 8] << " " << values[i];
}

// What other programs write in the same families.
TEST(RayReader, TakesTheTextOfOtherPrograms) {
    test::WorkingFolder folder;
    const std::string ray = "1 2 0 0 0 1 5";
    const struct {
        const char* name;
        std::string text;
        OutputFormat format;
        std::uint64_t headerLines;
        // Seven expected fields per ray, or eight when the rays carry a wavelength.
        std::vector<std::vector<double>> rays;  // seven fields, an eighth for a wavelength
        // The second number of a Zemax count line is taken as the units: the usual 4 gives
        // millimetres, and '1 1' in one case gives inches. Files without such a line keep
        // millimetres.
        std::int32_t units = kMillimetres;
    } cases[] = {
        {"blanks and tabs",
         " \t1.0  2.0\t0 0\t\t0 1   5 \t\r\n-1 -2 0 0 0 -1 6\n",
         OutputFormat::TracePro,
         0,
         {{1, 2, 0, 0, 0, 1, 5}, {-1, -2, 0, 0, 0, -1, 6}}},
        {"LF, e and E, more digits, a plus",
         "2 4\n1.25E+00 +2.5e-1 0 0.6000000000000001 0 .8 1E3\n3 4 0 0 0 1 7\n",
         OutputFormat::Zemax,
         1,
         {{1.25, 0.25, 0, 0.6000000000000001, 0, 0.8, 1000}, {3, 4, 0, 0, 0, 1, 7}}},
        {"a wavelength column",
         "1 4\r\n1 2 0 0 0 1 5 0.55\r\n",
         OutputFormat::Zemax,
         1,
         {{1, 2, 0, 0, 0, 1, 5, 0.55}}},
        {"header lines of words, counted",
         "# exported rays\r\nunits: mm\r\n\r\nx y z l m n flux\r\n" + ray + "\r\n",
         OutputFormat::TracePro,
         4,
         {{1, 2, 0, 0, 0, 1, 5}}},
        {"the Zemax count among other header lines",
         "Source: LED\r\n1 1\r\n" + ray + "\r\n",
         OutputFormat::Zemax,
         2,
         {{1, 2, 0, 0, 0, 1, 5}},
         kInches},
        {"no line end after the last ray",
         ray + "\r\n" + ray,
         OutputFormat::TracePro,
         0,
         {{1, 2, 0, 0, 0, 1, 5}, {1, 2, 0, 0, 0, 1, 5}}},
        {"empty lines at the end",
         ray + "\r\n\r\n \r\n\n",
         OutputFormat::TracePro,
         0,
         {{1, 2, 0, 0, 0, 1, 5}}},
        {"line ends of CR alone",
         "2 4\r1 2 0 0 0 1 5\r3 4 0 0 0 1 7\r",
         OutputFormat::Zemax,
         1,
         {{1, 2, 0, 0, 0, 1, 5}, {3, 4, 0, 0, 0, 1, 7}}},
        {"comments of every beginning, then the count",
         "// LED\n! bench 3\n#\nSource 12\n\n1 4\n" + ray + "\n",
         OutputFormat::Zemax,
         6,
         {{1, 2, 0, 0, 0, 1, 5}}},
        {"TracePro's six lines, counts that begin like numbers among them",
         "!! Source file: C:tolvinesk.oml \r\n\r\nTracePro Release: 4 0 0 \r\n"
         "21.000000 ignored \r\n21.000000 ignored \r\n19.000000 ignored \r\n" +
             ray + "\r\n",
         OutputFormat::TracePro,
         6,
         {{1, 2, 0, 0, 0, 1, 5}}},
    };
    // Every case reuses one file name, is read whole in blocks of 1000, and is checked field by
    // field against the expected rays.
    for (const auto& c : cases) {
        test::writeFile("in.txt", c.text);
        RayReader reader("in.txt");
        EXPECT_EQ(reader.info().format, c.format) << c.name;
        EXPECT_EQ(reader.info().headerLines, c.headerLines) << c.name;
        // Text files report their units through the same source fields a binary header fills.
        EXPECT_EQ(reader.info().binary.source.dimensionUnits, c.units) << c.name;
        const std::vector<RayRecord> read = readAll(reader);
        ASSERT_EQ(read.size(), c.rays.size()) << c.name;
        for (std::size_t r = 0; r < read.size(); ++r) {
            // Having a wavelength column is decided once for the whole file, so it must agree with
            // every ray's field count.
            EXPECT_EQ(reader.info().wavelengthPerRay, c.rays[r].size() == 8) << c.name;
            for (int i = 0; i < 7; ++i) EXPECT_EQ(read[r].fields[i], c.rays[r][i]) << c.name;
            // Without a wavelength column, a ray's wavelength reads as 0.
            EXPECT_EQ(read[r].wavelength, c.rays[r].size() == 8 ? c.rays[r][7] : 0) << c.name;
        }
    }
}

// Text that holds no ray is not a ray set of 0 rays: a page, prose or a table passed for
// one once, and every check of it passed.
TEST(RayReader, TextWithoutARayIsNotARaySet) {
    test::WorkingFolder folder;
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"an HTML page", "<!DOCTYPE html>\n<html><body>rays</body></html>\n",
         "'page', line 1: neither a ray nor a comment (one begins with a letter, #, ! or /): "
         "'<!DOCTYPE html>'"},
        {"an empty file", "", "'page': not a ray set: the file is empty"},
        {"blank lines", "\n  \r\n\t\n", "'page': not a ray set: 3 lines, none of them a ray"},
        {"prose", "These are the rays of our LED.\nAsk us for them.\n",
         "'page': not a ray set: 2 lines, none of them a ray"},
        {"CSV", "x,y,z,l,m,n,flux\n1,2,0,0,0,1,5\n",
         "'page', line 2: ray 1: the x '1,2,0,0,0,1,5' is not a number"},
        {"a Zemax count of none", "0 4\r\n",
         "'page': the header states 0 rays, but the file holds 0"},
        {"a TracePro header alone",
         "!! Source file: C:tolvinesk.oml \r\n\r\nTracePro Release: 4 0 0 \r\n"
         "0.000000 ignored \r\n0.000000 ignored \r\n0.000000 ignored \r\n",
         "'page': not a ray set: 6 lines, none of them a ray"},
    };
    // A file that holds no ray must fail, either at open or at the first read, rather than read as
    // an empty set. faultOf returns the message with the file and, where one applies, the line.
    for (const auto& c : cases) {
        test::writeFile("page", c.text);
        EXPECT_EQ(faultOf("page"), c.message) << c.name;
    }
    // /dev/null gives no bytes and so must get the same message as an empty file.
    EXPECT_EQ(faultOf("/dev/null"), "'/dev/null': not a ray set: the file is empty");
}

// A file cut inside its last number still reads as numbers ("0.6181539" cut to "0.6"); only
// the missing line end tells, and the reader says so once it is done.
TEST(RayReader, KnowsWhenTheLastLineHasNoLineEnd) {
    test::WorkingFolder folder;
    // The last field has digits to spare, so cutting four characters still leaves a valid number
    // ('0.6'), and only the missing line end shows the damage.
    const std::string ray = "1 2 0 0 0 1 0.6181539";
    const struct {
        const char* name;
        std::string text;
        bool unterminated;
        std::uint64_t firstRayLine;
    } cases[] = {
        {"CR LF", "1 4\r\n" + ray + "\r\n", false, 2},
        {"LF, empty lines after", ray + "\n\n", false, 1},
        {"CR alone", "# rays\r" + ray + "\r" + ray + "\r", false, 2},
        {"cut in the last number", "2 4\r\n" + ray + "\r\n" + ray.substr(0, ray.size() - 4),
         true, 2},
        {"cut after a blank", ray + "\n" + ray + " ", true, 1},
    };
    for (const auto& c : cases) {
        test::writeFile("in.txt", c.text);
        RayReader reader("in.txt");
        readAll(reader);
        // lastLineUnterminated is asked only after readAll has taken the whole file.
        EXPECT_EQ(reader.lastLineUnterminated(), c.unterminated) << c.name;
        // lineOfRay gives a ray's 1-based line in the file, counting header and comment lines.
        // With CR alone as the line end, each CR still ends a line.
        EXPECT_EQ(reader.lineOfRay(1), c.firstRayLine) << c.name;
        EXPECT_EQ(reader.lineOfRay(2), c.firstRayLine + 1) << c.name;
    }
}

TEST(RayReader, TakesTheBinaryFilesOfOtherPrograms) {
    test::WorkingFolder folder;
    BinaryHeader older = headerOf(2);
    // Only the identifier changes; the reader must accept this older value as well.
    older.identifier = kOlderBinaryIdentifier;
    BinaryHeader lumens = headerOf(2);
    lumens.source.fluxType = kLumens;
    lumens.source.dimensionUnits = kFeet;
    const struct {
        const char* name;
        BinaryHeader header;
        int fields;
    } cases[] = {{"an older identifier", older, 7},
                 {"lumens and feet", lumens, 7},
                 {"a wavelength per ray", headerOf(2, kWithWavelength), 8}};
    for (const auto& c : cases) {
        test::writeFile("in.dat", binary(c.header, records(2, c.fields)));
        RayReader reader("in.dat");
        // The header's source fields, flux type and units among them, come back unchanged through
        // info().
        EXPECT_EQ(reader.info().binary.source, c.header.source) << c.name;
        EXPECT_EQ(reader.info().wavelengthPerRay, c.fields == 8) << c.name;
        const std::vector<RayRecord> read = readAll(reader);
        ASSERT_EQ(read.size(), 2u) << c.name;
        // Ray 2's seventh field, the flux, is (10+6)/8; with 8 fields its eighth, the wavelength,
        // is (10+7)/8.
        EXPECT_EQ(read[1].fields[6], 16.0 / 8) << c.name;
        EXPECT_EQ(read[1].wavelength, c.fields == 8 ? 17.0 / 8 : 0) << c.name;
    }
}

// Each damaged file with the first fault found, by file, ray and line.
TEST(RayReader, TheFirstFaultOfADamagedFileIsReportedWhereItIs) {
    test::WorkingFolder folder;
    std::vector<float> withNan = records(3);
    // Ray 3's seventh field, the flux, becomes NaN.
    withNan[2 * 7 + 6] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInfinity = records(2, 8);
    // In 8-field records, index 15 is ray 2's eighth field, its wavelength.
    withInfinity[15] = -std::numeric_limits<float>::infinity();
    const std::string ray = "1 2 0 0 0 1 5\r\n";
    // Type 1 is neither kFluxOnly nor kWithWavelength, and units 5 and flux type 2 lie past the
    // values the error messages list.
    BinaryHeader badType = headerOf(1, 1), badUnits = headerOf(1), badFlux = headerOf(1);
    badUnits.source.dimensionUnits = 5;
    badFlux.source.fluxType = 2;
    BinaryHeader wrongIdentifier = headerOf(1);
    wrongIdentifier.identifier = 1011;
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a short header", encodeBinaryHeader(headerOf(0)).substr(0, 100),
         "'damaged.rays': the binary header is cut short: 100 of its 208 bytes"},
        {"a wrong identifier", binary(wrongIdentifier, records(1)),
         "'damaged.rays': not a ray set: a binary file whose identifier is 1011, not 1010 or 'TM25'"},
        {"a count larger than the records", binary(headerOf(5), records(3)),
         "'damaged.rays': the header states 5 rays, but the file holds 3 (28 bytes a ray after the "
         "208-byte "
         "header)"},
        {"a count smaller than the records", binary(headerOf(2), records(3)),
         "'damaged.rays': the header states 2 rays, but the file holds 3 (28 bytes a ray after the "
         "208-byte "
         "header)"},
        {"a cut record", binary(headerOf(3), records(3)).substr(0, 208 + 2 * 28 + 10),
         "'damaged.rays': ray 3 is cut short: 10 of its 28 bytes"},
        {"a cut record and a count larger still",
         binary(headerOf(4), records(3)).substr(0, 208 + 2 * 28 + 10),
         "'damaged.rays': the header states 4 rays, but the file holds 2 and 10 bytes more (28 "
         "bytes a ray "
         "after the 208-byte header)"},
        {"a NaN flux", binary(headerOf(3), withNan),
         "'damaged.rays': ray 3: the flux is not a finite number (nan)"},
        {"an infinite wavelength", binary(headerOf(2, kWithWavelength), withInfinity),
         "'damaged.rays': ray 2: the wavelength is not a finite number (-inf)"},
        {"an unknown ray format type", binary(badType, records(1)),
         "'damaged.rays': the ray format type is 1, not 0 (flux only) or 2 (with a wavelength per "
         "ray)"},
        {"unknown units", binary(badUnits, records(1)),
         "'damaged.rays': the dimension units are 5, not 0 (m), 1 (in), 2 (cm), 3 (ft) or 4 (mm)"},
        {"an unknown flux type", binary(badFlux, records(1)),
         "'damaged.rays': the flux type is 2, not 0 (watts) or 1 (lumens)"},
        {"binary that is not a ray set",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "'damaged.rays': not a ray set: a binary file whose identifier is 1179403647, not 1010 or 'TM25'"},
        {"a text line of six fields", "2 4\r\n" + ray + "1 2 0 0 0 1\r\n",
         "'damaged.rays', line 3: ray 2 has 6 fields, the rays before it 7"},
        {"a first ray of six fields", "!! header\r\n1 2 0 0 0 1\r\n",
         "'damaged.rays', line 2: a line of 6 numbers, but a ray has 7 (8 with a wavelength)"},
        {"a ray with a wavelength among rays without", ray + "1 2 0 0 0 1 5 0.5\r\n",
         "'damaged.rays', line 2: ray 2 has 8 fields, the rays before it 7"},
        {"a line of nine numbers", ray + "1 2 3 4 5 6 7 8 9\r\n",
         "'damaged.rays', line 2: ray 2 has more than 8 fields, the rays before it 7"},
        {"a NaN as we write it", ray + ray + "1 2 0 0 0 1 +NAN\r\n",
         "'damaged.rays', line 3: ray 3: the flux is not a finite number: '+NAN'"},
        {"a first ray with an infinity", "-INF 2 0 0 0 1 5\r\n",
         "'damaged.rays', line 1: ray 1: the x is not a finite number: '-INF'"},
        {"a value beyond a double", ray + "1 2 0 0 0 1e999 5\r\n",
         "'damaged.rays', line 2: ray 2: the N is not a finite number: '1e999'"},
        // An exponent of many digits once overflowed while it was read (a fuzz find).
        {"an exponent of eleven digits", ray + "1 2 0 0 0 1e11111111111 5\r\n",
         "'damaged.rays', line 2: ray 2: the N is not a finite number: '1e11111111111'"},
        {"a word among the fields", ray + "1 2 0 zero 0 1 5\r\n",
         "'damaged.rays', line 2: ray 2: the L 'zero' is not a number"},
        {"a word after the fields", ray + "1 2 0 0 0 1 5 # last\r\n",
         "'damaged.rays', line 2: ray 2 has more than 7 fields: '#'"},
        {"an empty line between rays", ray + "\r\n" + ray,
         "'damaged.rays', line 2: an empty line before ray 2"},
        {"fewer rays than the Zemax count", "3 4\r\n" + ray + ray,
         "'damaged.rays': the header states 3 rays, but the file holds 2"},
        {"more rays than the Zemax count", "1 4\r\n" + ray + ray,
         "'damaged.rays', line 3: ray 2 is one more than the 1 ray the header states"},
        {"no rays for a count", "1 4\r\n",
         "'damaged.rays': the header states 1 ray, but the file holds 0"},
        {"a ray for a count of none", "0 4\r\n" + ray,
         "'damaged.rays', line 2: ray 1 is one more than the 0 rays the header states"},
        {"TracePro's first ray with a bad field",
         "!! Source file: C:tolvinesk.oml \r\n\r\nTracePro Release: 4 0 0 \r\n"
         "0.000000 ignored \r\n0.000000 ignored \r\n0.000000 ignored \r\n"
         "1 x2 0 0 0 1 5\r\n" + ray,
         "'damaged.rays', line 7: ray 1: the y 'x2' is not a number"},
        {"a comment after the Zemax count", "1 4\r\n# rays\r\n" + ray,
         "'damaged.rays', line 2: the Zemax header is followed by a line that is not a ray: "
         "'# rays'"},
        {"a first line of neither rays nor words", "<html>\r\n" + ray,
         "'damaged.rays', line 1: neither a ray nor a comment (one begins with a letter, #, ! or "
         "/): '<html>'"},
        {"a first ray with a comma", "1,5 2 0 0 0 1 5\r\n",
         "'damaged.rays', line 1: ray 1: the x '1,5' is not a number"},
        {"a first ray with a word after it", "1 2 0 0 0 1 5 0.5 mm\r\n",
         "'damaged.rays', line 1: ray 1: after its 8 numbers, 'mm' is not a number"},
        {"units of no Zemax file", "1 7\r\n" + ray,
         "'damaged.rays', line 1: the dimension units are 7, not 0 (m), 1 (in), 2 (cm), 3 (ft) or "
         "4 (mm)"},
    };
    // Each file is read both ways, as rays handed out and as stored records (binary only). The
    // same first fault must come either way, so neither path may skip a check the other makes.
    for (const auto& c : cases) {
        test::writeFile("damaged.rays", c.bytes);
        EXPECT_EQ(faultOf("damaged.rays"), c.message) << c.name;
        EXPECT_EQ(faultOf("damaged.rays", true), c.message) << c.name << ", stored";
    }
    // When the file cannot be opened or read, the message carries the system's reason and no ray
    // or line.
    EXPECT_EQ(faultOf("missing"), "Cannot open file 'missing': No such file or directory");
    EXPECT_EQ(faultOf("."), "Cannot read file '.': Is a directory");
}

// Lines and records across the buffer's edges, in blocks of every size.
TEST(RayReader, ReadsInBlocksAcrossItsBuffer) {
    test::WorkingFolder folder;
    constexpr int kRays = 40000;  // text of about 3 MB, binary of about 1 MB
    std::string text = "!! many rays\r\n", body;
    std::vector<float> values;
    for (int r = 0; r < kRays; ++r) {
        // The flux r + 0.5 is exact in float and double, and x grows with r, so each sampled ray
        // can be told apart.
        const double ray[7] = {r * 1e-3, -r * 2e-3, 0, 0.6, 0, 0.8, r + 0.5};
        char line[kMaxRayLineChars];
        text.append(line, formatRayLine(ray, line));
        for (const double v : ray) values.push_back(static_cast<float>(v));
    }
    test::writeFile("rays.txt", text);
    test::writeFile("rays.dat", binary(headerOf(kRays), values));
    for (const char* file : {"rays.txt", "rays.dat"})
        for (const std::size_t block : {1, 7, 8192, 100000}) {
            RayReader reader(file);
            const std::vector<RayRecord> rays = readAll(reader, block);
            ASSERT_EQ(rays.size(), static_cast<std::size_t>(kRays)) << file;
            // Sampling every 997th ray lands at varied offsets inside the blocks.
            for (int r = 0; r < kRays; r += 997) {
                // x is compared at float precision, which the binary file stores and the six
                // decimals of the text keep.
                EXPECT_FLOAT_EQ(static_cast<float>(rays[r].fields[0]), static_cast<float>(r * 1e-3))
                    << file << " " << r;
                EXPECT_EQ(rays[r].fields[6], r + 0.5) << file << " " << r;
            }
            // Reading must take the whole file, including the header, in each format and block
            // size.
            EXPECT_EQ(reader.bytesTaken(), reader.fileSize()) << file;
        }
    // The binary records as stored, in blocks of every size, and the sum of their fluxes in
    // the rays' order: 0.5 + 1.5 + ... is exact in double.
    const std::string bytes = binary(headerOf(kRays), values);
    for (const std::size_t block : {1, 7, 8192, 100000}) {
        RayReader reader("rays.dat");
        std::string records;
        // Each block is copied out of lastRecords() before the next readStored call. Every record
        // is 7 floats of 4 bytes, so n records take n * 28 bytes.
        for (std::size_t n; (n = reader.readStored(block)) > 0;) {
            ASSERT_LE(n, block);
            records.append(reader.lastRecords(), n * 28);
        }
        // The stored records must be the file's bytes after the header, unchanged.
        EXPECT_TRUE(records == bytes.substr(kBinaryHeaderBytes)) << block;
        // The fluxes 0.5, 1.5, ..., kRays - 0.5 sum to kRays^2 / 2 = 800000000. Every term and
        // partial sum is exact in double, so == holds only if each record is counted once and in
        // full.
        EXPECT_EQ(reader.fluxColumnSums().radiant, 0.5 * kRays * kRays) << block;
        EXPECT_EQ(reader.raysRead(), static_cast<std::uint64_t>(kRays)) << block;
    }
}

// Through a pipe the size is unknown: the count is checked as the records come.
TEST(RayReader, ThroughAPipeTheCountIsCheckedAsTheRecordsCome) {
    test::WorkingFolder folder;
    // With SIGPIPE ignored, writing to a pipe whose reader has stopped fails with an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    // A FIFO gives a file whose size cannot be known before reading.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"whole", binary(headerOf(3), records(3)), "<no failure>"},
        {"too few", binary(headerOf(5), records(3)),
         "'pipe': the header states 5 rays, but the file holds 3"},
        {"too many", binary(headerOf(2), records(3)),
         "'pipe': the file holds more than the 2 rays its header states"},
        {"cut", binary(headerOf(3), records(3)).substr(0, 208 + 2 * 28 + 5),
         "'pipe': ray 3 is cut short: 5 of its 28 bytes"},
    };
    for (const auto& c : cases) {
        // Opening a FIFO waits until both ends are open, so the writer runs on its own thread
        // while faultOf reads.
        std::thread writer([&] { test::writeFile("pipe", c.bytes); });
        // Unlike the file case, the messages have no bytes-a-ray part, and 'too many' is reported
        // as soon as a record beyond the stated count arrives.
        EXPECT_EQ(faultOf("pipe"), c.message) << c.name;
        writer.join();
    }
}

// Rows for Python in blocks (readRowBlocks): one block of a count the file's size backs,
// with a row more for the end; a count a pipe or a text states is believed only as far as
// the rays come, so that no block is sized from it; a chunk of any size. Each case reads
// its file in chunks of `most` and gives each chunk's blocks as capacity/rows.
TEST(RayReader, RowBlocksHoldNoMoreThanTheFileCan) {
    test::WorkingFolder folder;
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // With the largest chunk size, one call may take the whole file.
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    std::string counted = "3 4\n", uncounted;
    // A Zemax count of 3 followed by three rays whose fluxes are 1, 2 and 3.
    for (int r = 0; r < 3; ++r) counted += "1 2 3 0 0 1 " + std::to_string(r + 1) + "\n";
    // 70000 rays of 14 bytes each and no count, so block sizes can only come from what the file
    // has left. Piped, the blocks double from 65536 to 131072. With chunks of 70000, the second
    // block is cut to 70000 - 65536 = 4464.
    for (int r = 0; r < 70000; ++r) uncounted += "0 0 0 0 0 1 1\n";
    const struct {
        const char* name;
        std::string bytes;
        bool piped;
        std::uint64_t most;
        std::vector<std::string> chunks;
        std::string message;
    } cases[] = {
        {"binary, all", binary(headerOf(3), records(3)), false, kAll, {"4/3"}, ""},
        {"binary, a huge chunk", binary(headerOf(3), records(3)), false, 2635249153387078803u,
         {"4/3"}, ""},
        {"binary, chunks of 2", binary(headerOf(3), records(3)), false, 2, {"2/2", "2/1"}, ""},
        {"binary, chunks of 3", binary(headerOf(3), records(3)), false, 3, {"3/3"}, ""},
        {"binary, piped", binary(headerOf(3), records(3)), true, kAll, {"4/3"}, ""},
        {"binary, piped, a count beyond it", binary(headerOf(4294967295u), records(3)), true,
         kAll, {}, "'pipe': the header states 4294967295 rays, but the file holds 3"},
        {"binary, piped, a count beyond it, chunks of 2", binary(headerOf(4294967295u), records(3)),
         true, 2, {"2/2"}, "'pipe': the header states 4294967295 rays, but the file holds 3"},
        {"text, a count", counted, false, kAll, {"4/3"}, ""},
        {"text, a count beyond it", "1000000000000 4\n" + counted.substr(4), false, kAll, {},
         "'file': the header states 1000000000000 rays, but the file holds 3"},
        {"text, piped, a count beyond it", "18446744073709551615 4\n" + counted.substr(4), true,
         kAll, {}, "'pipe': the header states 18446744073709551615 rays, but the file holds 3"},
        // Without a count: blocks that double, never beyond what the rest of a file can
        // hold (14 bytes a ray).
        {"text, no count", uncounted, false, kAll, {"65536/65536 4466/4464"}, ""},
        {"text, no count, piped", uncounted, true, kAll, {"65536/65536 131072/4464"}, ""},
        {"text, no count, piped, chunks of 70000", uncounted, true, 70000,
         {"65536/65536 4464/4464"}, ""},
    };
    for (const auto& c : cases) {
        // Every case reads one of two names, so a FIFO case reuses the pipe made above.
        const char* path = c.piped ? "pipe" : "file";
        std::thread writer;
        if (c.piped)
            writer = std::thread([&] { test::writeFile("pipe", c.bytes); });
        else
            test::writeFile("file", c.bytes);
        std::vector<std::string> chunks;
        std::string message;
        try {
            RayReader reader(path);
            for (;;) {
                // Each call gives the rows of at most one chunk of `most`, possibly in several
                // blocks. An empty result marks the end.
                const std::vector<RowBlock> blocks = readRowBlocks(reader, c.most);
                std::string shown;
                for (const RowBlock& block : blocks) {
                    // Every case writes 7-field rays, so each block must have 7 values a row.
                    EXPECT_EQ(block.fields, 7u) << c.name;
                    shown += (shown.empty() ? "" : " ") + std::to_string(block.capacity) + "/" +
                             std::to_string(block.rows);
                }
                // The empty result that ends the loop is not recorded as a chunk.
                if (blocks.empty()) break;
                chunks.push_back(shown);
            }
        } catch (const Failure& failure) {
            message = failure.located();
        }
        // Joined even after a throw. With SIGPIPE ignored, the writer's write fails once the
        // reader has closed the pipe, so the thread ends before the next case reuses the pipe.
        if (writer.joinable()) writer.join();
        EXPECT_EQ(chunks, c.chunks) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

// A block whose size overflows, or is beyond the machine's memory, is refused before it is
// asked of the system.
TEST(RayReader, ARowBlockBeyondMemoryIsRefused) {
    const struct {
        std::uint64_t rows;
        std::size_t fields;
        const char* words;
    } cases[] = {
        {2635249153387078803u, 7, "2635249153387078803 rows of 7 values need more than 2^63 bytes"},
        {std::uint64_t{1} << 61, 8,
         "2305843009213693952 rows of 8 values need more than 2^63 bytes"},
        {std::numeric_limits<std::uint64_t>::max(), 7, "need more than 2^63 bytes"},
        {std::uint64_t{1} << 50, 7, "1125899906842624 rows of 7 values need 63050394783.2 MB"},
    };
    // Row sizes are checked before memory is asked for. In the last case, 2^50 rows of 7 values at
    // 8 bytes take 56 * 2^50 = 63050394783186944 bytes, which the message gives as 63050394783.2
    // MB of 10^6 bytes. In the others, the byte size passes 2^63.
    for (const auto& c : cases) {
        try {
            // newRowBlock must throw RowsBeyondMemory; returning at all counts as a failure.
            newRowBlock(c.rows, c.fields);
            ADD_FAILURE() << c.rows;
        } catch (const RowsBeyondMemory& failure) {
            const std::string words = failure.what();
            EXPECT_NE(words.find(c.words), std::string::npos) << words;
            EXPECT_NE(words.find("more than the memory of this machine"), std::string::npos);
        }
    }
    // A small block is allocated and starts empty, with the capacity and fields asked for.
    const RowBlock block = newRowBlock(3, 8);
    EXPECT_TRUE(block.values && block.capacity == 3 && block.fields == 8 && block.rows == 0);
}

}  // namespace
}  // namespace lumiva
