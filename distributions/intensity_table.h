#pragma once
// An intensity distribution as the photometric files hold it (type C): intensities over
// C-planes and vertical angles, and the texts that label it. lumiva-check measures one from
// a ray set and writes it as an IES LM-63-2019 file (ies.cpp) or an EULUMDAT file
// (eulumdat.cpp), which the photometric reader (photometric.h) reads back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumiva {

struct IntensityTable {
    // C-planes in degrees, ascending from 0, below 360: C0 towards +X, C90 towards +Y.
    std::vector<double> planes;
    // Vertical angles in degrees from the emission axis (+Z), ascending, 0 ... 180.
    std::vector<double> verticals;
    // intensity[plane][vertical]: flux per steradian, in the unit of the ray set's flux.
    std::vector<std::vector<double>> intensity;
    // The flux the table stands for (the ray set's total), and whether it is in lumens;
    // otherwise the files hold intensities relative to it.
    double flux = 0;
    bool lumens = false;
};

// The labels of a photometric file, from the ray set's text fields or the options; empty
// ones are written as their defaults.
struct PhotometricLabels {
    std::string test;          // IES [TEST]; EULUMDAT's measurement report
    std::string laboratory;    // IES [TESTLAB]
    std::string issueDate;     // IES [ISSUEDATE], YYYY-MM-DD
    std::string manufacturer;  // IES [MANUFAC]; EULUMDAT's company identification
    std::string luminaire;     // IES [LUMINAIRE]; EULUMDAT's luminaire name
    std::string fileName;      // EULUMDAT's file name
    std::vector<std::string> notes;  // IES [OTHER] lines
};

// Gathers rays into an IntensityTable with `step` degrees between planes and between
// vertical angles: each ray counts towards the grid point nearest its direction, and a
// point's intensity is the flux of its cell over the cell's solid angle (a cap of half a
// step at 0 and 180 degrees, shared by every plane).
class IntensityGrid {
public:
    explicit IntensityGrid(double step);
    // A ray of direction cosines (l, m, n) and `flux`.
    void add(double l, double m, double n, double flux);
    // The table of the rays added, standing for `flux` (lumens or not).
    IntensityTable table(double flux, bool lumens) const;
    double step() const { return step_; }

private:
    double step_;
    std::size_t planes_, verticals_;
    std::vector<double> cells_;  // [plane * verticals_ + vertical]; the caps in plane 0
};

// The step for a table of `rays` rays: the smallest of 0.5, 1, 2, 2.5, 5, 10 and 15 degrees
// that leaves at least 200 rays on average to each cell of the forward hemisphere (so a
// value's counting noise is about 7 % there): 10° for 10^5 rays, 5° for 10^6, 1° for 10^7.
double defaultIntensityStep(std::uint64_t rays);

// Whether `step` degrees divides 90 (so that the planes C0, C90, C180, C270 and the
// vertical angles 0, 90, 180 lie on the grid) and lies in 0.5 ... 45.
bool isPhotometricStep(double step);

// The table's intensities as an IES LM-63-2019 file, photometric type C, TILT=NONE, lines
// ending CR LF, numbers with a point: absolute candela (lumens per lamp -1) when the flux is
// in lumens, otherwise candela per 1000 lumens of a lamp rated 1000 lm (relative
// photometry), which `labels.notes` should explain.
std::string iesText(const IntensityTable& table, const PhotometricLabels& labels);

// The same as an EULUMDAT file: no symmetry, intensities in cd/klm of the ray set's flux, the
// lamp's flux the ray set's total in lumens (1000 when the flux has no unit).
std::string eulumdatText(const IntensityTable& table, const PhotometricLabels& labels);

}  // namespace lumiva
