// The polar intensity diagram: the beam's two planes around the axis, +z upwards.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/angles.h"
#include "report/canvas.h"
#include "report/pictures.h"
#include "report/plot_axes.h"

namespace lumiva {

using namespace plot;

namespace {

// A legend row a plane, under the title.
constexpr double kLegendY[] = {46, 64};
// Each plane's colour; the target's curve is the same colour, dashed.
constexpr Rgb kPlaneInks[] = {kMeasuredInk, rgb(0x2e8b57)};

}  // namespace

// Draws the grid, then each plane's target and measured curves over it with one legend row a
// plane, and writes the picture to `path`. Only the first two planes are drawn, as kPlaneInks and
// kLegendY hold two entries each.
void writePolarPicture(const std::string& path, const std::vector<PlaneBeam>& planes) {
    Canvas canvas(kPictureWidth, kPictureHeight);
    cairo_t* cr = canvas.cr();
    drawTitle(canvas, "Polar intensity diagram");

    // The outer ring, 170 px out, stands for the peak, 1.
    const double cx = kPictureWidth / 2.0, cy = 280, radius = 170;
    // Circles at quarters of the peak, and spokes every 30°, labelled from +z.
    canvas.setColour(kGridInk);
    cairo_set_line_width(cr, 1);
    // Rings and spokes form one path, stroked once below; a new sub-path keeps each circle from
    // being joined to the last one by a line.
    for (int ring = 1; ring <= 4; ++ring) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, radius * ring / 4, 0, 2 * kPi);
    }
    for (int spoke = 0; spoke < 12; ++spoke) {
        // Clockwise from +z at the top; y takes the negative cosine because canvas y grows
        // downwards.
        const double a = spoke * kPi / 6;
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + radius * std::sin(a), cy - radius * std::cos(a));
    }
    cairo_stroke(cr);
    canvas.setColour(kInk);
    canvas.font(kTickSize);
    for (int spoke = 0; spoke < 12; ++spoke) {
        const double a = spoke * kPi / 6;
        // Spokes on the left half get negative labels: spoke 7 gives 210 − 360 = −150°.
        const int label = spoke <= 6 ? spoke * 30 : spoke * 30 - 360;
        const double x = cx + (radius + 16) * std::sin(a);
        const double y = cy - (radius + 16) * std::cos(a) + canvas.digitHeight() / 2;
        canvas.text(std::to_string(label) + "°", x, y, 0.5);
    }
    for (int ring = 1; ring <= 4; ++ring)
        canvas.text(ring == 4 ? "1" : "0." + std::to_string(ring * 25), cx + 3,
                    cy - radius * ring / 4 - 3, 0);

    // As wide as the picture, so that each legend row is centred across the whole of it.
    const Frame whole{0, 0, static_cast<double>(kPictureWidth), 1, 0, 1, 0, 1};
    for (std::size_t k = 0; k < planes.size() && k < 2; ++k) {
        std::vector<LegendEntry> legend;
        const AngleCurve& curve = planes[k].intensity;
        for (const bool target : {true, false}) {
            const std::vector<double>& values = target ? curve.target : curve.measured;
            if (values.empty()) continue;
            bool drawing = false;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const double r = values[i];
                // A non-finite value breaks the curve: the next finite one moves instead of
                // drawing a line, leaving a gap.
                if (!std::isfinite(r)) {
                    drawing = false;
                    continue;
                }
                // With from −90 and step 1, sample 90 points straight up.
                const double a = (curve.from + curve.step * static_cast<double>(i)) * kPi / 180;
                // Values above 1.05 stay at 1.05 × 170 ≈ 178.5 px, just outside the outer ring;
                // negative ones sit at the centre.
                const double rr = radius * std::clamp(r, 0.0, 1.05);
                const double x = cx + rr * std::sin(a), y = cy - rr * std::cos(a);
                if (drawing)
                    cairo_line_to(cr, x, y);
                else
                    cairo_move_to(cr, x, y);
                drawing = true;
            }
            canvas.setColour(kPlaneInks[k]);
            cairo_set_line_width(cr, target ? 1.5 : 2);
            // Dashing is reset after the stroke so that later lines start solid.
            setDashed(canvas, target);
            cairo_stroke(cr);
            setDashed(canvas, false);
            legend.push_back({LegendEntry::Line,
                              planes[k].name + (target ? " target" : " measured"), kPlaneInks[k],
                              target});
        }
        // The measured curve's entry first: the target is drawn first, under it.
        std::reverse(legend.begin(), legend.end());
        drawLegend(canvas, whole, kLegendY[k], legend);
    }
    canvas.write(path);
}

}  // namespace lumiva
