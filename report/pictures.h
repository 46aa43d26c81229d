#pragma once
// The report's pictures: heat maps of the far and near fields, the far field's cuts and
// the flux histogram, drawn with cairo and written as PNG files. A failure throws a
// Failure naming the file. Each kind is a file of its own (map_picture.cpp,
// cut_picture.cpp, histogram_picture.cpp) over the shared canvas (canvas.h) and the one
// way of drawing axes, legends and colour bars (plot_axes.h).

#include <string>
#include <vector>

#include "verification/check_result.h"

namespace lumiva {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// A map's colours: Sequential runs from 0 (dark violet) to `top` (yellow), as viridis
// does; Diverging from -top (blue) through 0 (white) to +top (red). Bins without a value
// are light grey.
struct MapScale {
    enum Kind { Sequential, Diverging } kind = Sequential;
    double top = 1;
};

// Where a map picture draws the bins, in whole pixels, with as many pixels per unit on
// one axis as on the other. All zero for a map that cannot be drawn.
struct PlotArea {
    int left = 0, top = 0, width = 0, height = 0;
};
PlotArea mapPlotArea(const BinMap& map);

// `degrees`: the axes are angles, ticked at steps such as 15, 30 or 45 degrees.
void writeMapPicture(const std::string& path, const BinMap& map, const std::string& title,
                     const MapScale& scale, bool degrees);
// `axisLabel` names the angle, such as "θx (deg)".
void writeCutPicture(const std::string& path, const Cut& cut, const std::string& title,
                     const std::string& axisLabel);
void writeHistogramPicture(const std::string& path, const FluxHistogram& histogram);
// The intensity along the planes C0-C180 and C90-C270 around the axis, each relative to
// its peak, measured solid and target dashed (polar_picture.cpp).
void writePolarPicture(const std::string& path, const std::vector<PlaneBeam>& planes);
// A curve against polar angle, measured solid and target dashed (angle_curve_picture.cpp).
void writeAngleCurvePicture(const std::string& path, const AngleCurve& curve,
                            const std::string& title, const std::string& valueLabel);

// The light of rays with wavelengths (light_pictures.cpp): the spectrum relative to its
// largest bin with a band of ±1σ, the target dashed; x and y of each ring of polar angle
// with their ±1σ, the target's dashed; the far field with each bin in its own colour
// (sRGB), as bright as its intensity relative to the brightest.
void writeSpectrumPicture(const std::string& path, const SpectralFigures& figures);
void writeColourAnglePicture(const std::string& path, const SpectralFigures& figures);
void writeColourMapPicture(const std::string& path, const ColourMap& map);

}  // namespace lumiva
