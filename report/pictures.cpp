/*
 * Draws the report's PNG pictures with cairo on a white Canvas: maps of bins under a colour scale
 * with a colour bar, cuts of measured points against a target, and the flux histogram. Each writer
 * makes a Canvas and draws its title. It then chooses ticks with niceTicks and lays out a Frame
 * that turns values into pixels. After that come the grid, the content clipped to the frame, the
 * axes and the legend, and Canvas::write finally streams the PNG through a ReportFile. Colour,
 * font and line width are state of the one cairo context, so each drawing step sets what it needs
 * before it draws. Errors in drawing or writing become a Failure naming the picture's path,
 * through pictureFailure.
 */
#include "report/pictures.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "base/failure.h"
#include "report/report_files.h"
#include "report/report_text.h"

namespace lumiva {

namespace {

// The face asked of fontconfig for all text; the sizes below are in picture pixels, since the
// canvas is never scaled.
constexpr const char* kFace = "DejaVu Sans";
constexpr double kTitleSize = 17;
constexpr double kLabelSize = 14;
constexpr double kTickSize = 12;
// Tick marks stick out this many pixels from the frame or the colour bar.
constexpr double kTickLength = 5;

struct Rgb {
    double r, g, b;
};

// Splits 0xRRGGBB into its three bytes and scales each to cairo's 0 to 1; a byte of 0x80 gives
// 128/255, about 0.502.
constexpr Rgb rgb(unsigned hex) {
    return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0};
}

constexpr Rgb kWhite = rgb(0xffffff);
constexpr Rgb kInk = rgb(0x222222);
constexpr Rgb kFrameInk = rgb(0x555555);
constexpr Rgb kGridInk = rgb(0xe8e8e8);
// Fills map bins without a finite value and the swatch that explains them.
constexpr Rgb kNoValue = rgb(0xd4d4d4);
constexpr Rgb kMeasuredInk = rgb(0x1f4e99);
constexpr Rgb kNotComparedInk = rgb(0x9a9a9a);
constexpr Rgb kTargetInk = rgb(0xe06c00);
constexpr Rgb kBarInk = rgb(0x4a7fb5);

// Viridis at eleven even steps: dark for little, bright for much, and readable in grey.
constexpr std::array<Rgb, 11> kSequential = {
    rgb(0x440154), rgb(0x482475), rgb(0x414487), rgb(0x355f8d), rgb(0x2a788e), rgb(0x21918c),
    rgb(0x22a884), rgb(0x44bf70), rgb(0x7ad151), rgb(0xbddf26), rgb(0xfde725)};
// Blue below zero, red above, white at zero itself.
constexpr std::array<Rgb, 7> kDiverging = {rgb(0x2166ac), rgb(0x67a9cf), rgb(0xd1e5f0),
                                           rgb(0xffffff), rgb(0xfddbc7), rgb(0xef8a62),
                                           rgb(0xb2182b)};

template <std::size_t N>
Rgb interpolated(const std::array<Rgb, N>& anchors, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double position = t * static_cast<double>(N - 1);
    // t is clamped to [0, 1] and mapped to position t·(N−1), then blended between the two anchors
    // around it. With 11 anchors, t = 0.95 gives position 9.5, halfway between anchors 9 and 10. t
    // = 1 gives position 10, whose index is held at 9 with f = 1, so anchors[i + 1] stays in
    // range.
    const std::size_t i = std::min(static_cast<std::size_t>(position), N - 2);
    const double f = position - static_cast<double>(i);
    const Rgb& a = anchors[i];
    const Rgb& b = anchors[i + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

// The scale's colour of a finite value.
Rgb scaleColour(const MapScale& scale, double value) {
    // A sequential scale maps 0 to top onto the whole palette. A diverging one maps −top to top,
    // so 0 lands at t = 0.5, the white middle anchor, and −top at the blue end; values beyond
    // either end clamp.
    if (scale.kind == MapScale::Sequential) return interpolated(kSequential, value / scale.top);
    return interpolated(kDiverging, 0.5 + 0.5 * value / scale.top);
}

// Builds the message with the path escaped, attaches the raw path to the Failure and throws; it
// never returns, so callers can use it in place of a return.
[[noreturn]] void pictureFailure(const std::string& path, const std::string& reason) {
    Failure failure("Cannot write the report picture '" + escaped(path) + "': " + reason);
    failure.namedFile(path);
    throw failure;
}

// cairo's PNG writer calls this for each chunk. closure is the ReportFile given by Canvas::write,
// and a false from its write becomes CAIRO_STATUS_WRITE_ERROR, which stops the output.
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<ReportFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

#if defined(__SANITIZE_ADDRESS__)
#define LUMIVA_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIVA_LEAK_CHECKED 1
#endif
#endif

#if defined(LUMIVA_LEAK_CHECKED)
// Cairo's text keeps fonts in caches of its own and of fontconfig that are never freed,
// which the leak check at exit would take for our leaks. Under the sanitizer they are
// emptied at exit; elsewhere the system takes them back, as from any program.
void releaseFontCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}

void releaseFontCachesAtExit() {
    // The function-local static is initialised once, so atexit is called at most once however many
    // canvases are made.
    static const bool registered = std::atexit(releaseFontCaches) == 0;
    (void)registered;
}
#else
void releaseFontCachesAtExit() {}
#endif

// A white picture to draw on, written as PNG by write().
class Canvas {
public:
    // Owns one RGB24 image surface and its context. Neither is checked on creation, as cairo keeps
    // errors in their status, which write() reads.
    Canvas(int width, int height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          cr_(cairo_create(surface_)) {
        releaseFontCachesAtExit();
        setColour(kWhite);
        // Paints the whole surface white, then leaves ink as the current colour for the first
        // drawing.
        cairo_paint(cr_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
        cairo_font_options_t* options = cairo_font_options_create();
        // Text gets grey antialiasing with slight hinting, while shapes keep GOOD antialiasing
        // unless a drawer turns it off.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_set_font_options(cr_, options);
        // cairo_set_font_options copies the options, so they can be destroyed at once.
        cairo_font_options_destroy(options);
        setColour(kInk);
    }
    ~Canvas() {
        // The context is released before the surface it draws on.
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // Copying is deleted because a copy would destroy the same cairo handles twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }

    // Sets the source of the shared context, which every later fill, stroke and text uses until it
    // is changed.
    void setColour(const Rgb& colour) const {
        cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    }

    void font(double size, bool bold = false) const {
        // The font is context state, so each text drawer chooses size and weight before it
        // measures or shows text.
        cairo_select_font_face(cr_, kFace, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, size);
    }

    double textWidth(const std::string& text) const {
        // Text is made valid UTF-8 first, as cairo's text calls take UTF-8. The width is the
        // advance, where following text would start, which is what alignment needs.
        const std::string valid = validUtf8(text);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, valid.c_str(), &extents);
        return extents.x_advance;
    }

    // The height of a digit in the current font: what centres a label on a tick.
    double digitHeight() const {
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, "0", &extents);
        return extents.height;
    }

    double ascent() const {
        cairo_font_extents_t extents;
        // The room the font's glyphs take above the baseline; upward text takes this room to the
        // left of its baseline.
        cairo_font_extents(cr_, &extents);
        return extents.ascent;
    }

    // `text` with its left (align 0), centre (0.5) or right (1) at x, its baseline at y.
    void text(const std::string& text, double x, double y, double align) const {
        const std::string valid = validUtf8(text);
        // Shifting by align times the width places the text: a 40-pixel label with align 0.5
        // starts 20 pixels left of x.
        cairo_move_to(cr_, x - align * textWidth(valid), y);
        cairo_show_text(cr_, valid.c_str());
    }

    // The same turned a quarter to the left, to be read upwards: the baseline is the
    // vertical line at x, `y` the text's centre.
    void upwardText(const std::string& text, double x, double y) const {
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        // A quarter turn anticlockwise on screen makes the text run upward with its ascenders to
        // the left. Centring at the origin puts the text's middle at y.
        cairo_rotate(cr_, -std::numbers::pi / 2);
        this->text(text, 0, 0, 0.5);
        cairo_restore(cr_);
    }

    // A one-pixel line between pixel centres, crisp on whole coordinates.
    void pixelLine(double x0, double y0, double x1, double y1) const {
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y1);
        // The width is set each time because other drawers leave wider lines on the context.
        // Callers add 0.5 to whole coordinates so the stroke covers one pixel row or column
        // exactly.
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
    }

    void write(const std::string& path) const {
        cairo_surface_flush(surface_);
        // The context's status is checked first, then the surface's, since cairo keeps the first
        // drawing error there; a picture with one is never opened for writing.
        cairo_status_t status = cairo_status(cr_);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
        if (status != CAIRO_STATUS_SUCCESS) pictureFailure(path, cairo_status_to_string(status));
        ReportFile file(path);
        status = cairo_surface_write_to_png_stream(surface_, writeChunk, &file);
        // A failed write is told by close(), with the system's reason.
        file.close();
        // A cairo error, such as a write error from writeChunk, still fails the picture once
        // close() has returned.
        if (status != CAIRO_STATUS_SUCCESS) pictureFailure(path, cairo_status_to_string(status));
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Tick values at 1, 2 or 5 times a power of ten (angles also at 15, 30, 45 and 90
// degrees), about `most` of them or fewer, within [low, high].
enum class TickKind { Plain, Whole, Angle };

struct Ticks {
    std::vector<double> values;
    // The spacing niceTicks chose; label() derives its decimals from it.
    double step = 1;
    // Labels show value / 10^exponent, and the axis label says so, when the values are too
    // small or too large to read as plain decimals.
    int exponent = 0;

    // A tick's label with as many decimals as the step needs, and a true minus sign.
    std::string label(double value) const {
        const double unit = std::pow(10.0, exponent);
        const double scaledStep = step / unit;
        double scaled = value / unit;
        // Values within a millionth of a step of zero print as 0, so a rounding residue such as
        // 1e-17 gets no minus sign.
        if (std::abs(scaled) < scaledStep * 1e-6) scaled = 0;
        // One decimal for each power of ten below 1 in the step, none for steps of 1 or more, and
        // at most 10. Step 5 gives 0 decimals, 0.2 gives 1 and 0.05 gives 2. The 1e-9 keeps a
        // log10 that lands just under a whole number from adding a decimal.
        const int decimals = static_cast<int>(
            std::clamp(-std::floor(std::log10(scaledStep) + 1e-9), 0.0, 10.0));
        std::string text = fixedText(scaled, decimals);
        // The leading hyphen becomes U+2212, the typographic minus.
        if (!text.empty() && text.front() == '-') text.replace(0, 1, "\u2212");
        return text;
    }

    // What the axis label gets: "" or " (×10⁻⁵)".
    std::string axisSuffix() const {
        if (exponent == 0) return "";
        static const char* const kSuperscripts[] = {"⁰", "¹", "²", "³", "⁴",
                                                    "⁵", "⁶", "⁷", "⁸", "⁹"};
        std::string power;
        // Each digit of the exponent, and its sign, becomes a superscript; exponent −5 gives "
        // (×10⁻⁵)".
        for (const char c : std::to_string(exponent))
            power += c == '-' ? "⁻" : kSuperscripts[c - '0'];
        return " (×10" + power + ")";
    }
};

Ticks niceTicks(double low, double high, int most, TickKind kind = TickKind::Plain) {
    Ticks ticks;
    const double span = high - low;
    // An empty, inverted or non-finite range gives no ticks, with step 1.
    if (!std::isfinite(span) || !(span > 0)) return ticks;
    // The step is the smallest of 1, 2 or 5 times a power of ten that reaches span / most. For 0
    // to 37 with most 6, the rough step is 6.17 and the step is 10, giving 0, 10, 20 and 30.
    const double rough = span / most;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    // If none of 1, 2 or 5 reaches the rough step, the next power of ten does.
    double step = 10 * magnitude;
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * magnitude >= rough * (1 - 1e-9)) {
            step = multiple * magnitude;
            break;
        }
    }
    // Angle axes whose rough step lies between 5 and 90 degrees prefer 10, 15, 30, 45 or 90. For 0
    // to 90 with most 8 the rough step is 11.25; it would give 20 but gives 15 here.
    if (kind == TickKind::Angle && rough > 5 && rough <= 90) {
        for (const double angle : {10.0, 15.0, 30.0, 45.0, 90.0}) {
            if (angle >= rough * (1 - 1e-9)) {
                step = angle;
                break;
            }
        }
    }
    // Whole axes never get a step below 1, so no label falls between whole numbers.
    if (kind == TickKind::Whole) step = std::max(step, 1.0);
    ticks.step = step;
    double largest = 0;
    // Ticks are the multiples of step inside [low, high]. A small tolerance at both ends keeps an
    // end that is itself a multiple despite rounding.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
        ticks.values.push_back(k * step);
        largest = std::max(largest, std::abs(k * step));
        // Stops once there are 2·most + 3 values, which bounds the count.
        if (ticks.values.size() > 2 * static_cast<std::size_t>(most) + 2) break;
    }
    // Labels switch to a power of ten when the largest tick is below 0.001 or at least a million.
    // A largest tick of 2.5e-5 gives exponent −5, and the labels then show value / 1e-5.
    if (largest > 0 && (largest < 1e-3 || largest >= 1e6))
        ticks.exponent = static_cast<int>(std::floor(std::log10(largest)));
    return ticks;
}

// Measures in the current font, so callers select the tick font first.
double widestLabel(const Canvas& canvas, const Ticks& ticks) {
    double widest = 0;
    for (const double v : ticks.values) widest = std::max(widest, canvas.textWidth(ticks.label(v)));
    return widest;
}

// A plot's area in pixels and the values at its edges.
struct Frame {
    // The plot area's pixel rectangle, followed by the data values at its left, right, bottom and
    // top edges.
    double left, top, width, height;
    double xLow, xHigh, yLow, yHigh;

    // Values map linearly across the frame, and y is flipped because pixel rows grow downward.
    // With left 84, width 600 and x from 0 to 90, x = 45 lands at pixel 384.
    double px(double x) const { return left + (x - xLow) / (xHigh - xLow) * width; }
    double py(double y) const { return top + height - (y - yLow) / (yHigh - yLow) * height; }
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

void drawTitle(const Canvas& canvas, const std::string& title) {
    canvas.setColour(kInk);
    canvas.font(kTitleSize, true);
    // Bold, centred on the picture, with its baseline 30 pixels from the top.
    canvas.text(title, kPictureWidth / 2.0, 30, 0.5);
}

void drawGrid(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks) {
    canvas.setColour(kGridInk);
    for (const double v : xTicks.values) {
        // Rounding and adding 0.5 puts each grid line on the same single pixel column that
        // drawAxes uses for that tick.
        const double x = std::round(frame.px(v)) + 0.5;
        canvas.pixelLine(x, frame.top, x, frame.bottom());
    }
    for (const double v : yTicks.values) {
        const double y = std::round(frame.py(v)) + 0.5;
        canvas.pixelLine(frame.left, y, frame.right(), y);
    }
}

// The frame around the area, ticks pointing out with their labels, and the axis labels.
void drawAxes(const Canvas& canvas, const Frame& frame, const Ticks& xTicks, const Ticks& yTicks,
              const std::string& xLabel, const std::string& yLabel) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(kFrameInk);
    cairo_set_line_width(cr, 1);
    // The stroke runs half a pixel outside the rounded area, so it frames the area's pixels
    // without covering them.
    cairo_rectangle(cr, std::round(frame.left) - 0.5, std::round(frame.top) - 0.5,
                    std::round(frame.width) + 1, std::round(frame.height) + 1);
    cairo_stroke(cr);

    canvas.font(kTickSize);
    const double digit = canvas.digitHeight();
    const double bottom = std::round(frame.bottom()) + 0.5;
    for (const double v : xTicks.values) {
        const double x = std::round(frame.px(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(x, bottom, x, bottom + kTickLength);
        canvas.setColour(kInk);
        // X labels hang under the tick, with their baseline a digit height plus 4 pixels below its
        // end.
        canvas.text(xTicks.label(v), x, bottom + kTickLength + 4 + digit, 0.5);
    }
    const double left = std::round(frame.left) - 0.5;
    for (const double v : yTicks.values) {
        const double y = std::round(frame.py(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(left, y, left - kTickLength, y);
        canvas.setColour(kInk);
        // Y labels are right-aligned 4 pixels left of the tick and lowered by half a digit height,
        // so digits sit centred on the tick line.
        canvas.text(yTicks.label(v), left - kTickLength - 4, y + digit / 2, 1);
    }
    // Measured while the tick font is still current.
    const double yLabelsWidth = widestLabel(canvas, yTicks);

    canvas.setColour(kInk);
    canvas.font(kLabelSize);
    canvas.text(xLabel + xTicks.axisSuffix(), frame.left + frame.width / 2,
                bottom + kTickLength + 4 + digit + 24, 0.5);
    // The upward label's baseline lies 10 pixels left of the widest tick label, and its glyphs
    // reach further left by the font's ascent.
    canvas.upwardText(yLabel + yTicks.axisSuffix(), left - kTickLength - 4 - yLabelsWidth - 10,
                      frame.top + frame.height / 2);
}

// The left margin a plot needs for its y tick labels and its y label.
double leftMargin(const Canvas& canvas, const Ticks& yTicks) {
    canvas.font(kTickSize);
    const double labels = widestLabel(canvas, yTicks);
    canvas.font(kLabelSize);
    // Sums from the left edge: 12 pixels of room, the y label's ascent, a 10-pixel gap, the widest
    // tick label, a 4-pixel gap, the tick and 2 more, matching the offsets drawAxes uses.
    return 12 + canvas.ascent() + 10 + labels + 4 + kTickLength + 2;
}

// ---- Maps ---------------------------------------------------------------------------

constexpr int kMapTop = 48;
constexpr int kMapBottom = 64;
constexpr int kMapLeft = 84;
constexpr int kMapRight = 10;
// The colour bar: the gap before it, its width, and the room for its labels.
constexpr int kBarGap = 22;
constexpr int kBarWidth = 18;
// The whole width kept to the right of a map for the bar and its labels: 22 + 18 + 84 = 124
// pixels.
constexpr int kBarBlock = kBarGap + kBarWidth + 84;
constexpr int kShortestBar = 150;

// Needs a positive grid whose value count is exactly nx·ny, computed in size_t so that large grids
// cannot overflow int, and finite, increasing ranges on both axes.
bool drawable(const BinMap& map) {
    return map.nx > 0 && map.ny > 0 &&
           map.values.size() == static_cast<std::size_t>(map.nx) * static_cast<std::size_t>(map.ny) &&
           std::isfinite(map.xHigh - map.xLow) && std::isfinite(map.yHigh - map.yLow) &&
           map.xHigh > map.xLow && map.yHigh > map.yLow;
}

std::string orDefault(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text;
}

}  // namespace

PlotArea mapPlotArea(const BinMap& map) {
    if (!drawable(map)) return {};
    const double roomX = kPictureWidth - kMapLeft - kBarBlock - kMapRight;
    const double roomY = kPictureHeight - kMapTop - kMapBottom;
    const double spanX = map.xHigh - map.xLow;
    const double spanY = map.yHigh - map.yLow;
    // One scale for both axes keeps a unit as long across as up. The tighter fit wins: spans of
    // 180 by 90 in 600 by 400 pixels of room give 3.33 pixels a unit and a map of 600 by 300.
    const double pixelsPerUnit = std::min(roomX / spanX, roomY / spanY);
    // Clamped, as a map of extreme proportions could round to nothing or overflow.
    PlotArea area;
    area.width = static_cast<int>(std::lround(std::clamp(spanX * pixelsPerUnit, 1.0, roomX)));
    area.height = static_cast<int>(std::lround(std::clamp(spanY * pixelsPerUnit, 1.0, roomY)));
    area.left = kMapLeft + static_cast<int>(std::lround((roomX - area.width) / 2));
    // The leftover room is split evenly, so in that example the map moves down 50 pixels.
    area.top = kMapTop + static_cast<int>(std::lround((roomY - area.height) / 2));
    return area;
}

void writeMapPicture(const std::string& path, const BinMap& map, const std::string& title,
                     const MapScale& givenScale, bool degrees) {
    // A map that cannot be laid out is a Failure rather than a blank picture.
    if (!drawable(map)) pictureFailure(path, "the map's bins do not fill its grid");
    MapScale scale = givenScale;
    // scaleColour divides by top and the bar's range comes from it, so a zero, negative or
    // non-finite top becomes 1.
    if (!std::isfinite(scale.top) || !(scale.top > 0)) scale.top = 1;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, title);

    const PlotArea area = mapPlotArea(map);
    const Frame frame{static_cast<double>(area.left),
                      static_cast<double>(area.top),
                      static_cast<double>(area.width),
                      static_cast<double>(area.height),
                      map.xLow,
                      map.xHigh,
                      map.yLow,
                      map.yHigh};

    // Bins on whole pixels without smoothing: no seams between them, and each bin in its
    // colour exactly.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Bins take their edges from these shared integer positions, so neighbours meet exactly; a
    // width of 100 over 3 bins gives edges at 0, 33, 67 and 100.
    const auto edgeX = [&](int i) {
        return area.left + static_cast<int>(std::lround(static_cast<double>(i) * area.width / map.nx));
    };
    // Rows count up from the area's bottom, so row 0 holds the lowest y values.
    const auto edgeY = [&](int j) {
        return area.top + area.height -
               static_cast<int>(std::lround(static_cast<double>(j) * area.height / map.ny));
    };
    bool anyMissing = false;
    for (int iy = 0; iy < map.ny; ++iy) {
        for (int ix = 0; ix < map.nx; ++ix) {
            const std::optional<double>& value = map.at(ix, iy);
            const bool known = value.has_value() && std::isfinite(*value);
            anyMissing = anyMissing || !known;
            // A bin without a finite value is grey and makes the "no value" swatch appear below.
            canvas.setColour(known ? scaleColour(scale, *value) : kNoValue);
            cairo_rectangle(cr, edgeX(ix), edgeY(iy + 1), edgeX(ix + 1) - edgeX(ix),
                            edgeY(iy) - edgeY(iy + 1));
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    const TickKind axisTicks = degrees ? TickKind::Angle : TickKind::Plain;
    const Ticks xTicks = niceTicks(map.xLow, map.xHigh, std::max(3, area.width / 70), axisTicks);
    const Ticks yTicks = niceTicks(map.yLow, map.yHigh, std::max(3, area.height / 55), axisTicks);
    drawAxes(canvas, frame, xTicks, yTicks, orDefault(map.xLabel, "x"), orDefault(map.yLabel, "y"));

    // The colour bar beside the map, as tall as the map unless the map is very flat.
    const double barHeight = std::max(area.height, kShortestBar);
    const double barTop = std::round(area.top + area.height / 2.0 - barHeight / 2);
    const double barLeft = area.left + area.width + kBarGap;
    // The same ranges that scaleColour maps onto the palettes: 0 to top for sequential scales,
    // −top to top for diverging ones.
    const double low = scale.kind == MapScale::Sequential ? 0 : -scale.top;
    const double high = scale.top;
    // The gradient runs from the bar's bottom at offset 0 to its top at offset 1. The anchors sit
    // at even offsets as in interpolated, so the bar shows the colours the bins use.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, barTop + barHeight, 0, barTop);
    const auto addStops = [&](const auto& anchors) {
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const Rgb& c = anchors[i];
            cairo_pattern_add_color_stop_rgb(gradient,
                                             static_cast<double>(i) / (anchors.size() - 1), c.r,
                                             c.g, c.b);
        }
    };
    if (scale.kind == MapScale::Sequential)
        addStops(kSequential);
    else
        addStops(kDiverging);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, barLeft, barTop, kBarWidth, barHeight);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    canvas.setColour(kFrameInk);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, barLeft - 0.5, barTop - 0.5, kBarWidth + 1, barHeight + 1);
    cairo_stroke(cr);

    // A frame over the bar lets bar.py place its ticks by value; its x range is never used.
    const Frame bar{barLeft, barTop, kBarWidth, barHeight, 0, 1, low, high};
    // About one tick per 45 pixels of bar, with no fewer than 3 asked for.
    const Ticks barTicks = niceTicks(low, high, std::max(3, static_cast<int>(barHeight / 45)));
    canvas.font(kTickSize);
    const double digit = canvas.digitHeight();
    const double barRight = barLeft + kBarWidth + 0.5;
    for (const double v : barTicks.values) {
        const double y = std::round(bar.py(v)) + 0.5;
        canvas.setColour(kFrameInk);
        canvas.pixelLine(barRight, y, barRight + kTickLength, y);
        canvas.setColour(kInk);
        canvas.text(barTicks.label(v), barRight + kTickLength + 4, y + digit / 2, 0);
    }
    const double labelsWidth = widestLabel(canvas, barTicks);
    canvas.font(kLabelSize);
    canvas.upwardText(orDefault(map.valueLabel, "value") + barTicks.axisSuffix(),
                      barRight + kTickLength + 4 + labelsWidth + 10 + canvas.ascent(),
                      barTop + barHeight / 2);

    if (anyMissing) {
        // What the grey bins mean, under the colour bar.
        const double swatchTop = barTop + barHeight + 16;
        canvas.setColour(kNoValue);
        cairo_rectangle(cr, barLeft, swatchTop, 12, 12);
        cairo_fill(cr);
        canvas.setColour(kFrameInk);
        cairo_rectangle(cr, barLeft - 0.5, swatchTop - 0.5, 13, 13);
        cairo_stroke(cr);
        canvas.setColour(kInk);
        canvas.font(kTickSize);
        canvas.text("no value", barLeft + 18, swatchTop + 6 + digit / 2, 0);
    }

    canvas.write(path);
}

// ---- Cuts ---------------------------------------------------------------------------

namespace {

// Where a plot without a legend starts.
constexpr double kPlotTop = 52;
// A cut's plot starts lower, under its legend.
constexpr double kCutTop = 72;
constexpr double kLegendY = 52;
constexpr double kPlotBottom = 64;
constexpr double kPlotRight = 24;

// Points with a non-finite angle, value or uncertainty are dropped before anything else.
bool finitePoint(const CutPoint& p) {
    return std::isfinite(p.angle) && std::isfinite(p.measured) && std::isfinite(p.uncertainty);
}

bool hasTarget(const CutPoint& p) { return p.target.has_value() && std::isfinite(*p.target); }

struct LegendEntry {
    enum Mark { FilledPoint, HollowPoint, Line } mark;
    std::string text;
};

void drawMarker(const Canvas& canvas, double x, double y, bool filled) {
    cairo_t* cr = canvas.cr();
    // A new sub-path, so that the circle is not joined by a line to the current point of an
    // unfinished path.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, 3.6, 0, 2 * std::numbers::pi);
    // Compared points are solid dots in the measured colour; the others are white dots with a grey
    // ring.
    if (filled) {
        canvas.setColour(kMeasuredInk);
        cairo_fill(cr);
    } else {
        canvas.setColour(kWhite);
        cairo_fill_preserve(cr);
        canvas.setColour(kNotComparedInk);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
    }
}

void drawErrorBar(const Canvas& canvas, double x, double yLow, double yHigh, const Rgb& colour) {
    cairo_t* cr = canvas.cr();
    canvas.setColour(colour);
    cairo_set_line_width(cr, 1.3);
    cairo_move_to(cr, x, yLow);
    cairo_line_to(cr, x, yHigh);
    // yLow is the lower end on screen, so the larger pixel y. Caps 6 pixels wide are added only
    // when the bar is more than 6 pixels long.
    if (yLow - yHigh > 6) {
        cairo_move_to(cr, x - 3, yLow);
        cairo_line_to(cr, x + 3, yLow);
        cairo_move_to(cr, x - 3, yHigh);
        cairo_line_to(cr, x + 3, yHigh);
    }
    cairo_stroke(cr);
}

// The legend in one row between the title and the plot, where it hides no point.
void drawLegend(const Canvas& canvas, const Frame& frame, double y,
                const std::vector<LegendEntry>& entries) {
    cairo_t* cr = canvas.cr();
    canvas.font(kTickSize);
    constexpr double kMarkWidth = 30, kEntryGap = 26;
    double width = 0;
    // Each entry takes its 30-pixel mark plus its text, with 26 pixels between entries, and the
    // row is centred over the frame; texts of 60 and 80 pixels give 226.
    for (const LegendEntry& e : entries) width += kMarkWidth + canvas.textWidth(e.text);
    if (!entries.empty()) width += kEntryGap * static_cast<double>(entries.size() - 1);
    double x = std::round(frame.left + (frame.width - width) / 2);
    const double digit = canvas.digitHeight();
    for (const LegendEntry& entry : entries) {
        const double markX = x + 10;
        switch (entry.mark) {
            case LegendEntry::FilledPoint:
                // The sample mark is a 14-pixel error bar with its dot, as in the plot.
                drawErrorBar(canvas, markX, y + 7, y - 7, kMeasuredInk);
                drawMarker(canvas, markX, y, true);
                break;
            case LegendEntry::HollowPoint:
                drawErrorBar(canvas, markX, y + 7, y - 7, kNotComparedInk);
                drawMarker(canvas, markX, y, false);
                break;
            case LegendEntry::Line:
                // A Line entry is always a 20-pixel stroke in the target's colour.
                canvas.setColour(kTargetInk);
                cairo_set_line_width(cr, 2);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + 20, y);
                cairo_stroke(cr);
                break;
        }
        canvas.setColour(kInk);
        canvas.text(entry.text, x + kMarkWidth, y + digit / 2, 0);
        x += kMarkWidth + canvas.textWidth(entry.text) + kEntryGap;
    }
}

}  // namespace

void writeCutPicture(const std::string& path, const Cut& cut, const std::string& title,
                     const std::string& axisLabel) {
    std::vector<CutPoint> points;
    for (const CutPoint& p : cut.points)
        if (finitePoint(p)) points.push_back(p);
    // Sorted by angle so that the bin spacing and the target steps run from left to right.
    std::sort(points.begin(), points.end(),
              [](const CutPoint& a, const CutPoint& b) { return a.angle < b.angle; });

    // Half a bin's width, from the closest spacing of the centres.
    double halfBin = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double gap = points[i].angle - points[i - 1].angle;
        // Gaps of zero between repeated angles are skipped. Angles 0, 5 and 10 give a half-bin of
        // 2.5, and a single point gets the 0.5 set below.
        if (gap > 0 && (halfBin == 0 || gap / 2 < halfBin)) halfBin = gap / 2;
    }
    if (halfBin == 0) halfBin = 0.5;

    // The y range starts at 0, so the axis always includes zero.
    double xLow = -1, xHigh = 1, yLow = 0, yHigh = 0;
    if (!points.empty()) {
        xLow = points.front().angle - halfBin;
        xHigh = points.back().angle + halfBin;
    }
    for (const CutPoint& p : points) {
        const double spread = std::abs(p.uncertainty);
        yLow = std::min(yLow, p.measured - spread);
        yHigh = std::max(yHigh, p.measured + spread);
        if (hasTarget(p)) {
            yLow = std::min(yLow, *p.target);
            yHigh = std::max(yHigh, *p.target);
        }
    }
    // An all-zero cut gets the range 0 to 1.
    if (!(yHigh > yLow)) yHigh = yLow + 1;
    // A little room above the highest point and below the lowest negative one.
    const double span = yHigh - yLow;
    yHigh += 0.05 * span;
    // Room is added below only for negative values, so a non-negative cut keeps zero on the bottom
    // edge; a range of 0 to 2 runs to 2.1.
    if (yLow < 0) yLow -= 0.03 * span;

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, title);

    const Ticks yTicks = niceTicks(yLow, yHigh, 6);
    // The margin depends on the widest y tick label, so the y ticks are chosen before the frame.
    const double left = std::round(leftMargin(canvas, yTicks));
    const Frame frame{left,
                      kCutTop,
                      std::round(kPictureWidth - left - kPlotRight),
                      kPictureHeight - kCutTop - kPlotBottom,
                      xLow,
                      xHigh,
                      yLow,
                      yHigh};
    const Ticks xTicks = niceTicks(xLow, xHigh, 8, TickKind::Angle);
    drawGrid(canvas, frame, xTicks, yTicks);
    // A darker line marks zero when the axis reaches below it.
    if (yLow < 0) {
        canvas.setColour(kFrameInk);
        const double zero = std::round(frame.py(0)) + 0.5;
        canvas.pixelLine(frame.left, zero, frame.right(), zero);
    }

    cairo_save(cr);
    cairo_rectangle(cr, frame.left, frame.top, frame.width, frame.height);
    cairo_clip(cr);

    // The target as steps over the bins, broken where it has no value or a bin is missing.
    bool drawing = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CutPoint& p = points[i];
        if (!hasTarget(p)) {
            drawing = false;
            continue;
        }
        // A bin joins the previous one when that one was drawn and they are at most 3 half-bins
        // apart; drawing is only true after an earlier bin, so points[i - 1] exists. With bins at
        // 0, 5, 10 and 20 and a half-bin of 2.5, the first three form one line meeting at 2.5 and
        // 7.5, while 20 starts alone at 17.5.
        const bool joined = drawing && p.angle - points[i - 1].angle <= 3 * halfBin;
        const double start = joined ? (points[i - 1].angle + p.angle) / 2 : p.angle - halfBin;
        const bool nextJoined = i + 1 < points.size() && hasTarget(points[i + 1]) &&
                                points[i + 1].angle - p.angle <= 3 * halfBin;
        const double end = nextJoined ? (points[i + 1].angle + p.angle) / 2 : p.angle + halfBin;
        // line_to from the previous step's end draws the vertical riser at the shared midpoint.
        if (joined)
            cairo_line_to(cr, frame.px(start), frame.py(*p.target));
        else
            cairo_move_to(cr, frame.px(start), frame.py(*p.target));
        cairo_line_to(cr, frame.px(end), frame.py(*p.target));
        // Carries to the next bin whether it continues this path.
        drawing = nextJoined;
    }
    canvas.setColour(kTargetInk);
    cairo_set_line_width(cr, 2);
    // Mitre joins keep the corners of the steps square.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);

    // The points left out of the comparison first, so that those compared stay on top.
    bool anyCompared = false, anyLeftOut = false;
    // The first pass draws the points not compared and the second those compared.
    for (const bool compared : {false, true}) {
        for (const CutPoint& p : points) {
            if (p.compared != compared) continue;
            (compared ? anyCompared : anyLeftOut) = true;
            const double x = frame.px(p.angle);
            const double spread = std::abs(p.uncertainty);
            // A zero uncertainty draws no error bar, but the marker is still drawn.
            if (spread > 0)
                drawErrorBar(canvas, x, frame.py(p.measured - spread), frame.py(p.measured + spread),
                             compared ? kMeasuredInk : kNotComparedInk);
            drawMarker(canvas, x, frame.py(p.measured), compared);
        }
    }
    cairo_restore(cr);

    drawAxes(canvas, frame, xTicks, yTicks, axisLabel, "relative intensity");

    std::vector<LegendEntry> legend;
    // Entries appear only for marks the plot actually shows.
    if (anyCompared) legend.push_back({LegendEntry::FilledPoint, "measured ± 1σ"});
    if (anyLeftOut) legend.push_back({LegendEntry::HollowPoint, "measured, not compared"});
    if (std::any_of(points.begin(), points.end(), hasTarget))
        legend.push_back({LegendEntry::Line, "target"});
    drawLegend(canvas, frame, kLegendY, legend);

    canvas.write(path);
}

// ---- Flux histogram -----------------------------------------------------------------

void writeHistogramPicture(const std::string& path, const FluxHistogram& histogram) {
    double low = histogram.low, high = histogram.high;
    // Non-finite bounds fall back to an axis of 0 to 1.
    if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
    if (!(high > low)) {
        // All rays of one flux: a range around it.
        const double half = low != 0 ? std::abs(low) * 0.5 : 0.5;
        low -= half;
        high += half;
    }
    std::uint64_t most = 0;
    for (const std::uint64_t count : histogram.counts) most = std::max(most, count);
    // Leaves 8% above the tallest bar: 250 rays give an axis to 270, and an empty histogram still
    // has a range of 1.
    const double yHigh = std::max(1.0, static_cast<double>(most) * 1.08);

    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Flux per ray");

    const Ticks yTicks = niceTicks(0, yHigh, 6, TickKind::Whole);
    const double left = std::round(leftMargin(canvas, yTicks));
    const Frame frame{left,
                      kPlotTop,
                      std::round(kPictureWidth - left - kPlotRight),
                      kPictureHeight - kPlotTop - kPlotBottom,
                      low,
                      high,
                      0,
                      yHigh};
    const Ticks xTicks = niceTicks(low, high, 7);
    // An empty Ticks leaves out the vertical grid lines, so only count lines lie behind the bars.
    drawGrid(canvas, frame, Ticks{}, yTicks);

    // Bars on whole pixels, a pixel apart when they are wide enough to show it.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    canvas.setColour(kBarInk);
    const std::size_t bins = histogram.counts.size();
    const double binWidth = bins > 0 ? (high - low) / static_cast<double>(bins) : 0;
    const double bottom = std::round(frame.bottom());
    for (std::size_t i = 0; i < bins; ++i) {
        if (histogram.counts[i] == 0) continue;
        const double x0 = std::round(frame.px(low + binWidth * static_cast<double>(i)));
        double x1 = std::round(frame.px(low + binWidth * static_cast<double>(i + 1)));
        // A bar spanning pixels 100 to 110 is drawn 9 wide, leaving a one-pixel gap; narrower bars
        // touch.
        if (x1 - x0 >= 5) x1 -= 1;
        const double top = std::round(frame.py(static_cast<double>(histogram.counts[i])));
        // At least one pixel wide and tall, so a bin of one ray still shows.
        cairo_rectangle(cr, x0, top, std::max(1.0, x1 - x0), std::max(1.0, bottom - top));
    }
    // All bars make one path, filled at once.
    cairo_fill(cr);
    cairo_restore(cr);

    drawAxes(canvas, frame, xTicks, yTicks, "flux per ray", "rays");

    canvas.setColour(kInk);
    canvas.font(kTickSize);
    // Right-aligned at the frame's right edge, 8 pixels above the plot.
    canvas.text("rays of zero flux: " + std::to_string(histogram.zero), frame.right(),
                kPlotTop - 8, 1);

    canvas.write(path);
}

}  // namespace lumiva
