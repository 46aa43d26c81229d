#include "report/check_report.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/interruption.h"
#include "report/pictures.h"
#include "report/report_files.h"
#include "report/report_text.h"
#include "test_files.h"
#include "verification/check_summary.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// ---- A small strict JSON reader, to check summary.json as a reader would see it ----------

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const {
        for (const auto& [name, value] : members)
            if (name == key) return value;
        ADD_FAILURE() << "no key " << key;
        static const Json none;
        return none;
    }
    const Json& operator[](std::size_t index) const {
        if (index < items.size()) return items[index];
        ADD_FAILURE() << "no item " << index;
        static const Json none;
        return none;
    }
    bool has(const std::string& key) const {
        for (const auto& member : members)
            if (member.first == key) return true;
        return false;
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The value, or nullopt with the offset of the first error in `error`.
    std::optional<Json> document() {
        Json value;
        if (!read(value)) return std::nullopt;
        blanks();
        if (at_ != text_.size()) return fail();
        return value;
    }
    std::size_t errorAt() const { return at_; }

private:
    std::optional<Json> fail() { return std::nullopt; }

    void blanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool read(Json& value) {
        blanks();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return object(value);
        if (c == '[') return array(value);
        if (c == '"') {
            value.kind = Json::String;
            return string(value.text);
        }
        if (literal("null")) return true;
        if (literal("true")) {
            value.kind = Json::Bool;
            value.flag = true;
            return true;
        }
        if (literal("false")) {
            value.kind = Json::Bool;
            return true;
        }
        return number(value);
    }

    bool number(Json& value) {
        // JSON's grammar exactly: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = at_;
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!digits())
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return false;
        }
        value.kind = Json::Number;
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + at_, value.number);
        return ec == std::errc() && end == text_.data() + at_;
    }

    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool hex4(std::uint32_t& code) {
        if (at_ + 4 > text_.size()) return false;
        const auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (ec != std::errc() || end != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control character
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    bool array(Json& value) {
        value.kind = Json::Array;
        ++at_;
        blanks();
        if (literal("]")) return true;
        for (;;) {
            value.items.emplace_back();
            if (!read(value.items.back())) return false;
            blanks();
            if (literal("]")) return true;
            if (!literal(",")) return false;
        }
    }

    bool object(Json& value) {
        value.kind = Json::Object;
        ++at_;
        blanks();
        if (literal("}")) return true;
        for (;;) {
            blanks();
            if (at_ >= text_.size() || text_[at_] != '"') return false;
            std::string key;
            if (!string(key)) return false;
            blanks();
            if (!literal(":")) return false;
            value.members.emplace_back(std::move(key), Json{});
            if (!read(value.members.back().second)) return false;
            blanks();
            if (literal("}")) return true;
            if (!literal(",")) return false;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

Json parsed(const std::string& text) {
    JsonReader reader(text);
    std::optional<Json> value = reader.document();
    EXPECT_TRUE(value.has_value()) << "not JSON at offset " << reader.errorAt() << ":\n" << text;
    return value.value_or(Json{});
}

// ---- A result filled by hand -------------------------------------------------------------

// A 5 × 5 map over ±25 degrees, every bin `fill` but those given.
BinMap farMap(double fill, std::vector<std::pair<std::pair<int, int>, std::optional<double>>> bins) {
    BinMap map;
    map.nx = map.ny = 5;
    map.xLow = map.yLow = -25;
    map.xHigh = map.yHigh = 25;
    map.xLabel = "θx (deg)";
    map.yLabel = "θy (deg)";
    map.valueLabel = "relative intensity";
    map.values.assign(25, fill);
    for (const auto& [at, value] : bins)
        map.values[static_cast<std::size_t>(at.second) * 5 + at.first] = value;
    return map;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CheckResult fullResult() {
    CheckResult r;
    r.path = "/data/led \"A\"\\ray set.txt";
    r.format = "Zemax text";
    r.target = "Lambertian, 120 degrees";
    r.rays = 123456789012ULL;
    r.totalFlux = 1234.5;
    r.minFlux = 0;
    r.meanFlux = kNaN;
    r.maxFlux = 0.25;
    r.zeroFluxShare = 0.125;
    r.effectiveRays = 98765.5;
    r.fillUniformity = 0.975;
    r.headerLines = 3;
    r.structure = {{"header count = records", 0, 0, 0, true, false},
                   {"|(L, M, N)| = 1", 7, 42, 0.0625, false, true}};
    r.structureSound = false;
    // The measured peak, 1.2, sets the top of the shared scale: the target's own peak, 0.6,
    // is then half way up it.
    r.farMeasured = farMap(0.3, {{{3, 1}, 1.2}, {{0, 4}, std::nullopt}});
    r.farTarget = farMap(0.3, {{{2, 2}, 0.6}});
    r.farDifference = farMap(0.0, {{{1, 1}, 0.3}, {{4, 4}, -0.15}, {{0, 0}, std::nullopt}});
    r.cuts = {{"x-z",
               {{-20, 0.2, 0.02, 0.25, false},
                {-10, 0.55, 0.03, std::nullopt, true},
                {0, 1.0, 0.05, 0.98, true},
                {10, 0.6, 0.03, 0.58, true},
                {20, 0.18, 0.02, 0.2, false}}},
              {"y-z", {{-10, 0.5, 0.03, 0.5, true}, {0, 0.9, 0.04, 1.0, true}}}};
    FarFieldComparison comparison;
    comparison.wellSampledBins = 21;
    comparison.excludedBins = 4;
    comparison.rmsDeviation = 0.0125;
    comparison.plainRms = 0.02;
    comparison.reducedChiSquare = 1.5;
    comparison.chiSquareLimit = 2.5;
    comparison.degreesOfFreedom = 20;
    comparison.fluxScale = 0.5;
    comparison.withinNoise = true;
    comparison.withinTolerance = true;
    r.comparison = comparison;
    BinMap near;
    near.nx = 8;
    near.ny = 4;
    near.xLow = -10;
    near.xHigh = 10;
    near.yLow = -5;
    near.yHigh = 5;
    near.values.assign(32, 1.0);
    near.values[1 * 8 + 6] = 2.0;
    r.nearMeasured = near;
    r.fluxHistogram = {0, 0.25, {5, 0, 30, 12, 1}, 5};
    r.farDifferenceSigma = farMap(0.5, {{{1, 1}, 6.0}, {{4, 4}, -2.0}, {{0, 0}, std::nullopt}});
    BeamFigures beam;
    const AngleCurve along{
        -157.5, 45, {0, 0, 0.2, 0.9, 1, 0.8, 0.1, 0}, {0, 0, 0.25, 0.9, 1, 0.9, 0.25, 0}, {}, {}};
    beam.planes = {{"C0-C180 (x-z)", 120, 168.5, 120, 168.52, along},
                   {"C90-C270 (y-z)", 60, std::nullopt, 61.25, 90, along}};
    beam.peakX = 1;
    beam.peakY = -2;
    beam.centroidX = 0.5;
    beam.centroidY = -0.25;
    beam.targetCentroidX = beam.targetCentroidY = 0.0;
    beam.offsetX = 0.5;
    beam.offsetY = -0.25;
    beam.outsideBeamShare = 0.0125;
    beam.profile = {0.25, 0.5, {1, 0.9, 0.5, 0.1}, {1, 0.95, 0.5, 0.05}, {0.2, 0.01, 0.01, 0.005}, {25, 8000, 9000, 9500}};
    beam.cumulative = {0.5, 0.5, {0.1, 0.5, 0.9, 1}, {0.1, 0.45, 0.95, 1}, {}, {}};
    r.beam = beam;
    r.verdict = Verdict::Mismatch;
    r.verdictReason = "a direction is not a unit vector";
    return r;
}

// The full result without a target: of the pictures, only the flux histogram is drawn.
CheckResult plainResult() {
    CheckResult plain = fullResult();
    plain.target.clear();
    plain.farMeasured.reset();
    plain.farTarget.reset();
    plain.farDifference.reset();
    plain.farDifferenceSigma.reset();
    plain.beam.reset();
    plain.nearMeasured.reset();
    plain.cuts.clear();
    plain.comparison.reset();
    plain.farFieldNote = "no target to compare with";
    return plain;
}

// ---- Pictures read back ---------------------------------------------------------------------

struct Rgb {
    int r, g, b;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class Picture {
public:
    explicit Picture(const fs::path& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
    cairo_status_t status() const { return cairo_surface_status(surface_.get()); }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    Rgb at(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        const int stride = cairo_image_surface_get_stride(surface_.get());
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
        return {static_cast<int>((pixel >> 16) & 255), static_cast<int>((pixel >> 8) & 255),
                static_cast<int>(pixel & 255)};
    }
    int countOf(const Rgb& colour) const {
        int count = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) {
                const Rgb c = at(x, y);
                count += c.r == colour.r && c.g == colour.g && c.b == colour.b;
            }
        return count;
    }

private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
};

bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// The pixel at the centre of bin (ix, iy) of a map picture.
std::pair<int, int> binCentre(const BinMap& map, int ix, int iy) {
    const PlotArea area = mapPlotArea(map);
    return {area.left + static_cast<int>((ix + 0.5) * area.width / map.nx),
            area.top + area.height - 1 - static_cast<int>((iy + 0.5) * area.height / map.ny)};
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test::freshTestFolder(); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path report() const { return dir_ / "report"; }

    // The message of the Failure that writing `result` to `dir` throws.
    static std::string failureOf(const std::string& dir, const CheckResult& result) {
        try {
            writeCheckReport(dir, result);
        } catch (const Failure& failure) {
            return failure.what();
        }
        ADD_FAILURE() << "no Failure for " << dir;
        return {};
    }

    fs::path dir_;
};

const char* const kAllPictures[] = {
    "far-measured.png", "far-target.png", "far-difference.png", "cut-x.png",
    "cut-y.png",        "near-field.png", "flux-histogram.png", "far-difference-sigma.png",
    "polar.png",        "profile.png",    "cumulative.png"};

TEST_F(ReportTest, WritesEveryFileAndEveryPictureDecodes) {
    writeCheckReport(report().string(), fullResult());
    for (const char* name : {"index.html", "summary.json"}) {
        ASSERT_TRUE(fs::is_regular_file(report() / name)) << name;
        EXPECT_GT(fs::file_size(report() / name), 0u) << name;
    }
    const std::string page = slurp(report() / "index.html");
    for (const char* name : kAllPictures) {
        SCOPED_TRACE(name);
        const Picture picture(report() / name);
        ASSERT_EQ(picture.status(), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(picture.width(), 640);
        EXPECT_EQ(picture.height(), 480);
        EXPECT_NE(page.find(std::string("<img src=\"") + name + "\""), std::string::npos);
    }
}

TEST_F(ReportTest, WritingAgainIntoTheSameFolderWorks) {
    writeCheckReport(report().string(), fullResult());
    writeCheckReport(report().string() + "/", fullResult());
    EXPECT_TRUE(fs::is_regular_file(report() / "far-measured.png"));
}

// Without a target nothing of the far field is drawn, and the pictures of an earlier
// report in the same folder do not stay to be taken for this one's.
TEST_F(ReportTest, AbsentMapsAndCutsGiveNoPicture) {
    writeCheckReport(report().string(), fullResult());
    writeCheckReport(report().string(), plainResult());

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(report()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"flux-histogram.png", "index.html", "summary.json"}));
    const std::string page = slurp(report() / "index.html");
    EXPECT_EQ(page.find("far-"), std::string::npos);
    EXPECT_NE(page.find("no target to compare with"), std::string::npos);
    const Json summary = parsed(slurp(report() / "summary.json"));
    EXPECT_EQ(summary["target"].kind, Json::Null);
    EXPECT_EQ(summary["comparison"].kind, Json::Null);
    EXPECT_EQ(summary["far_measured"].kind, Json::Null);
    EXPECT_EQ(summary["cuts"].items.size(), 0u);
}

// Colours at known bins: the scale's ends and middle, the grey of a bin without a value.
struct PixelCase {
    const char* file;
    int ix, iy;
    Rgb expected;
    const char* why;
};

const PixelCase kPixelCases[] = {
    {"far-measured.png", 3, 1, {0xfd, 0xe7, 0x25}, "the measured peak: the scale's top"},
    {"far-measured.png", 0, 4, {0xd4, 0xd4, 0xd4}, "a bin without a value: grey"},
    {"far-measured.png", 1, 3, {0x3b, 0x52, 0x8b}, "a quarter of the peak"},
    {"far-target.png", 2, 2, {0x21, 0x91, 0x8c}, "the target's peak, half the shared top"},
    {"far-difference.png", 1, 1, {0xb2, 0x18, 0x2b}, "the largest difference: red"},
    {"far-difference.png", 2, 3, {0xff, 0xff, 0xff}, "no difference: white"},
    {"far-difference.png", 4, 4, {156, 199, 224}, "minus half the largest: light blue"},
    {"far-difference.png", 0, 0, {0xd4, 0xd4, 0xd4}, "a bin without a value: grey"},
};

void PrintTo(const PixelCase& c, std::ostream* out) {
    *out << c.file << ", bin (" << c.ix << ", " << c.iy << ")";
}

class MapPixelTest : public ReportTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(MapPixelTest, BinHasItsScaleColour) {
    const PixelCase& c = GetParam();
    const CheckResult result = fullResult();
    writeCheckReport(report().string(), result);
    const Picture picture(report() / c.file);
    ASSERT_EQ(picture.status(), CAIRO_STATUS_SUCCESS);
    const auto [x, y] = binCentre(*result.farMeasured, c.ix, c.iy);
    EXPECT_PRED2(near, picture.at(x, y), c.expected) << c.why << " at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Maps, MapPixelTest, ::testing::ValuesIn(kPixelCases));

// A map twice as wide as it is high in mm is drawn twice as wide as high in pixels, and
// its bins stand where the map says, from the lower left.
TEST_F(ReportTest, NearFieldKeepsItsAspectRatio) {
    const CheckResult result = fullResult();
    const BinMap& map = *result.nearMeasured;
    const PlotArea area = mapPlotArea(map);
    ASSERT_GT(area.height, 100);
    EXPECT_NEAR(static_cast<double>(area.width) / area.height, 2.0, 1.5 / area.height);
    EXPECT_GE(area.left, 0);
    EXPECT_LE(area.left + area.width, kPictureWidth);
    EXPECT_LE(area.top + area.height, kPictureHeight);

    writeCheckReport(report().string(), result);
    const Picture picture(report() / "near-field.png");
    ASSERT_EQ(picture.status(), CAIRO_STATUS_SUCCESS);
    const auto [peakX, peakY] = binCentre(map, 6, 1);
    EXPECT_PRED2(near, picture.at(peakX, peakY), (Rgb{0xfd, 0xe7, 0x25}));
    const auto [halfX, halfY] = binCentre(map, 1, 2);
    EXPECT_PRED2(near, picture.at(halfX, halfY), (Rgb{0x21, 0x91, 0x8c}));
}

// A spatial law's target shares the measured near field's colour scale, as the far
// field's does (the rays' peak, 2, sets the top: the target's own peak, 1, is half way up),
// and the difference in σ has the far field's fixed ±5σ scale.
TEST_F(ReportTest, NearFieldTargetSharesTheMeasuredScale) {
    CheckResult result = fullResult();
    BinMap target = *result.nearMeasured;
    target.values.assign(32, 0.5);
    target.values[2 * 8 + 3] = 1.0;
    result.nearTarget = target;
    BinMap sigma = *result.nearMeasured;
    sigma.values.assign(32, 0.0);
    sigma.values[0] = 5.0;
    sigma.values[1].reset();
    result.nearDifferenceSigma = sigma;
    writeCheckReport(report().string(), result);

    struct Pixel {
        const char* file;
        int ix, iy;
        Rgb expected;
        const char* why;
    };
    const Pixel pixels[] = {
        {"near-target.png", 3, 2, {0x21, 0x91, 0x8c}, "the target's peak, half the shared top"},
        {"near-field.png", 6, 1, {0xfd, 0xe7, 0x25}, "the rays' peak: the top"},
        {"near-difference-sigma.png", 0, 0, {0xb2, 0x18, 0x2b}, "5σ: red"},
        {"near-difference-sigma.png", 2, 2, {0xff, 0xff, 0xff}, "0σ: white"},
        {"near-difference-sigma.png", 1, 0, {0xd4, 0xd4, 0xd4}, "not judged: grey"},
    };
    for (const Pixel& p : pixels) {
        const Picture picture(report() / p.file);
        ASSERT_EQ(picture.status(), CAIRO_STATUS_SUCCESS) << p.file;
        const auto [x, y] = binCentre(target, p.ix, p.iy);
        EXPECT_PRED2(near, picture.at(x, y), p.expected) << p.file << ": " << p.why;
    }
    const std::string page = slurp(report() / "index.html");
    EXPECT_NE(page.find("on the same colour scale as the target&#39;s"), std::string::npos);
    EXPECT_NE(page.find("<img src=\"near-target.png\""), std::string::npos);
}

// Points left out of the comparison are not drawn as those compared are.
TEST_F(ReportTest, CutDrawsPointsLeftOutHollow) {
    constexpr Rgb kComparedBlue{0x1f, 0x4e, 0x99};
    for (const bool compared : {true, false}) {
        SCOPED_TRACE(compared ? "compared" : "left out");
        CheckResult result = fullResult();
        for (CutPoint& p : result.cuts[0].points) p.compared = compared;
        writeCheckReport(report().string(), result);
        const Picture picture(report() / "cut-x.png");
        ASSERT_EQ(picture.status(), CAIRO_STATUS_SUCCESS);
        if (compared)
            EXPECT_GT(picture.countOf(kComparedBlue), 20);
        else
            EXPECT_EQ(picture.countOf(kComparedBlue), 0);
    }
}

// Results at the edges (nothing to scale by, one point, values that are not numbers)
// still give every picture, and nothing out of bounds on the way (the sanitizer build).
TEST_F(ReportTest, DegenerateResultsStillDraw) {
    struct Case {
        const char* name;
        void (*change)(CheckResult&);
    };
    const Case cases[] = {
        {"maps without a single value",
         [](CheckResult& r) {
             for (auto* map : {&r.farMeasured, &r.farTarget, &r.farDifference, &r.nearMeasured})
                 for (auto& v : (*map)->values) v.reset();
         }},
        {"maps of zeros and of NaN",
         [](CheckResult& r) {
             for (auto& v : r.farMeasured->values) v = 0.0;
             for (auto& v : r.farTarget->values) v = 0.0;
             for (auto& v : r.farDifference->values) v = kNaN;
         }},
        {"a flat strip of a map",
         [](CheckResult& r) {
             r.nearMeasured->yHigh = r.nearMeasured->yLow + 1e-6;
         }},
        {"cuts of one point and of none",
         [](CheckResult& r) {
             r.cuts[0].points.resize(1);
             r.cuts[1].points.clear();
         }},
        {"cut values that are not numbers",
         [](CheckResult& r) {
             r.cuts[0].points[1].measured = kNaN;
             r.cuts[0].points[2].uncertainty = std::numeric_limits<double>::infinity();
             r.cuts[0].points[3].target = kNaN;
         }},
        {"a histogram of one flux and no bins",
         [](CheckResult& r) { r.fluxHistogram = {0.5, 0.5, {}, 0}; }},
        {"a histogram of tiny fluxes and huge counts",
         [](CheckResult& r) { r.fluxHistogram = {0, 3e-9, {4000000000ULL, 1, 0}, 17}; }},
        {"a histogram over a range that is not finite",
         [](CheckResult& r) { r.fluxHistogram = {kNaN, 1, {3, 4}, 0}; }},
        {"beam curves empty, of NaN and of one point",
         [](CheckResult& r) {
             r.beam->planes[0].intensity = {};
             r.beam->planes[1].intensity.measured.assign(8, kNaN);
             r.beam->profile = {};
             r.beam->cumulative.measured.resize(1);
             r.beam->cumulative.target.assign(4, kNaN);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckResult result = fullResult();
        c.change(result);
        writeCheckReport(report().string(), result);
        for (const char* name : kAllPictures) {
            const Picture picture(report() / name);
            EXPECT_EQ(picture.status(), CAIRO_STATUS_SUCCESS) << name;
        }
        parsed(slurp(report() / "summary.json"));
    }
}

// A map whose bins do not fill its grid is a fault of the caller, told and not drawn.
TEST_F(ReportTest, MapWithTooFewBinsIsRefused) {
    CheckResult result = fullResult();
    result.farTarget->values.pop_back();
    const std::string message = failureOf(report().string(), result);
    EXPECT_NE(message.find("far-target.png"), std::string::npos) << message;
}

TEST_F(ReportTest, SummaryHoldsTheFigures) {
    const CheckResult result = fullResult();
    const Json summary = parsed(summaryJson(result));
    ASSERT_EQ(summary.kind, Json::Object);
    EXPECT_EQ(summary["path"].text, result.path);
    EXPECT_EQ(summary["format"].text, "Zemax text");
    EXPECT_EQ(summary["rays"].number, 123456789012.0);
    EXPECT_EQ(summary["total_flux"].number, 1234.5);
    EXPECT_EQ(summary["mean_flux"].kind, Json::Null);
    EXPECT_EQ(summary["fill_uniformity"].number, 0.975);
    EXPECT_EQ(summary["fill_uniformity_noise"].kind, Json::Null);
    EXPECT_EQ(summary["zero_flux_share"].number, 0.125);
    EXPECT_EQ(summary["verdict"].text, "mismatch");
    EXPECT_EQ(summary["verdict_reason"].text, result.verdictReason);
    EXPECT_FALSE(summary["structure_sound"].flag);

    const Json& finding = summary["structure"][1];
    EXPECT_EQ(finding["rule"].text, "|(L, M, N)| = 1");
    EXPECT_EQ(finding["offending"].number, 7);
    EXPECT_EQ(finding["first_ray"].number, 42);
    EXPECT_EQ(finding["offending_flux_share"].number, 0.0625);
    EXPECT_FALSE(finding["judged"].flag);
    EXPECT_TRUE(finding["failed"].flag);

    const Json& comparison = summary["comparison"];
    EXPECT_EQ(comparison["rms_deviation"].number, 0.0125);
    EXPECT_EQ(comparison["degrees_of_freedom"].number, 20);
    EXPECT_TRUE(comparison["within_tolerance"].flag);

    const Json& cut = summary["cuts"][0];
    EXPECT_EQ(cut["name"].text, "x-z");
    ASSERT_EQ(cut["points"].items.size(), 5u);
    EXPECT_EQ(cut["points"][1]["target"].kind, Json::Null);
    EXPECT_EQ(cut["points"][2]["uncertainty"].number, 0.05);
    EXPECT_EQ(cut["points"][2]["target"].number, 0.98);
    EXPECT_TRUE(cut["points"][2]["compared"].flag);
    EXPECT_EQ(summary["cuts"][1]["name"].text, "y-z");

    const Json& histogram = summary["flux_histogram"];
    EXPECT_EQ(histogram["high"].number, 0.25);
    EXPECT_EQ(histogram["zero"].number, 5);
    std::vector<double> counts;
    for (const Json& c : histogram["counts"].items) counts.push_back(c.number);
    EXPECT_EQ(counts, (std::vector<double>{5, 0, 30, 12, 1}));

    const Json& beam = summary["beam"];
    EXPECT_EQ(beam["planes"][0]["name"].text, "C0-C180 (x-z)");
    EXPECT_EQ(beam["planes"][0]["field_angle"].number, 168.5);
    EXPECT_EQ(beam["planes"][1]["field_angle"].kind, Json::Null);
    EXPECT_EQ(beam["planes"][1]["target_beam_angle"].number, 61.25);
    EXPECT_EQ(beam["peak_y"].number, -2);
    EXPECT_EQ(beam["centroid_offset_x"].number, 0.5);
    EXPECT_EQ(beam["outside_beam_share"].number, 0.0125);

    // The maps' grids, not their bins.
    EXPECT_EQ(summary["far_measured"]["nx"].number, 5);
    EXPECT_FALSE(summary["far_measured"].has("values"));

    // The file is this text.
    writeCheckReport(report().string(), result);
    EXPECT_EQ(slurp(report() / "summary.json"), summaryJson(result));
}

// Texts read back as they were, whatever bytes they hold; numbers that are not finite are
// null, as JSON has no other way to write them.
TEST_F(ReportTest, SummaryEscapesTexts) {
    struct Case {
        std::string path, readBack;
    };
    const Case cases[] = {
        {"quote \" and backslash \\", "quote \" and backslash \\"},
        {"line\nbreak, tab\t, bell\x07 and \x1f", "line\nbreak, tab\t, bell\x07 and \x1f"},
        {"θ (deg) / ü", "θ (deg) / ü"},
        {"bad byte \xff end", "bad byte \xEF\xBF\xBD end"},
    };
    for (const Case& c : cases) {
        CheckResult result = fullResult();
        result.path = c.path;
        result.totalFlux = std::numeric_limits<double>::infinity();
        const Json summary = parsed(summaryJson(result));
        EXPECT_EQ(summary["path"].text, c.readBack);
        EXPECT_EQ(summary["total_flux"].kind, Json::Null);
    }
}

// summary.json as a program reads it with nlohmann-json: the layout's version first, the
// result's figures as they are, and figures that are not finite as null.
TEST_F(ReportTest, SummaryReadsBackWithTheJsonLibrary) {
    const CheckResult result = fullResult();
    writeCheckReport(report().string(), result);
    const auto summary = nlohmann::ordered_json::parse(slurp(report() / "summary.json"));
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary.begin().key(), "version");
    EXPECT_TRUE(summary["version"].is_number_integer());
    EXPECT_EQ(summary["version"], 1);
    EXPECT_EQ(summary["path"], result.path);
    EXPECT_EQ(summary["rays"].get<std::uint64_t>(), result.rays);
    EXPECT_EQ(summary["effective_rays"].get<double>(), result.effectiveRays);
    EXPECT_TRUE(summary["mean_flux"].is_null());
    EXPECT_EQ(summary["structure"][1]["first_ray"], result.structure[1].firstRay);
    EXPECT_EQ(summary["comparison"]["reduced_chi_square"].get<double>(),
              result.comparison->reducedChiSquare);
    EXPECT_EQ(summary["flux_histogram"]["counts"].get<std::vector<std::uint64_t>>(),
              result.fluxHistogram.counts);
    EXPECT_EQ(summary["verdict"], "mismatch");

    // Every finite double reads back as itself; the others have no JSON number.
    const double kCases[] = {0.1,     -1234.5, 2.0, 1e-5, 123456789012.0, 1e300, 5e-324, -0.0,
                             kNaN, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double value : kCases) {
        SCOPED_TRACE(value);
        CheckResult changed = result;
        changed.totalFlux = value;
        const auto figure = nlohmann::json::parse(summaryJson(changed))["total_flux"];
        if (std::isfinite(value)) {
            EXPECT_EQ(figure.get<double>(), value);
            EXPECT_EQ(std::signbit(figure.get<double>()), std::signbit(value));
        } else {
            EXPECT_TRUE(figure.is_null());
        }
    }
}

// A locale that writes a comma changes nothing: JSON wants a point.
// Which parts were judged and why, and how a User Defined target read its profiles: on the
// page after the target, and in summary.json; neither without a target.
TEST_F(ReportTest, JudgedPartsAndTheProfilesReadingAreShown) {
    CheckResult result = fullResult();
    result.emitterJudged = false;
    result.judgedWhy = "the header does not say that lumiva-gen wrote the set";
    TargetReading reading;
    reading.window = true;
    reading.why = "a weighted run of .ang profiles";
    reading.carriedY = 76.5;
    reading.carriedX = 25;
    reading.cost = ReadingCost{0.125, 0.75};
    result.reading = reading;
    writeCheckReport(report().string(), result);
    const std::string page = slurp(report() / "index.html");
    const std::size_t judged = page.find(htmlEscaped(judgedText(result)));
    ASSERT_NE(judged, std::string::npos);
    EXPECT_LT(page.find(htmlEscaped(result.target)), judged);
    EXPECT_NE(page.find("not the emitter (z = 0, points inside the emitter, near field): the "
                        "header does not say that lumiva-gen wrote the set"),
              std::string::npos);
    EXPECT_NE(page.find(htmlEscaped(readingText(reading))), std::string::npos);
    EXPECT_NE(readingText(reading).find("(Y 76.5, X 25); against the profiles read smoothly: "
                                        "RMS 0.1250 of the peak, flux +75.00 %"),
              std::string::npos)
        << readingText(reading);
    const auto summary = nlohmann::ordered_json::parse(slurp(report() / "summary.json"));
    EXPECT_EQ(summary["judged"]["emitter"], false);
    EXPECT_EQ(summary["judged"]["why"], result.judgedWhy);
    EXPECT_EQ(summary["profile_reading"]["window"], true);
    EXPECT_EQ(summary["profile_reading"]["carried_x"].get<double>(), 25);
    EXPECT_EQ(summary["profile_reading"]["flux_difference"].get<double>(), 0.75);

    result.target.clear();
    result.reading.reset();
    const auto plain = nlohmann::ordered_json::parse(summaryJson(result));
    EXPECT_TRUE(plain["judged"].is_null());
    EXPECT_TRUE(plain["profile_reading"].is_null());
}

TEST_F(ReportTest, NumbersKeepThePointInAnyLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    const CheckResult result = fullResult();
    writeCheckReport(report().string(), result);
    const std::string json = summaryJson(result);
    const std::string page = slurp(report() / "index.html");
    std::setlocale(LC_NUMERIC, previous.c_str());

    const Json summary = parsed(json);
    EXPECT_EQ(summary["total_flux"].number, 1234.5);
    EXPECT_EQ(summary["zero_flux_share"].number, 0.125);
    EXPECT_NE(json.find("\"total_flux\": 1234.5"), std::string::npos);
    EXPECT_NE(page.find("1234.5"), std::string::npos);
    EXPECT_EQ(page.find("1234,5"), std::string::npos);
}

// The beam's figures in a table of their own, measured beside target, angles to a
// hundredth of a degree.
TEST_F(ReportTest, PageShowsTheBeam) {
    writeCheckReport(report().string(), fullResult());
    const std::string page = slurp(report() / "index.html");
    for (const char* text :
         {"<h2>Beam</h2>",
          "<td>C90-C270 (y-z)</td><td class=\"number\">60.00°</td>"
          "<td class=\"number\">61.25°</td><td class=\"number\">–</td>",
          "Centroid offset from the target&#39;s (x, y)</th><td class=\"number\">0.50°, -0.25°",
          "below 10⁻⁴ of its peak)</th><td class=\"number\">1.25 %"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

// A maker's file checked alone: the captions speak of what was drawn, never of a target,
// and the fluxes carry the unit the set states (relative where it states none).
TEST_F(ReportTest, CaptionsFollowWhatWasComparedAndFiguresHaveTheirUnit) {
    CheckResult alone = fullResult();
    alone.target.clear();
    alone.farTarget.reset();
    alone.farDifference.reset();
    alone.farDifferenceSigma.reset();
    alone.comparison.reset();
    alone.fluxUnit = "lm";
    const struct {
        const char* name;
        CheckResult result;
        bool targeted;
        const char* unit;
    } cases[] = {{"with a target", fullResult(), true, "relative"},
                 {"alone", alone, false, "lm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCheckReport(report().string(), c.result);
        const std::string page = slurp(report() / "index.html");
        std::size_t captionsWithTarget = 0;
        for (std::size_t at = 0; (at = page.find("<figcaption>", at)) != std::string::npos; ++at) {
            const std::string caption = page.substr(at, page.find("</figcaption>", at) - at);
            captionsWithTarget += caption.find("target") != std::string::npos;
        }
        EXPECT_EQ(captionsWithTarget > 0, c.targeted) << page;
        for (const std::string figure : {"Total flux (", "Mean flux of a ray (", "Flux per ray ("})
            EXPECT_NE(page.find(figure + c.unit + ")"), std::string::npos) << figure;
        const std::string json = slurp(report() / "summary.json");
        EXPECT_NE(json.find(std::string("\"flux_unit\": ") +
                            (c.result.fluxUnit.empty() ? "null" : "\"lm\"")),
                  std::string::npos);
    }
}

TEST_F(ReportTest, PageEscapesTexts) {
    CheckResult result = fullResult();
    result.path = "/tmp/<script>&\"x'.txt";
    result.verdictReason = "<b>bold</b>";
    result.structure[0].rule = "a < b & c";
    writeCheckReport(report().string(), result);
    const std::string page = slurp(report() / "index.html");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("/tmp/&lt;script&gt;&amp;&quot;x&#39;.txt"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;bold&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("a &lt; b &amp; c"), std::string::npos);
    EXPECT_NE(page.find("MISMATCH"), std::string::npos);
    // Self-contained: nothing fetched, nothing run.
    EXPECT_EQ(page.find("http"), std::string::npos);
    EXPECT_EQ(page.find("<link"), std::string::npos);
}

// Each verdict under its own name in summary.json, and as its headline in its colour on the
// page: DEVIATION, MORE RAYS NEEDED is neither a pass nor a mismatch. A test's deviation
// goes with its uncertainty and where it stands against the tolerance.
TEST_F(ReportTest, EachVerdictHasItsNameHeadlineAndColour) {
    const struct {
        Verdict verdict;
        const char* name;
        const char* headline;  // with the page's class
    } cases[] = {
        {Verdict::Pass, "pass", "<p class=\"verdict pass\">PASS</p>"},
        {Verdict::PassWithDeviation, "pass_with_deviation",
         "<p class=\"verdict cut\">PASS WITH DEVIATION</p>"},
        {Verdict::PassPossiblyCut, "pass_possibly_cut",
         "<p class=\"verdict cut\">PASS, POSSIBLY CUT</p>"},
        {Verdict::Undecided, "undecided",
         "<p class=\"verdict undecided\">DEVIATION, MORE RAYS NEEDED</p>"},
        {Verdict::Mismatch, "mismatch", "<p class=\"verdict mismatch\">MISMATCH</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckResult result = fullResult();
        result.verdict = c.verdict;
        // D² = 0.0009 ± 0.0001 (D = 0.03 ± √0.001 − 0.03), beyond T² = 0.0004 at z = 3.
        FarFieldTest test{"far-field map", "RMS over the peak", 21, 3, 1.5, 0.03, "", true,
                          DeviationEstimate{true, 0.0009, 1e-8, 0}, Standing::Beyond};
        result.comparison->tests = {test};
        result.comparison->toleranceZ = 3;
        const auto summary = nlohmann::json::parse(summaryJson(result));
        EXPECT_EQ(summary["verdict"], c.name);
        const auto& t = summary["comparison"]["tests"][0];
        EXPECT_EQ(t["against_tolerance"], "beyond");
        EXPECT_EQ(t["mean_square"], true);
        EXPECT_NEAR(t["deviation_uncertainty"].get<double>(), std::sqrt(0.001) - 0.03, 1e-15);
        writeCheckReport(report().string(), result);
        EXPECT_NE(slurp(report() / "index.html").find(c.headline), std::string::npos);
    }
}

TEST_F(ReportTest, FolderThatCannotBeMadeIsNamed) {
    test::writeFile(dir_ / "plain-file", "x");
    for (const fs::path& dir : {dir_ / "plain-file", dir_ / "plain-file" / "report",
                                dir_ / "missing" / "report"}) {
        SCOPED_TRACE(dir.string());
        const std::string message = failureOf(dir.string(), fullResult());
        EXPECT_NE(message.find("'" + dir.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("report folder"), std::string::npos) << message;
    }
}

// ---- The folder replaced whole ------------------------------------------------------------

// A file system of its own at `at`, mounted for as long as this lives: a small one, which a
// report fills part-way, or a read-only one. Mounting needs root.
class OwnFileSystem {
public:
    OwnFileSystem(const fs::path& at, bool readOnly) : at_(at) {
        fs::create_directories(at);
        mounted_ =
            ::mount("tmpfs", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=400k") == 0;
    }
    ~OwnFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    OwnFileSystem(const OwnFileSystem&) = delete;
    OwnFileSystem& operator=(const OwnFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// What a folder holds, name by name, with the bytes of each file; none when it is absent.
using Contents = std::map<std::string, std::string>;
std::optional<Contents> contentsOf(const fs::path& folder) {
    if (!fs::exists(folder)) return std::nullopt;
    Contents contents;
    for (const auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] =
            entry.is_regular_file() ? slurp(entry.path()) : std::string("<not a file>");
    return contents;
}

// The hidden folders of reports in `parent` (".NAME.report-..."), which none may outlive.
std::vector<std::string> hiddenFolders(const fs::path& parent) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name.find(".report-") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

enum class Place { Plain, Small, ReadOnly };

struct ReportFault {
    const char* name;
    Place place;
    bool earlierReport;    // a report with every picture is there first
    const char* userFile;  // put into the folder before the new report; "x/" is a folder
    bool throughLink;      // the folder is named by a symbolic link to it
    std::vector<std::string> message;  // fragments of the failure; none: the report is written
};

void PrintTo(const ReportFault& fault, std::ostream* out) { *out << fault.name; }

class ReportFaultTest : public ReportTest, public ::testing::WithParamInterface<ReportFault> {};

// Whatever fails, the folder holds the earlier report (or nothing, where there was none)
// byte for byte, and no hidden folder stays; a report written replaces every file.
TEST_P(ReportFaultTest, TheFolderHoldsTheEarlierReportOrTheNewOneWhole) {
    const ReportFault& c = GetParam();
    const fs::path place = dir_ / "place";
    std::optional<OwnFileSystem> own;
    if (c.place == Place::Plain) {
        fs::create_directory(place);
    } else {
        own.emplace(place, c.place == Place::ReadOnly);
        if (!own->mounted()) GTEST_SKIP() << "mounting a file system is refused here";
    }
    const fs::path folder = place / "report";
    fs::path named = folder;
    if (c.throughLink) {
        named = place / "link";
        fs::create_directory_symlink("report", named);
    }
    if (c.earlierReport) writeCheckReport(folder.string(), fullResult());
    const std::string userFile = c.userFile;
    if (!userFile.empty()) {
        fs::create_directories(folder);
        if (userFile.ends_with("/"))
            fs::create_directory(folder / userFile.substr(0, userFile.size() - 1));
        else
            test::writeFile(folder / userFile, "the user's own");
    }
    // Room for the first picture of the new report, not for the rest.
    if (c.place == Place::Small)
        test::writeFile(place / "filler", std::string(fs::space(place).available - 16384, '\0'));
    const std::optional<Contents> before = contentsOf(folder);

    std::string message;
    try {
        writeCheckReport(named.string(), plainResult());
    } catch (const Failure& failure) {
        message = failure.what();
    }
    if (c.message.empty()) {
        EXPECT_EQ(message, "");
        const std::optional<Contents> after = contentsOf(folder);
        ASSERT_TRUE(after);
        std::vector<std::string> names;
        for (const auto& entry : *after) names.push_back(entry.first);
        EXPECT_EQ(names,
                  (std::vector<std::string>{"flux-histogram.png", "index.html", "summary.json"}));
        EXPECT_EQ(after->at("summary.json"), summaryJson(plainResult()));
    } else {
        for (const std::string& fragment : c.message)
            EXPECT_NE(message.find(fragment), std::string::npos) << message;
        EXPECT_EQ(contentsOf(folder), before);
    }
    if (c.throughLink) {
        EXPECT_TRUE(fs::is_symlink(named));
    }
    EXPECT_EQ(hiddenFolders(place), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReportFaultTest,
    ::testing::Values(
        ReportFault{"RerunReplacesEveryFile", Place::Plain, true, "", false, {}},
        ReportFault{"ThroughALinkTheLinkStays", Place::Plain, true, "", true, {}},
        ReportFault{"FullPartWayKeepsTheEarlierReport", Place::Small, true, "", false,
                    {"Cannot write the report file", "No space left on device",
                     "' was left as it was"}},
        ReportFault{"FullPartWayMakesNoFolder", Place::Small, false, "", false,
                    {"No space left on device", "' was not created"}},
        ReportFault{"UsersFileIsRefusedAndStays", Place::Plain, true, "notes.txt", false,
                    {"it holds 'notes.txt', which is not a report's file"}},
        ReportFault{"FolderOfAReportFilesNameIsNoReportFile", Place::Plain, false,
                    "summary.json/", false, {"it holds 'summary.json'"}},
        ReportFault{"ReadOnlyFileSystem", Place::ReadOnly, false, "", false,
                    {"Cannot create the report folder", "Read-only file system"}}),
    [](const ::testing::TestParamInfo<ReportFault>& info) { return info.param.name; });

// An interruption while the report is written takes the hidden folder with it, and any
// other scratch folder too, and leaves the earlier report as it was.
TEST_F(ReportTest, AnInterruptionLeavesTheEarlierReportAndNoHiddenFolder) {
    writeCheckReport(report().string(), fullResult());
    const std::optional<Contents> before = contentsOf(report());
    const fs::path scratch = dir_ / "scratch";
    fs::create_directory(scratch);
    test::writeFile(scratch / "a.ang", "profile");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        handleWritingSignals("lumiva-check");
        registerScratchFolder(scratch.string(), {(scratch / "a.ang").string()});
        ReportFolder folder(report().string());
        writeReportFile(reportFilePath(folder.writingPath(), "summary.json"), "{}");
        ::raise(SIGTERM);
        ::_exit(98);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(contentsOf(report()), before);
    EXPECT_EQ(hiddenFolders(dir_), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(scratch));
}

}  // namespace
}  // namespace lumiva
