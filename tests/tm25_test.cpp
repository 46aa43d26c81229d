// TM-25 ray files against their layout table: files built here byte by byte, read back
// field by field; a file written by another program; what our writer makes, taken apart
// byte by byte; the round trips through every format; and the faults of a damaged file,
// each where it is.

#include "raysets/tm25.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "conversion/ray_conversion.h"
#include "raysets/ray_reader.h"
#include "raysets/ray_set_file.h"
#include "raysets/zemax_binary.h"
#include "spectra/cie1931.h"
#include "conversion_requests.h"
#include "test_files.h"

namespace lumiva {
namespace {

using test::slurp;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- TM-25 bytes built and taken apart by shifts, from the layout alone ---------------

void putU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void putI32(std::string& out, std::int32_t value) {
    putU32(out, static_cast<std::uint32_t>(value));
}
void putF32(std::string& out, float value) { putU32(out, std::bit_cast<std::uint32_t>(value)); }
void putU64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
// UTF-32LE, zero padded to `room` bytes.
void putUtf32(std::string& out, std::u32string_view text, std::size_t room) {
    const std::size_t start = out.size();
    for (const char32_t c : text) putU32(out, static_cast<std::uint32_t>(c));
    out.resize(start + room, '\0');
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) |
                static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return value;
}
std::int32_t i32At(const std::string& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(u32At(bytes, offset));
}
float f32At(const std::string& bytes, std::size_t offset) {
    return std::bit_cast<float>(u32At(bytes, offset));
}
std::uint64_t u64At(const std::string& bytes, std::size_t offset) {
    return u32At(bytes, offset) | std::uint64_t{u32At(bytes, offset + 4)} << 32;
}
void setU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::string four;
    putU32(four, value);
    bytes.replace(offset, 4, four);
}
void setI32(std::string& bytes, std::size_t offset, std::int32_t value) {
    setU32(bytes, offset, static_cast<std::uint32_t>(value));
}

// The columns each of the eight flags adds.
constexpr int kFlagColumns[8] = {3, 3, 1, 1, 1, 6, 2, 1};

using Table = std::vector<std::pair<float, float>>;

// A TM-25 file as the layout table lays it out, field by field.
struct Tm25File {
    std::int32_t creationMethod = 1;
    float luminousTotal = kNaN;
    float radiantTotal = kNaN;
    std::optional<std::uint64_t> rayCount{};  // none: the rays'
    std::string date = "2016-10-13 13:24:12";
    std::int32_t startPosition = 0;
    std::int32_t spectral = 0;
    float wavelength = 0;
    float minWavelength = 0;
    float maxWavelength = 0;
    std::array<std::int32_t, 8> flags = {1, 1, 1, 0, 0, 0, 0, 0};
    std::array<std::u32string, 9> texts{};
    std::vector<Table> tables{};
    std::vector<std::u32string> columnNames{};
    std::u32string text{};
    std::size_t textBytes = 0;  // 0: the text's, rounded up to a multiple of 32
    std::vector<std::vector<float>> rays{};

    std::string bytes() const {
        std::string b = "TM25";
        putI32(b, 2013);
        putI32(b, creationMethod);
        putF32(b, luminousTotal);
        putF32(b, radiantTotal);
        putU64(b, rayCount.value_or(rays.size()));
        std::string d = date;
        d.resize(28, '\0');
        b += d;
        putI32(b, startPosition);
        putI32(b, spectral);
        putF32(b, wavelength);
        putF32(b, minWavelength);
        putF32(b, maxWavelength);
        putI32(b, static_cast<std::int32_t>(tables.size()));
        putI32(b, static_cast<std::int32_t>(columnNames.size()));
        const std::size_t size = textSize();
        putI32(b, static_cast<std::int32_t>(size));
        b.resize(256, '\0');
        for (const std::int32_t flag : flags) putI32(b, flag);
        for (const std::u32string& t : texts) putUtf32(b, t, 4000);
        const std::size_t tablesStart = b.size();
        for (const Table& table : tables) {
            putI32(b, static_cast<std::int32_t>(table.size()));
            for (const auto& [nm, weight] : table) {
                putF32(b, nm);
                putF32(b, weight);
            }
        }
        b.resize(tablesStart + (b.size() - tablesStart + 31) / 32 * 32, '\0');
        for (const std::u32string& name : columnNames) putUtf32(b, name, 512);
        putUtf32(b, text, size);
        for (const std::vector<float>& ray : rays)
            for (const float value : ray) putF32(b, value);
        return b;
    }
    std::size_t textSize() const {
        return textBytes ? textBytes : (4 * text.size() + 31) / 32 * 32;
    }
    std::size_t recordBytes() const {
        std::size_t columns = columnNames.size();
        for (int i = 0; i < 8; ++i)
            columns += flags[static_cast<std::size_t>(i)] ? kFlagColumns[i] : 0;
        return 4 * columns;
    }
};

// The fixed part of a file taken apart, and the rays of a file whose header is that alone.
struct ParsedTm25 {
    std::string magic;
    std::int32_t version, creationMethod;
    float luminousTotal, radiantTotal;
    std::uint64_t rayCount;
    std::string date;  // up to the first zero
    std::int32_t startPosition, spectral;
    float wavelength, minWavelength, maxWavelength;
    std::int32_t tables, columns, textBytes;
    bool reservedZero;
    std::array<std::int32_t, 8> flags;
    std::array<std::u32string, 9> texts;
    std::vector<std::vector<float>> rays;
};

ParsedTm25 parseFixedPart(const std::string& bytes) {
    ParsedTm25 p;
    p.magic = bytes.substr(0, 4);
    p.version = i32At(bytes, 4);
    p.creationMethod = i32At(bytes, 8);
    p.luminousTotal = f32At(bytes, 12);
    p.radiantTotal = f32At(bytes, 16);
    p.rayCount = u64At(bytes, 20);
    p.date = bytes.substr(28, 28);
    p.date.resize(p.date.find('\0') == std::string::npos ? 28 : p.date.find('\0'));
    p.startPosition = i32At(bytes, 56);
    p.spectral = i32At(bytes, 60);
    p.wavelength = f32At(bytes, 64);
    p.minWavelength = f32At(bytes, 68);
    p.maxWavelength = f32At(bytes, 72);
    p.tables = i32At(bytes, 76);
    p.columns = i32At(bytes, 80);
    p.textBytes = i32At(bytes, 84);
    p.reservedZero = bytes.substr(88, 168) == std::string(168, '\0');
    int columns = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        p.flags[i] = i32At(bytes, 256 + 4 * i);
        columns += p.flags[i] == 1 ? kFlagColumns[i] : 0;
    }
    for (std::size_t t = 0; t < 9; ++t)
        for (std::size_t at = 288 + 4000 * t; at < 288 + 4000 * (t + 1) && u32At(bytes, at);
             at += 4)
            p.texts[t] += static_cast<char32_t>(u32At(bytes, at));
    if (columns > 0 && p.tables == 0 && p.columns == 0 && p.textBytes == 0)
        for (std::size_t at = 36288; at + 4 * columns <= bytes.size(); at += 4 * columns) {
            std::vector<float>& ray = p.rays.emplace_back();
            for (int k = 0; k < columns; ++k) ray.push_back(f32At(bytes, at + 4 * k));
        }
    return p;
}

// ---- reading -----------------------------------------------------------------------

std::vector<RayRecord> readAll(RayReader& reader, std::size_t block = 1000) {
    std::vector<RayRecord> rays, out(block);
    for (std::size_t n; (n = reader.read(out)) > 0;)
        rays.insert(rays.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    return rays;
}

std::vector<RayRecord> readAll(const std::string& path) {
    RayReader reader(path);
    return readAll(reader);
}

// The located message of what reading `path` whole throws, its rays handed out or, with
// `stored`, its records left as stored.
std::string faultOf(const std::string& path, bool stored = false) {
    try {
        RayReader reader(path);
        if (!stored) readAll(reader);
        while (stored && reader.readStored(1000) > 0) {
        }
    } catch (const Failure& failure) {
        return failure.located();
    }
    return "<no failure>";
}

// Ray i: its position and direction, then `columns`.
std::vector<float> ray(int i, std::vector<float> columns) {
    std::vector<float> values = {i + 0.5f, -0.25f * static_cast<float>(i), 1.0f, 0.6f, 0.0f, 0.8f};
    values.insert(values.end(), columns.begin(), columns.end());
    return values;
}

bool sameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

const Table kBlue = {{440, 0.25f}, {450, 1}, {460, 0.5f}};
const Table kAmber = {{590, 1}, {600, 0.75f}};

// Every spectral identifier and every optional column: each ray's fields as the reader
// hands them out (the flux the radiant column when there is one), the stored records, the
// sums of the flux columns.
TEST(Tm25Reader, ReadsEachSpectralFormAndColumn) {
    test::WorkingFolder folder;
    const struct {
        const char* name;
        Tm25File file;
        std::vector<double> flux;        // each ray's
        std::vector<double> wavelength;  // each ray's, micrometres
        bool perRay;
        bool luminous;
        FluxColumnSums sums;
    } cases[] = {
        {"spectral identifier 0, a radiant flux",
         {.rays = {ray(0, {2.5f}), ray(1, {0.75f})}},
         {2.5, 0.75},
         {0, 0},
         false,
         false,
         {3.25, 0}},
        {"spectral identifier 1: its one wavelength on every ray",
         {.spectral = 1, .wavelength = 555, .rays = {ray(0, {2}), ray(1, {1})}},
         {2, 1},
         {0.555, 0.555},
         true,
         false,
         {3, 0}},
        {"spectral identifier 2: a wavelength column in nanometres",
         {.spectral = 2,
          .minWavelength = 450,
          .maxWavelength = 650.5f,
          .flags = {1, 1, 1, 1, 0, 0, 0, 0},
          .rays = {ray(0, {2, 450}), ray(1, {1, 650.5f})}},
         {2, 1},
         {0.45, 0.6505},
         true,
         false,
         {3, 0}},
        {"spectral identifier 3: one table",
         {.spectral = 3, .tables = {kBlue}, .rays = {ray(0, {2}), ray(1, {1})}},
         {2, 1},
         {0, 0},
         false,
         false,
         {3, 0}},
        {"spectral identifier 4: tables and an index a ray",
         {.spectral = 4,
          .flags = {1, 1, 1, 0, 0, 0, 0, 1},
          .tables = {kBlue, kAmber},
          .rays = {ray(0, {2, 2}), ray(1, {1, 1}), ray(2, {4, 2})}},
         {2, 1, 4},
         {0, 0, 0},
         false,
         false,
         {7, 0}},
        {"a luminous flux alone",
         {.flags = {1, 1, 0, 0, 1, 0, 0, 0}, .rays = {ray(0, {683}), ray(1, {341.5f})}},
         {683, 341.5},
         {0, 0},
         false,
         true,
         {0, 1024.5}},
        {"radiant and luminous: the radiant one is the flux",
         {.flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = {ray(0, {1, 683}), ray(1, {0.5f, 200})}},
         {1, 0.5},
         {0, 0},
         false,
         false,
         {1.5, 883}},
        {"a wavelength column before the luminous flux",
         {.spectral = 2,
          .flags = {1, 1, 0, 1, 1, 0, 0, 0},
          .rays = {ray(0, {555, 683}), ray(1, {610, 300})}},
         {683, 300},
         {0.555, 0.61},
         true,
         true,
         {0, 983}},
        {"Stokes parameters after the flux",
         {.flags = {1, 1, 1, 0, 0, 1, 0, 0}, .rays = {ray(0, {4, 1, 0.5f, 0.25f, 0, 1, 0})}},
         {4},
         {0},
         false,
         false,
         {4, 0}},
        {"tristimulus X and Z after the luminous flux",
         {.flags = {1, 1, 0, 0, 1, 0, 1, 0},
          .rays = {ray(0, {100, 95, 108.75f}), ray(1, {50, 47.5f, 54})}},
         {100, 50},
         {0, 0},
         false,
         true,
         {0, 150}},
        {"additional columns after the rest",
         {.columnNames = {U"temperature", U"phase"},
          .rays = {ray(0, {3, 25, -1}), ray(1, {2, 85, 1})}},
         {3, 2},
         {0, 0},
         false,
         false,
         {5, 0}},
        {"every column, two tables and two additional columns",
         {.spectral = 4,
          .flags = {1, 1, 1, 1, 1, 1, 1, 1},
          .tables = {kBlue, kAmber},
          .columnNames = {U"temperature", U"phase"},
          .text = U"measured at 25 \u00b0C",
          .rays = {ray(0, {2, 450, 100, 1, 0, 0, 0, 1, 0, 95, 108, 1, 25, 0.5f}),
                   ray(1, {0.5f, 600, 250, 1, 0, 0, 0, 1, 0, 200, 10, 2, 85, -0.5f})}},
         {2, 0.5},
         {0.45, 0.6},
         true,
         false,
         {2.5, 350}},
        {"no rays", {.rays = {}}, {}, {}, false, false, {0, 0}},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.file.bytes();
        test::writeFile("rays.tm25", bytes);
        RayReader reader("rays.tm25");
        const RaySetInfo& info = reader.info();
        ASSERT_EQ(info.format, OutputFormat::Tm25) << c.name;
        ASSERT_TRUE(info.tm25) << c.name;
        EXPECT_EQ(info.statedCount, c.file.rays.size()) << c.name;
        EXPECT_EQ(info.recordBytes, c.file.recordBytes()) << c.name;
        EXPECT_EQ(info.wavelengthPerRay, c.perRay) << c.name;
        EXPECT_EQ(info.fluxLuminous, c.luminous) << c.name;
        EXPECT_EQ(info.tm25->spectralIdentifier, c.file.spectral) << c.name;
        EXPECT_EQ(info.tm25->tables, c.file.tables) << c.name;
        ASSERT_EQ(info.tm25->columnNames.size(), c.file.columnNames.size()) << c.name;
        const std::size_t headerBytes = bytes.size() - c.file.rays.size() * c.file.recordBytes();
        RayRecord one[1];
        for (std::size_t r = 0; r < c.file.rays.size(); ++r) {
            ASSERT_EQ(reader.read(one), 1u) << c.name << " ray " << r;
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(one[0].fields[i], c.file.rays[r][static_cast<std::size_t>(i)])
                    << c.name << " ray " << r;
            EXPECT_EQ(one[0].fields[6], c.flux[r]) << c.name << " ray " << r;
            EXPECT_DOUBLE_EQ(one[0].wavelength, c.wavelength[r]) << c.name << " ray " << r;
            EXPECT_EQ(std::string(reader.lastRecords(), info.recordBytes),
                      bytes.substr(headerBytes + r * info.recordBytes, info.recordBytes))
                << c.name << " ray " << r;
        }
        EXPECT_EQ(reader.read(one), 0u) << c.name;
        EXPECT_EQ(reader.fluxColumnSums().radiant, c.sums.radiant) << c.name;
        EXPECT_EQ(reader.fluxColumnSums().luminous, c.sums.luminous) << c.name;

        // The records as stored, without their rays, with the same sums.
        RayReader stored("rays.tm25");
        std::string records;
        for (std::size_t n; (n = stored.readStored(2)) > 0;)
            records.append(stored.lastRecords(), n * info.recordBytes);
        EXPECT_EQ(records, bytes.substr(headerBytes)) << c.name;
        EXPECT_EQ(stored.fluxColumnSums().radiant, c.sums.radiant) << c.name;
        EXPECT_EQ(stored.fluxColumnSums().luminous, c.sums.luminous) << c.name;
    }
}

// The header's fields as they were written: texts (a byte-order mark at the start of one,
// characters beyond ASCII and beyond 16 bits), tables, column names, the additional text
// in more room than it needs, a date that fills its 28 bytes.
TEST(Tm25Reader, ReadsTheHeaderFieldsAsWritten) {
    test::WorkingFolder folder;
    Tm25File file{
        .creationMethod = 1,
        .luminousTotal = 1000,
        .radiantTotal = 3.5f,
        .date = "2016-10-13T13:24:12.125+0200",
        .startPosition = 3,
        .spectral = 4,
        .minWavelength = 440,
        .maxWavelength = 600,
        .flags = {1, 1, 1, 0, 1, 0, 0, 1},
        .texts = {U"\uFEFFLED 1", U"Lumi\u00e8re GmbH", U"model", U"writer 2.0", U"goniometer",
                  U"camera \U0001F4F7", U"350 mA, 25 \u00b0C", U"", U"doi:10.0/x"},
        .tables = {kBlue, kAmber, {}},
        .columnNames = {U"\uFEFFtemperature", std::u32string(127, U'c')},
        .text = U"line 1\nline 2",
        .textBytes = 96,
        .rays = {ray(0, {1, 600, 1, 25, 0}), ray(1, {2, 300, 3, 85, 1})}};
    test::writeFile("header.tm25", file.bytes());
    RayReader reader("header.tm25");
    const Tm25Header& h = *reader.info().tm25;
    EXPECT_EQ(h.version, 2013);
    EXPECT_EQ(h.creationMethod, 1);
    EXPECT_EQ(h.luminousFlux, 1000.0f);
    EXPECT_EQ(h.radiantFlux, 3.5f);
    EXPECT_EQ(h.rayCount, 2u);
    EXPECT_EQ(h.date, "2016-10-13T13:24:12.125+0200");
    EXPECT_EQ(h.startPosition, 3);
    EXPECT_EQ(h.spectralIdentifier, 4);
    EXPECT_EQ(h.minWavelength, 440.0f);
    EXPECT_EQ(h.maxWavelength, 600.0f);
    const std::array<std::string, 9> texts = {"LED 1",
                                              "Lumi\xc3\xa8re GmbH",
                                              "model",
                                              "writer 2.0",
                                              "goniometer",
                                              "camera \xf0\x9f\x93\xb7",
                                              "350 mA, 25 \xc2\xb0"
                                              "C",
                                              "",
                                              "doi:10.0/x"};
    EXPECT_EQ(h.texts, texts);
    EXPECT_EQ(h.tables, (std::vector<Table>{kBlue, kAmber, {}}));
    EXPECT_EQ(h.columnNames, (std::vector<std::string>{"temperature", std::string(127, 'c')}));
    EXPECT_EQ(h.additionalText, "line 1\nline 2");
    const std::vector<RayRecord> rays = readAll(reader);
    ASSERT_EQ(rays.size(), 2u);
    EXPECT_EQ(rays[1].fields[6], 2);
}

// What other writers put in the header and a reader must take: totals that are not the
// rays' sums, or NaN, or 0; either form of the date; creation methods beyond 0 and 1.
TEST(Tm25Reader, TakesWhatOtherWritersPutInTheHeader) {
    test::WorkingFolder folder;
    const auto rays = std::vector<std::vector<float>>{ray(0, {2, 683}), ray(1, {1, 341.5f})};
    const struct {
        const char* name;
        Tm25File file;
    } cases[] = {
        {"totals that are not the sums",
         {.luminousTotal = 1, .radiantTotal = 99, .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"NaN totals", {.flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"totals of 0",
         {.luminousTotal = 0, .radiantTotal = 0, .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"a date with a space",
         {.date = "2016-10-13 13:24:12", .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"an ISO 8601 date with an offset",
         {.date = "2016-10-13T13:24:12+02:00", .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"no date", {.date = "", .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
        {"creation method 7, start position 7",
         {.creationMethod = 7,
          .startPosition = 7,
          .flags = {1, 1, 1, 0, 1, 0, 0, 0},
          .rays = rays}},
        {"creation method -1",
         {.creationMethod = -1, .flags = {1, 1, 1, 0, 1, 0, 0, 0}, .rays = rays}},
    };
    for (const auto& c : cases) {
        test::writeFile("other.tm25", c.file.bytes());
        RayReader reader("other.tm25");
        const Tm25Header& h = *reader.info().tm25;
        EXPECT_TRUE(sameFloat(h.luminousFlux, c.file.luminousTotal)) << c.name;
        EXPECT_TRUE(sameFloat(h.radiantFlux, c.file.radiantTotal)) << c.name;
        EXPECT_EQ(h.date, c.file.date) << c.name;
        EXPECT_EQ(h.creationMethod, c.file.creationMethod) << c.name;
        EXPECT_EQ(h.startPosition, c.file.startPosition) << c.name;
        EXPECT_EQ(readAll(reader).size(), 2u) << c.name;
        EXPECT_EQ(reader.fluxColumnSums().radiant, 3) << c.name;
        EXPECT_EQ(reader.fluxColumnSums().luminous, 1024.5) << c.name;
    }
}

// A file another program wrote (tests/data/Cyl10k.1.tm25ray, from the public-domain
// repository JuliusMuschaweck/TM25RaySetTools): 10,000 rays with a luminous flux column
// that sums to 10,000 lm while its header says 1.0.
TEST(Tm25Reader, ReadsAFileOfAnotherProgram) {
    const std::string path = LUMIVA_TEST_DATA "/Cyl10k.1.tm25ray";
    RayReader reader(path);
    const RaySetInfo& info = reader.info();
    ASSERT_EQ(info.format, OutputFormat::Tm25);
    EXPECT_EQ(info.statedCount, 10000u);
    EXPECT_EQ(info.recordBytes, 28u);
    EXPECT_TRUE(info.fluxLuminous);
    EXPECT_FALSE(info.wavelengthPerRay);
    const Tm25Header& h = *info.tm25;
    EXPECT_EQ(h.version, 2013);
    EXPECT_EQ(h.creationMethod, 0);
    EXPECT_EQ(h.luminousFlux, 1.0f);
    EXPECT_EQ(h.radiantFlux, 0.0f);
    EXPECT_EQ(h.date, "");
    EXPECT_EQ(h.startPosition, 0);
    EXPECT_EQ(h.spectralIdentifier, 0);
    EXPECT_EQ(h.flags, (std::array<bool, 8>{true, true, false, false, true, false, false, false}));
    EXPECT_TRUE(h.tables.empty());
    EXPECT_TRUE(h.columnNames.empty());
    EXPECT_EQ(h.additionalText, "");
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(h.texts[i].empty(), i != kTm25RayFileCreator) << kTm25TextNames[i];
    // The writing program's name and version, its trailing blank kept as stored.
    const std::string& creator = h.texts[kTm25RayFileCreator];
    EXPECT_EQ(creator.size(), 17u);
    EXPECT_EQ(creator.substr(10), " 8.7.0 ");
    const std::vector<RayRecord> rays = readAll(reader);
    ASSERT_EQ(rays.size(), 10000u);
    // Directions of unit length and positive fluxes: the columns are where they belong.
    for (std::size_t r = 0; r < rays.size(); ++r) {
        const double* f = rays[r].fields;
        ASSERT_NEAR(f[3] * f[3] + f[4] * f[4] + f[5] * f[5], 1, 1e-6) << r;
        ASSERT_GT(f[6], 0) << r;
    }
    EXPECT_NEAR(reader.fluxColumnSums().luminous, 10000, 1e-3);
    EXPECT_EQ(reader.fluxColumnSums().radiant, 0);
    EXPECT_EQ(reader.bytesTaken(), 316288u);
}

// ---- writing ---------------------------------------------------------------------------

// A ray set written as a run writes one: the wavelength range, header, records (the
// lumens as the rays hold them), finish() with the sums.
void writeTm25(const std::string& path, const RaySetFormat& format,
               const std::vector<RayRecord>& rays, std::shared_ptr<const Tm25Header> tm25) {
    RaySetFacts facts;
    facts.rayCount = static_cast<std::int64_t>(rays.size());
    facts.tm25 = std::move(tm25);
    facts.wavelengthRange[0] = HUGE_VAL;
    facts.wavelengthRange[1] = -HUGE_VAL;
    for (const RayRecord& r : rays) {
        facts.wavelengthRange[0] = std::min(facts.wavelengthRange[0], r.wavelength);
        facts.wavelengthRange[1] = std::max(facts.wavelengthRange[1], r.wavelength);
    }
    RaySetFile file(path);
    file.write(format.header(facts));
    std::vector<char> body(rays.size() * format.maxRecordBytes());
    file.write(body.data(), format.encode(rays, body.data()));
    for (const RayRecord& r : rays) {
        facts.fluxSum += static_cast<float>(r.fields[6]);
        if (format.takesLumens()) facts.luminousSum += static_cast<float>(r.lumens);
    }
    format.finish(file, facts);
    file.commit();
}

// Every form of the writer, its file taken apart by the layout: the flags and the columns
// in their order, each flux's total in its own field and NaN for a flux it has not, the
// wavelengths in nanometres with their range (or the one wavelength in the header), the
// texts, date and creation method of the template.
TEST(Tm25Writer, WritesTheLayout) {
    test::WorkingFolder folder;
    const std::vector<RayRecord> rays = {{{1, 2, 3, 0.6, 0, 0.8, 0.1}, 0.45, 7.5},
                                         {{-1, 0, 0.5, 0, 0, 1, 0.2}, 0.6505, 0.125},
                                         {{0, 0, 0, 0, 0.6, 0.8, 1.0 / 3}, 0.555, 1.0 / 7}};
    std::vector<RayRecord> green = rays;
    for (RayRecord& r : green) r.wavelength = 0.555;
    auto tm25 = std::make_shared<Tm25Header>();
    tm25->creationMethod = 1;
    tm25->date = "2024-02-29T12:00:00Z";
    tm25->texts[kTm25Name] =
        "LED \xc2\xb5"
        "1";
    tm25->texts[kTm25RayFileCreator] = "Lumiva LED 4.0";
    // Columns from 0; -1: none.
    const struct {
        const char* name;
        const RaySetFormat& format;
        const std::vector<RayRecord>& rays;
        std::int32_t spectral;
        std::array<std::int32_t, 8> flags;
        int radiantColumn, luminousColumn, wavelengthColumn;
        bool luminousIsFlux;  // the luminous column holds the flux, not the lumens
    } cases[] = {
        {"radiant", tm25Format(false, false), rays, 0, {1, 1, 1, 0, 0, 0, 0, 0}, 6, -1, -1, false},
        {"luminous", tm25Format(false, true), rays, 0, {1, 1, 0, 0, 1, 0, 0, 0}, -1, 6, -1, true},
        {"watts with wavelengths", tm25Format(true, false), rays, 2, {1, 1, 1, 1, 1, 0, 0, 0},
         6, 8, 7, false},
        {"lumens with wavelengths", tm25Format(true, true), rays, 2, {1, 1, 0, 1, 1, 0, 0, 0},
         -1, 7, 6, true},
        {"one wavelength", tm25SingleWavelengthFormat(), green, 1, {1, 1, 1, 0, 1, 0, 0, 0},
         6, 7, -1, false},
    };
    for (const auto& c : cases) {
        const std::string name = c.name;
        writeTm25("out.tm25", c.format, c.rays, tm25);
        const std::string bytes = slurp("out.tm25");
        const ParsedTm25 p = parseFixedPart(bytes);
        EXPECT_EQ(p.magic, "TM25") << name;
        EXPECT_EQ(p.version, 2013) << name;
        EXPECT_EQ(p.creationMethod, 1) << name;
        EXPECT_EQ(p.rayCount, 3u) << name;
        EXPECT_EQ(p.date, "2024-02-29T12:00:00Z") << name;
        EXPECT_EQ(p.spectral, c.spectral) << name;
        EXPECT_EQ(p.flags, c.flags) << name;
        EXPECT_EQ(p.tables, 0) << name;
        EXPECT_EQ(p.columns, 0) << name;
        EXPECT_EQ(p.textBytes, 0) << name;
        EXPECT_TRUE(p.reservedZero) << name;
        EXPECT_EQ(p.texts[kTm25Name], U"LED \u00b51") << name;
        EXPECT_EQ(p.texts[kTm25RayFileCreator], U"Lumiva LED 4.0") << name;
        EXPECT_EQ(p.texts[kTm25Manufacturer], U"") << name;
        const std::size_t columns = 6 + (c.radiantColumn >= 0) + (c.luminousColumn >= 0) +
                                    (c.wavelengthColumn >= 0);
        ASSERT_EQ(bytes.size(), 36288 + 3 * 4 * columns) << name;
        ASSERT_EQ(p.rays.size(), 3u) << name;
        double radiant = 0, luminous = 0;
        for (std::size_t r = 0; r < 3; ++r) {
            const RayRecord& in = c.rays[r];
            const std::vector<float>& out = p.rays[r];
            for (std::size_t k = 0; k < 6; ++k)
                EXPECT_EQ(out[k], static_cast<float>(in.fields[k])) << name << " ray " << r;
            if (c.radiantColumn >= 0) {
                EXPECT_EQ(out[static_cast<std::size_t>(c.radiantColumn)],
                          static_cast<float>(in.fields[6]))
                    << name << " ray " << r;
                radiant += out[static_cast<std::size_t>(c.radiantColumn)];
            }
            if (c.luminousColumn >= 0) {
                EXPECT_EQ(out[static_cast<std::size_t>(c.luminousColumn)],
                          static_cast<float>(c.luminousIsFlux ? in.fields[6] : in.lumens))
                    << name << " ray " << r;
                luminous += out[static_cast<std::size_t>(c.luminousColumn)];
            }
            if (c.wavelengthColumn >= 0) {
                EXPECT_EQ(out[static_cast<std::size_t>(c.wavelengthColumn)],
                          static_cast<float>(in.wavelength * 1000))
                    << name << " ray " << r;
            }
        }
        // The total of each flux column the file holds, the sum of its floats; NaN for the
        // other.
        if (c.radiantColumn >= 0)
            EXPECT_EQ(p.radiantTotal, static_cast<float>(radiant)) << name;
        else
            EXPECT_TRUE(std::isnan(p.radiantTotal)) << name;
        if (c.luminousColumn >= 0)
            EXPECT_EQ(p.luminousTotal, static_cast<float>(luminous)) << name;
        else
            EXPECT_TRUE(std::isnan(p.luminousTotal)) << name;
        if (c.spectral == 2) {
            EXPECT_EQ(p.minWavelength, 450.0f) << name;
            EXPECT_EQ(p.maxWavelength, 650.5f) << name;
        } else if (c.spectral == 1) {
            EXPECT_EQ(p.wavelength, 555.0f) << name;
            EXPECT_EQ(p.minWavelength, 555.0f) << name;
            EXPECT_EQ(p.maxWavelength, 555.0f) << name;
        } else {
            EXPECT_TRUE(std::isnan(p.minWavelength) && std::isnan(p.maxWavelength)) << name;
        }
        // And our reader agrees: the flux the radiant column where there is one, each
        // ray's wavelength (identifier 1's from the header), the columns' sums as stated.
        RayReader reader("out.tm25");
        const std::vector<RayRecord> read = readAll(reader);
        ASSERT_EQ(read.size(), 3u) << name;
        for (std::size_t r = 0; r < 3; ++r) {
            EXPECT_EQ(read[r].fields[6], static_cast<float>(c.rays[r].fields[6]))
                << name << " ray " << r;
            if (c.spectral > 0) {
                EXPECT_NEAR(read[r].wavelength, c.rays[r].wavelength, 1e-7) << name << " ray " << r;
            }
        }
        EXPECT_EQ(reader.fluxColumnSums().radiant, radiant) << name;
        EXPECT_EQ(reader.fluxColumnSums().luminous, luminous) << name;
    }
}

// The date is now in UTC, or SOURCE_DATE_EPOCH when that holds a number of seconds.
TEST(Tm25Writer, DatesBySourceDateEpoch) {
    const char* before = std::getenv("SOURCE_DATE_EPOCH");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    const std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    const struct {
        const char* epoch;  // null: unset
        const char* date;   // null: now
    } cases[] = {
        {"0", "1970-01-01T00:00:00Z"},
        {"951782400", "2000-02-29T00:00:00Z"},
        {"1700000000", "2023-11-14T22:13:20Z"},
        {nullptr, nullptr},
        {"", nullptr},
        {"12 days", nullptr},
        {"-1", nullptr},
    };
    for (const auto& c : cases) {
        if (c.epoch)
            ::setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        else
            ::unsetenv("SOURCE_DATE_EPOCH");
        const std::time_t start = std::time(nullptr);
        const std::string date = tm25DateNow();
        const std::time_t end = std::time(nullptr);
        EXPECT_TRUE(std::regex_match(date, form)) << date;
        if (c.date) {
            EXPECT_EQ(date, c.date);
        } else {
            char first[32], last[32];
            std::tm utc{};
            std::strftime(first, sizeof first, "%Y-%m-%dT%H:%M:%SZ", ::gmtime_r(&start, &utc));
            std::strftime(last, sizeof last, "%Y-%m-%dT%H:%M:%SZ", ::gmtime_r(&end, &utc));
            EXPECT_TRUE(date == first || date == last)
                << (c.epoch ? c.epoch : "unset") << ": " << date;
        }
    }
    if (saved)
        ::setenv("SOURCE_DATE_EPOCH", saved->c_str(), 1);
    else
        ::unsetenv("SOURCE_DATE_EPOCH");
}

// Into a pipe the header cannot be gone back to: the totals and the wavelength range stay
// unknown, and the file is whole without them.
TEST(Tm25Writer, IntoAPipeTheTotalsStayUnknown) {
    test::WorkingFolder folder;
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const std::vector<RayRecord> rays = {{{1, 2, 3, 0.6, 0, 0.8, 0.5}, 0.45},
                                         {{0, 0, 0, 0, 0, 1, 0.25}, 0.6}};
    std::string bytes;
    std::thread reader([&] { bytes = slurp("pipe"); });
    writeTm25("pipe", tm25Format(true), rays, nullptr);
    reader.join();
    const ParsedTm25 p = parseFixedPart(bytes);
    EXPECT_TRUE(std::isnan(p.radiantTotal));
    EXPECT_TRUE(std::isnan(p.luminousTotal));
    EXPECT_TRUE(std::isnan(p.minWavelength) && std::isnan(p.maxWavelength));
    ASSERT_EQ(p.rays.size(), 2u);
    EXPECT_EQ(p.rays[1][6], 0.25f);
    EXPECT_EQ(p.rays[1][7], 600.0f);
}

// ---- converting ----------------------------------------------------------------------

using test::failureOf;
using test::request;

// Rays whose values are all float32, so that a binary format keeps them exactly.
std::vector<std::vector<float>> someRays(int count, std::vector<float> (*columns)(int)) {
    std::vector<std::vector<float>> rays;
    for (int i = 0; i < count; ++i) {
        const float angle = static_cast<float>(i % 90) * 3.14159265f / 180;
        std::vector<float> r = {i + 0.5f, std::sin(static_cast<float>(i)) * 1e-3f,
                                0.25f,    std::sin(angle),
                                0,        std::cos(angle)};
        const std::vector<float> rest = columns(i);
        r.insert(r.end(), rest.begin(), rest.end());
        rays.push_back(r);
    }
    return rays;
}

// TM-25 to each other format and back: the rays within what the format keeps of a float
// (exactly through Zemax binary, to its 7 significant digits through text), the flux as
// radiant or luminous as it was, wavelengths through the binary format's spectral form.
TEST(Tm25Convert, RoundTripsThroughEveryFormat) {
    test::WorkingFolder folder;
    const auto radiant =
        someRays(300, [](int i) { return std::vector<float>{1.0f / static_cast<float>(i + 3)}; });
    // Watts, nanometres and lumens: 683.002 lm/W times V(λ).
    const auto withWavelength = someRays(300, [](int i) {
        const float watts = 0.125f * static_cast<float>(i % 8 + 1);
        const float nm = 400.0f + static_cast<float>(i);
        return std::vector<float>{watts, nm,
                                  static_cast<float>(watts * 683.002 * luminousEfficiency(nm))};
    });
    const struct {
        const char* name;
        Tm25File file;
        OutputFormat through;
        bool luminous;
        double tolerance;  // relative
    } cases[] = {
        {"radiant through Zemax text", {.rays = radiant}, OutputFormat::Zemax, false, 6e-7},
        {"radiant through TracePro text", {.rays = radiant}, OutputFormat::TracePro, false, 6e-7},
        {"radiant through Zemax binary", {.rays = radiant}, OutputFormat::ZemaxBinary, false, 0},
        {"luminous through Zemax binary",
         {.flags = {1, 1, 0, 0, 1, 0, 0, 0}, .rays = radiant},
         OutputFormat::ZemaxBinary,
         true,
         0},
        {"wavelengths through Zemax binary",
         {.spectral = 2, .flags = {1, 1, 1, 1, 1, 0, 0, 0}, .rays = withWavelength},
         OutputFormat::ZemaxBinary,
         false,
         0},
    };
    for (const auto& c : cases) {
        test::writeFile("in.tm25", c.file.bytes());
        convertRaySet(request("in.tm25", "mid", c.through));
        const ConversionSummary back =
            convertRaySet(request("mid", "out.tm25", OutputFormat::Tm25));
        EXPECT_TRUE(back.warnings.empty()) << c.name;
        EXPECT_EQ(back.raysWritten, c.file.rays.size()) << c.name;
        const ParsedTm25 p = parseFixedPart(slurp("out.tm25"));
        const bool wavelength = c.file.spectral == 2;
        EXPECT_EQ(p.flags, c.file.flags) << c.name;
        EXPECT_EQ(p.spectral, c.file.spectral) << c.name;
        ASSERT_EQ(p.rays.size(), c.file.rays.size()) << c.name;
        double sum = 0, lumens = 0;
        for (std::size_t r = 0; r < p.rays.size(); ++r) {
            ASSERT_EQ(p.rays[r].size(), c.file.rays[r].size()) << c.name;
            for (std::size_t k = 0; k < p.rays[r].size(); ++k) {
                const float in = c.file.rays[r][k], out = p.rays[r][k];
                // The wavelength through micrometres in float32 and back; the lumens
                // from that wavelength, where V(λ) changes by up to 12 % a nanometre.
                if (wavelength && k >= 7)
                    EXPECT_NEAR(out, in, in * (k == 7 ? 2.4e-7 : 3e-5))
                        << c.name << " ray " << r << " column " << k;
                else
                    EXPECT_NEAR(out, in, std::fabs(in) * c.tolerance)
                        << c.name << " ray " << r << " column " << k;
            }
            sum += p.rays[r][6];
            if (wavelength) lumens += p.rays[r][8];
        }
        EXPECT_EQ(c.luminous ? p.luminousTotal : p.radiantTotal, static_cast<float>(sum)) << c.name;
        if (wavelength)
            EXPECT_EQ(p.luminousTotal, static_cast<float>(lumens)) << c.name;
        else
            EXPECT_TRUE(std::isnan(c.luminous ? p.radiantTotal : p.luminousTotal)) << c.name;
        if (wavelength) {
            EXPECT_NEAR(p.minWavelength, 400, 400 * 2.4e-7) << c.name;
            EXPECT_NEAR(p.maxWavelength, 699, 699 * 2.4e-7) << c.name;
        }
    }
}

// One wavelength (identifier 1) with both fluxes through Zemax binary's spectral form and
// back: the binary records get the header's wavelength, not the luminous column in its
// place (the records are as long, but not the same layout); back in TM-25 the wavelength is
// a column of its own and the lumens are worked out again, 683.002 lm/W at 555 nm.
TEST(Tm25Convert, OneWavelengthThroughZemaxBinary) {
    test::WorkingFolder folder;
    Tm25File file{.spectral = 1,
                  .wavelength = 555,
                  .minWavelength = 555,
                  .maxWavelength = 555,
                  .flags = {1, 1, 1, 0, 1, 0, 0, 0},
                  .rays = someRays(200, [](int i) {
                      const float watts = 0.25f * static_cast<float>(i % 5 + 1);
                      return std::vector<float>{watts, watts * 683.002f};
                  })};
    double radiant = 0, luminous = 0;
    for (const std::vector<float>& r : file.rays) {
        radiant += r[6];
        luminous += r[7];
    }
    file.radiantTotal = static_cast<float>(radiant);
    file.luminousTotal = static_cast<float>(luminous);
    test::writeFile("in.tm25", file.bytes());

    const ConversionSummary there = convertRaySet(request("in.tm25", "mid.dat", OutputFormat::ZemaxBinary));
    ASSERT_EQ(there.warnings.size(), 1u);
    EXPECT_NE(there.warnings[0].find("the luminous flux (the radiant one is kept)"),
              std::string::npos)
        << there.warnings[0];
    RayReader binary("mid.dat");
    const std::vector<RayRecord> mid = readAll(binary);
    EXPECT_EQ(binary.info().binary.rayFormatType, kWithWavelength);
    ASSERT_EQ(mid.size(), 200u);
    for (std::size_t r = 0; r < mid.size(); ++r) {
        ASSERT_EQ(static_cast<float>(mid[r].wavelength), 0.555f) << r;
        ASSERT_EQ(mid[r].fields[6], file.rays[r][6]) << r;
    }

    const ConversionSummary back = convertRaySet(request("mid.dat", "out.tm25", OutputFormat::Tm25));
    EXPECT_TRUE(back.warnings.empty());
    const ParsedTm25 p = parseFixedPart(slurp("out.tm25"));
    EXPECT_EQ(p.spectral, 2);
    EXPECT_EQ(p.flags, (std::array<std::int32_t, 8>{1, 1, 1, 1, 1, 0, 0, 0}));
    ASSERT_EQ(p.rays.size(), 200u);
    double radiantBack = 0, luminousBack = 0;
    for (std::size_t r = 0; r < p.rays.size(); ++r) {
        for (std::size_t k = 0; k < 7; ++k) ASSERT_EQ(p.rays[r][k], file.rays[r][k]) << r;
        EXPECT_NEAR(p.rays[r][7], 555, 555 * 2.4e-7) << r;
        EXPECT_NEAR(p.rays[r][8], file.rays[r][7], file.rays[r][7] * 1e-6) << r;
        radiantBack += p.rays[r][6];
        luminousBack += p.rays[r][8];
    }
    EXPECT_EQ(p.radiantTotal, static_cast<float>(radiantBack));
    EXPECT_EQ(p.luminousTotal, static_cast<float>(luminousBack));
    EXPECT_NEAR(p.luminousTotal, file.luminousTotal, file.luminousTotal * 1e-6);
    EXPECT_NEAR(p.minWavelength, 555, 555 * 2.4e-7);
    EXPECT_NEAR(p.maxWavelength, 555, 555 * 2.4e-7);

    // Into TM-25 again, the one-wavelength file stays as it is.
    convertRaySet(request("in.tm25", "same.tm25", OutputFormat::Tm25));
    EXPECT_EQ(slurp("same.tm25"), file.bytes());
}

// A Zemax binary file of another program may hold lumens with its wavelengths: into TM-25
// the wavelength column comes before the luminous one.
TEST(Tm25Convert, LumensWithWavelengthsFromZemaxBinary) {
    test::WorkingFolder folder;
    BinaryHeader header;
    header.rayCount = 2;
    header.rayFormatType = kWithWavelength;
    header.source.fluxType = kLumens;
    const float records[16] = {1, 2, 0, 0, 0, 1, 683, 0.555f, -1, -2, 0, 0.6f, 0, 0.8f, 300, 0.61f};
    std::string bytes = encodeBinaryHeader(header);
    bytes.append(reinterpret_cast<const char*>(records), sizeof records);
    test::writeFile("in.dat", bytes);
    convertRaySet(request("in.dat", "out.tm25", OutputFormat::Tm25));
    const ParsedTm25 p = parseFixedPart(slurp("out.tm25"));
    EXPECT_EQ(p.flags, (std::array<std::int32_t, 8>{1, 1, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(p.spectral, 2);
    ASSERT_EQ(p.rays.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_NEAR(p.rays[r][6], records[8 * r + 7] * 1000, 1e-3) << r;
        EXPECT_EQ(p.rays[r][7], records[8 * r + 6]) << r;
    }
    EXPECT_EQ(p.luminousTotal, 983.0f);
    const std::vector<RayRecord> read = readAll("out.tm25");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].fields[6], 300);
    EXPECT_NEAR(read[1].wavelength, 0.61, 1e-7);
}

// TM-25 into TM-25 keeps the header as written, but for the count, and each record of the
// rays kept as stored, its flux-like columns (radiant, luminous, tristimulus X and Z) times
// N / M; the texts of the request replace only those it gives.
TEST(Tm25Convert, IntoTm25KeepsEveryColumnTableAndText) {
    test::WorkingFolder folder;
    // Binary fractions: times 4 they stay exact.
    const Tm25File file{
        .creationMethod = 1,
        .luminousTotal = 1234,
        .radiantTotal = 5.5f,
        .date = "2016-10-13 13:24:12",
        .startPosition = 2,
        .spectral = 4,
        .minWavelength = 440,
        .maxWavelength = 600,
        .flags = {1, 1, 1, 1, 1, 1, 1, 1},
        .texts = {U"LED \u00b51", U"maker", U"", U"writer", U"", U"", U"350 mA", U"notes", U""},
        .tables = {kBlue, kAmber},
        .columnNames = {U"temperature", U"phase"},
        .text = U"measured at 25 \u00b0C",
        .rays = someRays(40, [](int i) {
            const float f = static_cast<float>(i);
            return std::vector<float>{0.125f * (f + 1),
                                      440 + f,
                                      3 * f,
                                      1,
                                      0.5f,
                                      -0.5f,
                                      0.25f,
                                      0,
                                      1,
                                      f / 8,
                                      f / 16,
                                      static_cast<float>(i % 2 + 1),
                                      20 + f,
                                      -f};
        })};
    const std::string in = file.bytes();
    test::writeFile("in.tm25", in);
    const std::size_t headerBytes = in.size() - 40 * file.recordBytes();

    convertRaySet(request("in.tm25", "same.tm25"));
    EXPECT_EQ(slurp("same.tm25"), in);

    ConversionRequest keep = request("in.tm25", "kept.tm25");
    keep.keep = 10;
    keep.seed = 7;
    const ConversionSummary summary = convertRaySet(keep);
    EXPECT_TRUE(summary.warnings.empty());
    const std::string out = slurp("kept.tm25");
    ASSERT_EQ(out.size(), headerBytes + 10 * file.recordBytes());
    std::string expectedHeader = in.substr(0, headerBytes);
    expectedHeader.replace(20, 8, std::string("\x0a\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(out.substr(0, headerBytes), expectedHeader);
    // Columns of the flux-like values: radiant 6, luminous 8, X 15, Z 16.
    const std::vector<std::size_t> scaled = {6, 8, 15, 16};
    std::size_t next = 0;  // the kept rays are in the input's order
    for (std::size_t r = 0; r < 10; ++r) {
        const std::size_t at = headerBytes + r * file.recordBytes();
        const float x = f32At(out, at);
        while (next < 40 && file.rays[next][0] != x) ++next;
        ASSERT_LT(next, 40u) << "ray " << r << " is no ray of the input";
        for (std::size_t k = 0; k < file.rays[next].size(); ++k) {
            const bool isScaled = std::find(scaled.begin(), scaled.end(), k) != scaled.end();
            EXPECT_EQ(f32At(out, at + 4 * k), file.rays[next][k] * (isScaled ? 4 : 1))
                << "ray " << r << " column " << k;
        }
        ++next;
    }
    EXPECT_EQ(readAll("kept.tm25").size(), 10u);

    // A text given replaces the input's; the others stay.
    ConversionRequest renamed = request("in.tm25", "renamed.tm25");
    auto texts = std::make_shared<Tm25Header>();
    texts->texts[kTm25Name] = "other LED";
    texts->texts[kTm25Manufacturer] = "not given";
    renamed.tm25 = texts;
    renamed.tm25Given[kTm25Name] = true;
    convertRaySet(renamed);
    const ParsedTm25 p = parseFixedPart(slurp("renamed.tm25"));
    EXPECT_EQ(p.texts[kTm25Name], U"other LED");
    EXPECT_EQ(p.texts[kTm25Manufacturer], U"maker");
    EXPECT_EQ(p.texts[kTm25OperatingCondition], U"350 mA");

    // Shuffled in memory and through bucket files: every record whole, in another order,
    // the header as it was.
    const std::size_t recordBytes = file.recordBytes();
    const auto recordsOf = [&](const std::string& bytes) {
        std::multiset<std::string> records;
        for (std::size_t at = headerBytes; at < bytes.size(); at += recordBytes)
            records.insert(bytes.substr(at, recordBytes));
        return records;
    };
    for (const std::size_t memory : {std::size_t{1} << 20, 3 * recordBytes}) {
        ConversionRequest shuffle = request("in.tm25", "shuffled.tm25");
        shuffle.shuffle = true;
        shuffle.seed = 9;
        shuffle.shuffleMemory = memory;
        convertRaySet(shuffle);
        const std::string shuffled = slurp("shuffled.tm25");
        ASSERT_EQ(shuffled.size(), in.size()) << memory;
        EXPECT_EQ(shuffled.substr(0, headerBytes), in.substr(0, headerBytes)) << memory;
        EXPECT_EQ(recordsOf(shuffled), recordsOf(in)) << memory;
        EXPECT_NE(shuffled, in) << memory;
    }
}

// TM-25 into TM-25 writes each text block as the input stores it, whatever a reader makes
// of it: bytes after a zero, code points that are no characters, a byte-order mark, a field
// of 1000 characters with no closing zero, an additional text longer than its characters.
// A text the request gives is written as given, the other blocks as stored.
TEST(Tm25Convert, IntoTm25CopiesTheTextBlocksAsStored) {
    test::WorkingFolder folder;
    const auto flux = [](int) { return std::vector<float>{1}; };
    const std::u32string afterZero(U"LED\0old name", 12);
    const struct {
        const char* name;
        Tm25File file;
    } cases[] = {
        {"a field with bytes after its zero", {.texts = {afterZero}, .rays = someRays(3, flux)}},
        {"code points that are no characters",
         {.texts = {U"", U"", U"", std::u32string{U'a', 0xd800, 0x110000, 0xffffffff}},
          .rays = someRays(3, flux)}},
        {"a byte-order mark", {.texts = {U"\ufeffLED"}, .rays = someRays(3, flux)}},
        {"a field of 1000 characters",
         {.texts = {U"", U"", U"", U"", U"", U"", U"", std::u32string(1000, U'x')},
          .rays = someRays(3, flux)}},
        {"an additional text longer than its characters",
         {.text = U"25 \u00b0C", .textBytes = 64, .rays = someRays(3, flux)}},
        {"an additional text with bytes after its zero",
         {.text = std::u32string(U"25 C\0draft", 10), .rays = someRays(3, flux)}},
        {"a column name with bytes after its zero",
         {.flags = {1, 1, 1, 0, 0, 0, 0, 0},
          .columnNames = {std::u32string(U"phase\0old", 9)},
          .rays = someRays(3, [](int i) { return std::vector<float>{1, static_cast<float>(i)}; })}},
        {"a date with bytes after its zero",
         {.date = std::string("2016-10-13\0draft", 16), .rays = someRays(3, flux)}},
    };
    for (const auto& c : cases) {
        const std::string in = c.file.bytes();
        test::writeFile("in.tm25", in);
        convertRaySet(request("in.tm25", "same.tm25"));
        EXPECT_EQ(slurp("same.tm25"), in) << c.name;
    }
    // Another program's file, byte for byte.
    convertRaySet(request(LUMIVA_TEST_DATA "/Cyl10k.1.tm25ray", "other.tm25"));
    EXPECT_EQ(slurp("other.tm25"), slurp(LUMIVA_TEST_DATA "/Cyl10k.1.tm25ray"));

    // A name given replaces the stored one, laid out anew; the other blocks stay as stored.
    const Tm25File file{.texts = {afterZero, afterZero}, .rays = someRays(3, flux)};
    test::writeFile("in.tm25", file.bytes());
    ConversionRequest renamed = request("in.tm25", "renamed.tm25");
    auto texts = std::make_shared<Tm25Header>();
    texts->texts[kTm25Name] = "LED";
    renamed.tm25 = texts;
    renamed.tm25Given[kTm25Name] = true;
    convertRaySet(renamed);
    std::string expected = file.bytes();
    std::string name;
    putUtf32(name, U"LED", 4000);
    expected.replace(288, 4000, name);
    EXPECT_EQ(slurp("renamed.tm25"), expected);
}

// The name field becomes a Zemax binary set's description: at most 99 bytes, which a NUL
// ends, cut between characters.
TEST(Tm25Convert, TheNameBecomesTheBinaryDescription) {
    test::WorkingFolder folder;
    std::string e49;  // 49 of the 60 two-byte characters
    for (int i = 0; i < 49; ++i) e49 += "\xc3\xa9";
    const struct {
        std::u32string name;
        std::string description;
    } cases[] = {
        {U"LED 1", "LED 1"},
        {std::u32string(60, U'\u00e9'), e49},
        {std::u32string(150, U'a'), std::string(96, 'a') + "..."},
        {U"", "Lumiva LED ray set from in.tm25"},
    };
    for (const auto& c : cases) {
        Tm25File file{.rays = {ray(0, {1})}};
        file.texts[kTm25Name] = c.name;
        test::writeFile("in.tm25", file.bytes());
        convertRaySet(request("in.tm25", "out.dat", OutputFormat::ZemaxBinary));
        EXPECT_EQ(RayReader("out.dat").info().binary.source.description, c.description)
            << c.description;
    }
}

// What a format cannot hold: refused when it is the spectrum, unless dropped on request
// (with a warning); other columns dropped with a warning naming them.
TEST(Tm25Convert, RefusesOrWarnsOfWhatTheOutputCannotHold) {
    test::WorkingFolder folder;
    const auto rays2 = [](std::vector<float> columns) {
        return std::vector<std::vector<float>>{ray(0, columns), ray(1, columns)};
    };
    const std::string cannot = "'in.tm25' has a wavelength on every ray, which ";
    const struct {
        const char* name;
        Tm25File file;
        OutputFormat format;
        bool dropWavelength;
        std::string failure;  // empty: converted
        std::vector<std::string> warnings;
    } cases[] = {
        {"wavelengths into Zemax text",
         {.spectral = 2, .flags = {1, 1, 1, 1, 0, 0, 0, 0}, .rays = rays2({1, 555})},
         OutputFormat::Zemax,
         false,
         cannot + "Zemax text cannot hold: --drop-wavelength converts it without",
         {}},
        {"wavelengths dropped from Zemax text",
         {.spectral = 2, .flags = {1, 1, 1, 1, 0, 0, 0, 0}, .rays = rays2({1, 555})},
         OutputFormat::Zemax,
         true,
         "",
         {"Zemax text cannot hold the wavelengths of 'in.tm25': dropped"}},
        {"one wavelength into TracePro text",
         {.spectral = 1, .wavelength = 555, .rays = rays2({1})},
         OutputFormat::TracePro,
         false,
         cannot + "TracePro text cannot hold: --drop-wavelength converts it without",
         {}},
        {"one wavelength into Zemax binary",
         {.spectral = 1, .wavelength = 555, .rays = rays2({1})},
         OutputFormat::ZemaxBinary,
         false,
         "",
         {}},
        // Records copied as stored are checked as rays are.
        {"a NaN flux copied into Zemax binary",
         {.rays = {ray(0, {1}), ray(1, {kNaN})}},
         OutputFormat::ZemaxBinary,
         false,
         "'in.tm25': ray 2: the flux is not a finite number (nan); no ray set was written to 'out'",
         {}},
        {"an infinite flux copied into TM-25",
         {.rays = {ray(0, {1}), ray(1, {-HUGE_VALF})}},
         OutputFormat::Tm25,
         false,
         "'in.tm25': ray 2: the flux is not a finite number (-inf); no ray set was written to 'out'",
         {}},
        {"a table into Zemax binary",
         {.spectral = 3, .tables = {kBlue}, .rays = rays2({1})},
         OutputFormat::ZemaxBinary,
         false,
         "'in.tm25' describes its spectrum by tables, not by a wavelength on each ray, which Zemax "
         "binary cannot hold: --drop-wavelength converts it without",
         {}},
        {"a table dropped from Zemax binary",
         {.spectral = 3, .tables = {kBlue}, .rays = rays2({1})},
         OutputFormat::ZemaxBinary,
         true,
         "",
         {"Zemax binary cannot hold 1 spectrum table of 'in.tm25': dropped"}},
        {"tables and an index dropped from TracePro text",
         {.spectral = 4,
          .flags = {1, 1, 1, 0, 0, 0, 0, 1},
          .tables = {kBlue, kAmber},
          .rays = rays2({1, 2})},
         OutputFormat::TracePro,
         true,
         "",
         {"TracePro text cannot hold 2 spectrum tables and each ray's index of 'in.tm25': "
          "dropped"}},
        {"lumens with wavelengths into Zemax binary",
         {.spectral = 2, .flags = {1, 1, 0, 1, 1, 0, 0, 0}, .rays = rays2({555, 683})},
         OutputFormat::ZemaxBinary,
         false,
         "'in.tm25' has luminous fluxes (lm) with its wavelengths, but Zemax binary with "
         "wavelengths "
         "holds radiant fluxes (W): --drop-wavelength converts it as lumens without the "
         "wavelengths",
         {}},
        {"lumens without their wavelengths into Zemax binary",
         {.spectral = 2, .flags = {1, 1, 0, 1, 1, 0, 0, 0}, .rays = rays2({555, 683})},
         OutputFormat::ZemaxBinary,
         true,
         "",
         {"Zemax binary cannot hold the wavelengths of 'in.tm25': dropped"}},
        {"Stokes parameters and additional columns into Zemax binary",
         {.flags = {1, 1, 1, 0, 0, 1, 0, 0},
          .columnNames = {U"temperature", U"phase"},
          .rays = rays2({1, 1, 0, 0, 0, 1, 0, 25, 0})},
         OutputFormat::ZemaxBinary,
         false,
         "",
         {"Zemax binary cannot hold the Stokes parameters, the additional column 'temperature' and "
          "the "
          "additional column 'phase' of 'in.tm25': dropped"}},
        {"a second flux and tristimulus values into Zemax text",
         {.flags = {1, 1, 1, 0, 1, 0, 1, 0}, .rays = rays2({1, 683, 600, 700})},
         OutputFormat::Zemax,
         false,
         "",
         {"Zemax text cannot hold the luminous flux (the radiant one is kept) and the tristimulus "
          "X and Z of "
          "'in.tm25': dropped"}},
    };
    for (const auto& c : cases) {
        test::writeFile("in.tm25", c.file.bytes());
        std::filesystem::remove("out");
        ConversionRequest r = request("in.tm25", "out", c.format);
        r.dropWavelength = c.dropWavelength;
        if (!c.failure.empty()) {
            EXPECT_EQ(failureOf(r), c.failure) << c.name;
            EXPECT_FALSE(std::filesystem::exists("out")) << c.name;
            continue;
        }
        const ConversionSummary summary = convertRaySet(r);
        EXPECT_EQ(summary.warnings, c.warnings) << c.name;
        RayReader reader("out");
        const std::vector<RayRecord> read = readAll(reader);
        ASSERT_EQ(read.size(), 2u) << c.name;
        // The radiant flux when there is one, else the luminous one, as it was.
        const bool radiant = c.file.flags[2] == 1;
        EXPECT_EQ(read[1].fields[6], c.file.rays[1][radiant ? 6 : 7]) << c.name;
        EXPECT_EQ(reader.info().wavelengthPerRay, !c.dropWavelength && c.file.spectral == 1)
            << c.name;
        if (reader.info().wavelengthPerRay) {
            EXPECT_FLOAT_EQ(static_cast<float>(read[1].wavelength), 0.555f) << c.name;
        }
        if (c.format == OutputFormat::ZemaxBinary) {
            EXPECT_EQ(reader.info().binary.source.fluxType, radiant ? kWatts : kLumens) << c.name;
        }
    }
}

// ---- damaged files -------------------------------------------------------------------

// Each fault with the byte of the header field that is wrong, or the ray.
TEST(Tm25Reader, TheFirstFaultOfADamagedFileIsReportedWhereItIs) {
    test::WorkingFolder folder;
    const Tm25File two{.rays = {ray(0, {1}), ray(1, {2})}};
    const std::string good = two.bytes();  // 36288 + 2 × 28 = 36344 bytes
    const auto patched = [](std::string bytes, std::size_t offset, std::int32_t value) {
        setI32(bytes, offset, value);
        return bytes;
    };
    const auto withFile = [](Tm25File file, auto change) {
        change(file);
        return file.bytes();
    };
    std::string tm26 = good;
    tm26[3] = '6';
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        // 'T' 'M' '2' '6' as a little-endian int32: 0x36324d54.
        {"a wrong magic", tm26,
         "'damaged.tm25': not a ray set: a binary file whose identifier is 909266260, not 1010 or "
         "'TM25'"},
        {"a header cut short", good.substr(0, 36000),
         "'damaged.tm25': the TM-25 header is cut short: 36000 of its 36288 bytes"},
        {"a ray more than stated", withFile(two, [](Tm25File& f) { f.rayCount = 1; }),
         "'damaged.tm25': the header implies a file of 36316 bytes (1 ray of 28 bytes after a "
         "36288-byte header), "
         "but it has 36344 bytes (2 rays)"},
        {"a ray fewer than stated", withFile(two, [](Tm25File& f) { f.rayCount = 3; }),
         "'damaged.tm25': the header implies a file of 36372 bytes (3 rays of 28 bytes after a "
         "36288-byte header), "
         "but it has 36344 bytes (2 rays)"},
        {"bytes after the last ray", good + "extra",
         "'damaged.tm25': the header implies a file of 36344 bytes (2 rays of 28 bytes after a "
         "36288-byte header), "
         "but it has 36349 bytes"},
        {"a count of more bytes than 64 bits count",
         withFile(two, [](Tm25File& f) { f.rayCount = 1ull << 62; }),
         "'damaged.tm25': the header implies a file of more than 2^64 bytes (4611686018427387904 "
         "rays of 28 bytes "
         "after a 36288-byte header), but it has 36344 bytes (2 rays)"},
        {"a flag of 2", patched(good, 272, 2),
         "'damaged.tm25': byte 272: the flag of the luminous flux is 2, not 0 or 1"},
        {"a flag of -1", patched(good, 284, -1),
         "'damaged.tm25': byte 284: the flag of the spectrum-table index is -1, not 0 or 1"},
        {"spectral identifier 5", patched(good, 60, 5),
         "'damaged.tm25': byte 60: the spectral identifier is 5, not 0 (none), 1 (one wavelength), 2 "
         "(a "
         "wavelength per ray), 3 (one spectrum table) or 4 (a table index per ray)"},
        {"spectral identifier -1", patched(good, 60, -1),
         "'damaged.tm25': byte 60: the spectral identifier is -1, not 0 (none), 1 (one wavelength), "
         "2 (a "
         "wavelength per ray), 3 (one spectrum table) or 4 (a table index per ray)"},
        {"spectral identifier 1 without its wavelength", patched(good, 60, 1),
         "'damaged.tm25': byte 64: spectral identifier 1 needs the single wavelength, which is 0"},
        {"spectral identifier 2 without the wavelength column", patched(good, 60, 2),
         "'damaged.tm25': byte 60: spectral identifier 2 (a wavelength per ray) without the "
         "wavelength "
         "column (flag at byte 268)"},
        {"spectral identifier 3 without a table", patched(good, 60, 3),
         "'damaged.tm25': byte 76: spectral identifier 3 without a spectrum table"},
        {"spectral identifier 4 without the index column",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 4;
                      f.tables = {kBlue};
                  }),
         "'damaged.tm25': byte 60: spectral identifier 4 (a table index per ray) without the "
         "spectrum-table "
         "index column (flag at byte 284)"},
        {"an index column without a table",
         withFile(two,
                  [](Tm25File& f) {
                      f.flags[7] = 1;
                      f.rays = {ray(0, {1, 1})};
                  }),
         "'damaged.tm25': byte 76: a spectrum-table index column without a spectrum table"},
        {"no direction column", patched(good, 260, 0),
         "'damaged.tm25': byte 260: the rays have no direction column, which every ray set needs"},
        {"no position column", patched(good, 256, 0),
         "'damaged.tm25': byte 256: the rays have no position column, which every ray set needs"},
        {"no flux column", patched(good, 264, 0),
         "'damaged.tm25': byte 264: the rays have neither a radiant nor a luminous flux column"},
        {"a text size that is no multiple of 32", patched(good, 84, 36),
         "'damaged.tm25': byte 84: the size of the additional text is 36 bytes, not a multiple of "
         "32"},
        {"a negative text size", patched(good, 84, -32),
         "'damaged.tm25': byte 84: the size of the additional text is -32 bytes"},
        {"a text larger than the file", patched(good, 84, 32000),
         "'damaged.tm25': byte 84: the additional text needs 32000 bytes, but the file has 36344 in "
         "all"},
        {"a negative count of tables", patched(good, 76, -1),
         "'damaged.tm25': byte 76: the number of spectrum tables is -1"},
        {"more tables than the file holds", patched(Tm25File{.spectral = 3}.bytes(), 76, 5),
         "'damaged.tm25': byte 36288: the file ends inside spectrum table 1"},
        {"a table larger than the file",
         patched(withFile(two,
                          [](Tm25File& f) {
                              f.spectral = 3;
                              f.tables = {kBlue};
                          }),
                 36288, 1000000),
         "'damaged.tm25': byte 36288: spectrum table 1 of 1000000 points needs 8000000 bytes, but "
         "the file has "
         "36376 in all"},
        {"a second table of a negative size",
         patched(withFile(two,
                          [](Tm25File& f) {
                              f.spectral = 3;
                              f.tables = {kBlue, kAmber};
                          }),
                 36288 + 28, -2),
         "'damaged.tm25': byte 36316: spectrum table 2 has -2 points"},
        {"a negative count of columns", patched(good, 80, -1),
         "'damaged.tm25': byte 80: the number of additional columns is -1"},
        {"more column names than the file holds", patched(good, 80, 1000),
         "'damaged.tm25': byte 80: the names of 1000 additional columns need 512000 bytes, but the "
         "file has 36344 in "
         "all"},
        {"an index beyond the tables",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 4;
                      f.flags[7] = 1;
                      f.tables = {kBlue, kAmber};
                      f.rays = {ray(0, {1, 2}), ray(1, {1, 3})};
                  }),
         "'damaged.tm25': ray 2: the spectrum-table index 3 names no table: the file has tables 1 ... 2"},
        {"an index of 0",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 4;
                      f.flags[7] = 1;
                      f.tables = {kBlue};
                      f.rays = {ray(0, {1, 0})};
                  }),
         "'damaged.tm25': ray 1: the spectrum-table index 0 names no table: the file has table 1 only"},
        {"an index between two tables",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 4;
                      f.flags[7] = 1;
                      f.tables = {kBlue, kAmber};
                      f.rays = {ray(0, {1, 1.5f})};
                  }),
         "'damaged.tm25': ray 1: the spectrum-table index 1.5 names no table: the file has tables 1 ... 2"},
        {"a NaN index",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 4;
                      f.flags[7] = 1;
                      f.tables = {kBlue, kAmber};
                      f.rays = {ray(0, {1, 1}), ray(1, {1, kNaN})};
                  }),
         "'damaged.tm25': ray 2: the spectrum-table index nan names no table: the file has tables 1 ... 2"},
        {"a NaN position", withFile(two, [](Tm25File& f) { f.rays[1][1] = kNaN; }),
         "'damaged.tm25': ray 2: the y is not a finite number (nan)"},
        {"an infinite flux", withFile(two, [](Tm25File& f) { f.rays[0][6] = -HUGE_VALF; }),
         "'damaged.tm25': ray 1: the flux is not a finite number (-inf)"},
        {"an infinite wavelength",
         withFile(two,
                  [](Tm25File& f) {
                      f.spectral = 2;
                      f.flags[3] = 1;
                      f.rays = {ray(0, {1, 555}), ray(1, {1, HUGE_VALF})};
                  }),
         "'damaged.tm25': ray 2: the wavelength is not a finite number (inf)"},
    };
    for (const auto& c : cases) {
        test::writeFile("damaged.tm25", c.bytes);
        EXPECT_EQ(faultOf("damaged.tm25"), c.message) << c.name;
        EXPECT_EQ(faultOf("damaged.tm25", true), c.message) << c.name << ", stored";
    }
}

// Through a pipe the size is unknown: the tables, the text and the count are checked as the
// bytes come.
TEST(Tm25Reader, ThroughAPipeTheCountIsCheckedAsTheRecordsCome) {
    test::WorkingFolder folder;
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const Tm25File three{.rays = {ray(0, {1}), ray(1, {2}), ray(2, {3})}};
    const std::string whole = three.bytes();
    std::string moreTables = Tm25File{.spectral = 3, .tables = {kBlue}}.bytes();
    setI32(moreTables, 76, 5);
    std::string longText = whole;
    setI32(longText, 84, 32000);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"whole", whole, "<no failure>"},
        {"too few", Tm25File{.rayCount = 5, .rays = three.rays}.bytes(),
         "'pipe': the header states 5 rays, but the file holds 3"},
        {"too many", Tm25File{.rayCount = 2, .rays = three.rays}.bytes(),
         "'pipe': the file holds more than the 2 rays its header states"},
        {"cut in a ray", whole.substr(0, whole.size() - 10),
         "'pipe': ray 3 is cut short: 18 of its 28 bytes"},
        {"cut in the header", whole.substr(0, 30000),
         "'pipe': the TM-25 header is cut short: 30000 of its 36288 bytes"},
        {"more tables than it holds", moreTables,
         "'pipe': byte 36320: the file ends inside spectrum table 3"},
        {"a text larger than it holds", longText,
         "'pipe': byte 36372: the file ends inside the additional text"},
    };
    for (const auto& c : cases) {
        std::thread writer([&] { test::writeFile("pipe", c.bytes); });
        EXPECT_EQ(faultOf("pipe"), c.message) << c.name;
        writer.join();
    }
}

}  // namespace
}  // namespace lumiva
