/*
 * Wraps one cairo image surface and its drawing context as a report picture. The constructor
 * paints the surface white, sets antialiasing for shapes and grey antialiasing with slight hinting
 * for text, and leaves the ink colour as the drawing source. Every text helper passes its string
 * through validUtf8 before measuring or showing it. write checks the drawing status, then streams
 * the PNG through writeChunk into a ReportFile, and turns any cairo or file error into a Failure
 * naming the path.
 */
#include "report/canvas.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <numbers>

#include "base/failure.h"
#include "report/report_files.h"
#include "report/report_text.h"

namespace lumiva::plot {

namespace {

constexpr const char* kFace = "DejaVu Sans";

// cairo's PNG stream callback: the closure is the ReportFile handed over by write, and a false
// from its write becomes CAIRO_STATUS_WRITE_ERROR, the status cairo then returns.
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<ReportFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                  : CAIRO_STATUS_WRITE_ERROR;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC's macro or Clang's feature test marks a build under AddressSanitizer.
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
    // The static initialiser runs once per program, so releaseFontCaches is registered once
    // however many canvases are made.
    static const bool registered = std::atexit(releaseFontCaches) == 0;
    (void)registered;
}
#else
void releaseFontCachesAtExit() {}
#endif

}  // namespace

void pictureFailure(const std::string& path, const std::string& reason) {
    // The path is both in the message, escaped, and the named file, which writeCheckReport keeps
    // when it wraps the failure.
    Failure failure("Cannot write the report picture '" + escaped(path) + "': " + reason);
    failure.namedFile(path);
    throw failure;
}

Canvas::Canvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr_(cairo_create(surface_)) {
    releaseFontCachesAtExit();
    // The white background is painted over the whole surface before the ink colour becomes the
    // source.
    setColour(kWhite);
    cairo_paint(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
    setColour(kInk);
}

Canvas::~Canvas() {
    // The context is destroyed before the surface it draws on.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void Canvas::font(double size, bool bold) const {
    cairo_select_font_face(cr_, kFace, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
}

double Canvas::textWidth(const std::string& text) const {
    const std::string valid = validUtf8(text);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, valid.c_str(), &extents);
    // The advance, not the ink width, so that text() aligns text by how far the pen moves.
    return extents.x_advance;
}

double Canvas::digitHeight() const {
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, "0", &extents);
    return extents.height;
}

double Canvas::ascent() const {
    cairo_font_extents_t extents;
    cairo_font_extents(cr_, &extents);
    return extents.ascent;
}

void Canvas::text(const std::string& text, double x, double y, double align) const {
    const std::string valid = validUtf8(text);
    // align scales the width: text 40 wide with align 0.5 starts at x − 20.
    cairo_move_to(cr_, x - align * textWidth(valid), y);
    cairo_show_text(cr_, valid.c_str());
}

void Canvas::upwardText(const std::string& text, double x, double y) const {
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    // A quarter turn to the left reads upwards, and at align 0.5 the text's centre falls on the
    // translated origin (x, y).
    cairo_rotate(cr_, -std::numbers::pi / 2);
    this->text(text, 0, 0, 0.5);
    cairo_restore(cr_);
}

void Canvas::pixelLine(double x0, double y0, double x1, double y1) const {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    // The width is set on every call because callers change it, as the curve pictures do with 2.
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
}

void Canvas::write(const std::string& path) const {
    cairo_surface_flush(surface_);
    // Drawing errors are caught before the ReportFile is opened, so that a broken picture never
    // starts a file.
    cairo_status_t status = cairo_status(cr_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS) pictureFailure(path, cairo_status_to_string(status));
    ReportFile file(path);
    status = cairo_surface_write_to_png_stream(surface_, writeChunk, &file);
    // A failed write is told by close(), with the system's reason.
    file.close();
    // Checked after close, so a file error told by close is thrown first.
    if (status != CAIRO_STATUS_SUCCESS) pictureFailure(path, cairo_status_to_string(status));
}

}  // namespace lumiva::plot
