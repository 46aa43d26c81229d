#pragma once
// A report picture to draw on with cairo: white, antialiased, labelled in DejaVu Sans, and
// written as a PNG file. The drawing helpers live in namespace plot, apart from the
// project's other colour types.

#include <cairo.h>

#include <string>

namespace lumiva::plot {

struct Rgb {
    double r, g, b;
};

constexpr Rgb rgb(unsigned hex) {
    return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0};
}

inline constexpr Rgb kWhite = rgb(0xffffff);
inline constexpr Rgb kInk = rgb(0x222222);
inline constexpr Rgb kFrameInk = rgb(0x555555);
inline constexpr Rgb kGridInk = rgb(0xe8e8e8);
inline constexpr Rgb kNoValue = rgb(0xd4d4d4);
// The measured data, the data left out of a comparison, and the target, in every plot.
inline constexpr Rgb kMeasuredInk = rgb(0x1f4e99);
inline constexpr Rgb kNotComparedInk = rgb(0x9a9a9a);
inline constexpr Rgb kTargetInk = rgb(0xe06c00);

inline constexpr double kTitleSize = 17;
inline constexpr double kLabelSize = 14;
inline constexpr double kTickSize = 12;

// Throws the Failure of a picture that cannot be written, naming its file.
[[noreturn]] void pictureFailure(const std::string& path, const std::string& reason);

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }

    void setColour(const Rgb& colour) const {
        cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    }

    void font(double size, bool bold = false) const;
    double textWidth(const std::string& text) const;
    // The height of a digit in the current font: what centres a label on a tick.
    double digitHeight() const;
    double ascent() const;

    // `text` with its left (align 0), centre (0.5) or right (1) at x, its baseline at y.
    void text(const std::string& text, double x, double y, double align) const;
    // The same turned a quarter to the left, to be read upwards: the baseline is the
    // vertical line at x, `y` the text's centre.
    void upwardText(const std::string& text, double x, double y) const;

    // A one-pixel line between pixel centres, crisp on whole coordinates.
    void pixelLine(double x0, double y0, double x1, double y1) const;

    // The picture as a PNG file at `path`, replaced whole.
    void write(const std::string& path) const;

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}  // namespace lumiva::plot
