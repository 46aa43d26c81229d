#pragma once
// Directions for rays that all carry the same flux: drawn with a density proportional to
// the relative intensity over the run's domain, so that the intensity shows in where the
// rays go instead of in their weights. A tabulated distribution is inverted: one pair of
// fractions (one Sobol point when smoothed) gives one direction, with no rejection, so a
// low-discrepancy sequence keeps its even spread.
//
// The table's rows are slices of the polar angle measured as a fraction s = θ / θedge(φ)
// of the domain's edge at that azimuth (the aperture limits, and θmax), its columns equal
// slices of the azimuth over the extent. Every cell therefore lies wholly inside the
// domain, whatever the shape of the limits, and the last row follows the edge.

#include <cstddef>
#include <vector>

#include "generation/emission.h"
#include "generation/random_source.h"
#include "generation/relative_intensity.h"
#include "generation/run_parameters.h"

namespace lumiva {

// The two fractions of one equal-flux direction, each in [0, 1): `polar` picks the row
// and the place within it, `azimuth` the column and the place within it.
struct DirectionFractions {
    double polar = 0, azimuth = 0;
};

class EqualFluxDirections {
public:
    // Fine enough that a 1° Gaussian still spans several rows at θmax = 90°, and small
    // enough that tabulating costs a fraction of a run of a few million rays.
    static constexpr std::size_t kRows = 1024;
    static constexpr std::size_t kColumns = 512;

    // Tabulates the intensity over the domain. Throws a Failure when the domain has no
    // solid angle, or the intensity is 0 over all of it, or negative or not a finite
    // number somewhere in it. The distributions `intensity` refers to must outlive this.
    explicit EqualFluxDirections(const RelativeIntensity& intensity);
    // p_ refers into intensity_, so a copy would refer into the original.
    EqualFluxDirections(const EqualFluxDirections&) = delete;
    EqualFluxDirections& operator=(const EqualFluxDirections&) = delete;

    // A direction's fractions from the run's sequences: the attempt of a weighted run
    // (two grid draws, and a Sobol point when angular smoothing is on), made once.
    // Grid draws are taken at the middle of their step, so that neither end of [0, 1)
    // is reached.
    static DirectionFractions draw(const RunParameters& p, RandomSource& random,
                                   SobolStream& sobol);

    // The direction of a pair of fractions; always inside the domain.
    EmissionDirection direction(const DirectionFractions& f) const;

    // What every ray carries: the mean relative intensity over the domain, ∫ I dΩ / Ω.
    double flux() const { return flux_; }
    // Ω, the domain's solid angle in steradians, as tabulated.
    double solidAngle() const { return solidAngle_; }

private:
    // The polar angle of the domain's edge at this azimuth.
    double edge(double sinPhi, double cosPhi) const;
    // The versines (1 - cos θ) of row r's two polar bounds at an azimuth whose edge is e.
    void rowBounds(std::size_t r, double e, double& lower, double& upper) const;

    RelativeIntensity intensity_;
    const RunParameters& p_;  // intensity_'s own
    // With elliptical limits of equal apertures the edge does not depend on the azimuth;
    // the rows' versines are then tabulated once.
    bool roundEdge_ = false;
    std::vector<double> roundVersines_;  // kRows + 1, when roundEdge_
    std::vector<double> rowSums_;        // running sums of the rows' weights
    std::vector<double> cellSums_;       // per row, running sums of its cells' weights
    double solidAngle_ = 0;
    double flux_ = 0;
};

}  // namespace lumiva
