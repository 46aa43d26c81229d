#pragma once
// What a check of a ray set found: the structural checks, the figures, the far and near
// fields beside the target, and the verdict. The check fills it (ray_check.h); the summary
// lines, the report's pictures and summary.json only show it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "distributions/intensity_table.h"
#include "spectra/colour_temperature.h"
#include "verification/statistical_tests.h"

namespace lumiva {

// One structural rule and the rays that break it.
struct StructuralFinding {
    std::string rule;       // "header count = records", "finite fields", "|(L, M, N)| = 1", ...
    std::uint64_t offending = 0;
    std::uint64_t firstRay = 0;  // 1-based; 0 when none offends
    double offendingFluxShare = 0;  // of the total |flux|
    bool judged = true;  // false: reported only (a direction kept after its last attempt)
    bool failed = false;
    bool byFlux = false;  // fails by the share of the flux outside (the containment rules)
    // What the offending rays were, for a rule that several kinds of ray break: "2
    // negative, 1 zero". Empty otherwise.
    std::string kinds = {};
};

// A map over a rectangle of bins: row-major, row iy from yLow upwards, column ix from xLow.
// Bins left out (outside the domain, too few rays) hold no value.
struct BinMap {
    int nx = 0, ny = 0;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    std::string xLabel, yLabel, valueLabel;  // "θx (deg)", "θy (deg)", "relative intensity"
    std::vector<std::optional<double>> values;

    const std::optional<double>& at(int ix, int iy) const {
        return values[static_cast<std::size_t>(iy) * nx + ix];
    }
};

// A cut through the far field: measured bins with their sampling uncertainty, and the
// target over the same bins.
struct CutPoint {
    double angle = 0;  // the bin's centre, degrees
    double measured = 0;
    double uncertainty = 0;  // one standard deviation, from the bin's sum of squared fluxes
    std::optional<double> target;  // none without a target or where it is left out
    bool compared = false;  // the bin takes part in the comparison
};

struct Cut {
    std::string name;  // "x-z" or "y-z"
    std::vector<CutPoint> points;
};

struct FluxHistogram {
    double low = 0, high = 0;  // the flux range of the bins
    std::vector<std::uint64_t> counts;
    std::uint64_t zero = 0;  // rays of flux exactly 0 (also in the first bin)
};

// One statistical test of the far field against the target: whether the deviation it
// measures is beyond the sampling noise (significance beside its limit), and how large it
// is in the measure the tolerance applies to, with where it is largest.
struct FarFieldTest {
    std::string name;     // "far-field map", "rings", "encircled flux", "flux outside the beam"
    std::string measure;  // what `deviation` is: "RMS over the peak", "largest |dF|", ...
    int bins = 0;         // the bins, rings or points the test is taken over
    double significance = 0, limit = 0;  // e.g. reduced chi-square beside its limit
    double deviation = 0;                // in the tolerance's measure
    std::string where;                   // where the deviation is largest
    bool significant = false;
    // The deviation with its sampling noise, and where it stands against the tolerance
    // (judged for every test, counted in the verdict where the test is significant).
    DeviationEstimate estimate = {};
    Standing standing = Standing::Undecided;
};

struct FarFieldComparison {
    int wellSampledBins = 0;
    int excludedBins = 0;      // outside a profile's range (User Defined)
    int brightBins = 0;        // well sampled and at least 5 % of the peak: the RMS's bins
    double rmsDeviation = 0;   // relative to the target's peak, sampling noise removed
    double rmsUncertainty = 0;  // one standard deviation of rmsDeviation
    // The mean square the RMS is the root of, before the root (below 0 when the noise
    // exceeds the deviation), and one standard deviation of it.
    double meanSquare = 0, meanSquareUncertainty = 0;
    double plainRms = 0;       // the same, noise included
    double reducedChiSquare = 0;
    double chiSquareLimit = 0;  // the χ² quantile of the false-alarm share, over dof
    int degreesOfFreedom = 0;
    double fluxScale = 0;  // the target's flux over the compared bins / the rays' flux in them
    bool withinNoise = false;      // no test finds a significant deviation
    // Every significant deviation is within the tolerance beyond its noise; some is beyond
    // it. Neither: some cannot be told from the tolerance with these rays.
    bool withinTolerance = false;
    bool beyondTolerance = false;
    std::vector<FarFieldTest> tests;
    double falseAlarm = 0;  // for correct sets, of all the tests together (Bonferroni)
    // The standard deviations by which a deviation must stand off the tolerance to be
    // beyond or within it: the normal quantile of each test's share of falseAlarm.
    double toleranceZ = 0;
    // False when the far field cannot agree: the rays carry no flux in the domain, the
    // target is 0 on it, or the figures are not finite. tooFew: fewer than two bins could
    // be judged, which leaves the verdict to the structure.
    bool comparable = true;
    bool tooFew = false;
    // The spectrum's and the colour's tests are among `tests` (a target with a spectrum,
    // rays with wavelengths).
    bool withColour = false;
    // The near field's test is among `tests` (a target whose emitter's spatial law is not
    // Uniform, its emitter judged).
    bool withNearField = false;
};

// A curve against an angle in degrees, sampled at equal steps from `from`; the target's
// over the same angles, empty without one.
struct AngleCurve {
    double from = 0, step = 0;
    std::vector<double> measured, target;
    // Where the measured curve sums rays (the profile): each point's standard deviation,
    // on the same scale, and its effective number of rays, (Σw)² / Σw²; empty elsewhere.
    std::vector<double> sigma, effectiveRays;
};

// A profile point from fewer effective rays than this has a standard deviation above 10 %
// of its value: it is marked, and the profile is not scaled to it.
inline constexpr double kFewProfileRays = 100;

// The beam in one plane through the axis: full angles in degrees where the intensity
// falls to 50 % (beam angle) and 10 % (field angle) of the plane's peak, measured and
// target; none where the curve does not fall that far.
struct PlaneBeam {
    std::string name;  // "C0-C180 (x-z)", "C90-C270 (y-z)"
    std::optional<double> beamAngle, fieldAngle;
    std::optional<double> targetBeamAngle, targetFieldAngle;
    // The intensity along the plane against the signed angle from +z (towards +x or +y),
    // each relative to its own peak: what the polar diagram draws.
    AngleCurve intensity;
};

// The figures a lighting engineer reads off a beam. Directions in (θx, θy), degrees.
struct BeamFigures {
    std::vector<PlaneBeam> planes;
    // The brightest bin of the measured far field.
    std::optional<double> peakX, peakY;
    // The flux's mean direction, and its offset from the target's (from +z without one).
    double centroidX = 0, centroidY = 0;
    std::optional<double> targetCentroidX, targetCentroidY;
    double offsetX = 0, offsetY = 0;
    // The share of the flux where the target is below kBeamEdge of its peak.
    std::optional<double> outsideBeamShare;
    // Against the polar angle: the intensity averaged over azimuth, relative to the
    // target's greatest (the measured one's without a target), and the share of the flux
    // within each angle.
    AngleCurve profile, cumulative;
};

// PassPossiblyCut: the rays pass, but the file's last line has no line end, so the file
// may have been cut short inside its last number, which then reads as another number.
// PassWithDeviation: a test sees a deviation beyond the sampling noise, within the tolerance
// beyond the noise. Undecided: a test sees a deviation beyond the sampling noise that the
// noise leaves on neither side of the tolerance; it does not pass, as a deviation beyond
// the tolerance would not.
enum class Verdict { Pass, PassWithDeviation, PassPossiblyCut, Undecided, Mismatch };

inline bool passed(Verdict verdict) {
    return verdict != Verdict::Mismatch && verdict != Verdict::Undecided;
}

// The verdict as the summary and the report's page show it.
inline const char* verdictHeadline(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "PASS";
        case Verdict::PassWithDeviation:
            return "PASS WITH DEVIATION";
        case Verdict::PassPossiblyCut:
            return "PASS, POSSIBLY CUT";
        case Verdict::Undecided:
            return "DEVIATION, MORE RAYS NEEDED";
        case Verdict::Mismatch:
            return "MISMATCH";
    }
    return "";
}

// What a TM-25 ray set's header states, beside what its rays hold.
struct Tm25Facts {
    std::int32_t version = 0;
    std::int32_t creationMethod = 0;
    std::int32_t spectralIdentifier = 0;
    std::string date;
    // The text fields that are not empty: name, value (whole).
    std::vector<std::pair<std::string, std::string>> texts;
    // The columns beyond position and direction, by name.
    std::vector<std::string> columns;
    std::size_t spectrumTables = 0;
    // The header's totals (NaN or 0: not stated) and the sums of the flux columns; a sum
    // is present only where the column is.
    double statedLuminous = 0, statedRadiant = 0;
    std::optional<double> luminousSum, radiantSum;
    // The header's wavelength range (nm), NaN when not stated, and the rays' (nm).
    double statedMinWavelength = 0, statedMaxWavelength = 0;
    std::optional<double> minWavelength, maxWavelength;
};

// The colour of the rays within a ring of polar angle, beside the target's.
struct ColourRing {
    double from = 0, to = 0;  // degrees
    double share = 0;         // of the rays' flux
    double effectiveRays = 0;
    double x = 0, y = 0, sigmaX = 0, sigmaY = 0;  // CIE 1931
    // CIE 1976 u'v' distance from the whole set's colour, and the target's from its own.
    double shift = 0, sigmaShift = 0;  // sigmaShift: √ of the trace of (u', v')'s covariance
    std::optional<double> targetX, targetY, targetShift;
    // u'v' distance between the rays' colour and the target's, sampling noise removed.
    std::optional<double> difference;
    bool judged = false;  // in the colour test
};

// The colour of a direction's bins: tristimulus values per steradian, relative to the
// greatest Y; rows from yLow upwards as in BinMap. Degrees.
struct ColourMap {
    int nx = 0, ny = 0;
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    std::vector<Tristimulus> values;
};

// The figures of the light of rays with wavelengths, beside the target's where it gives a
// spectrum.
struct SpectralFigures {
    // The spectrum in 1 nm bins centred on whole nanometres from `from`: the share of the
    // flux relative to the largest bin's, with its sampling uncertainty; the target's over
    // the same bins (empty without one), relative to its own largest.
    double from = 0;
    std::vector<double> measured, uncertainty, target;
    double peak = 0, centroid = 0;  // nm
    std::optional<double> targetPeak, targetCentroid;
    double x = 0, y = 0, sigmaX = 0, sigmaY = 0;
    std::optional<double> targetX, targetY;
    std::optional<ColourTemperature> cct, targetCct;  // none: n/a
    double efficacy = 0;  // lm/W of the radiant flux (luminous efficacy of radiation)
    std::optional<double> targetEfficacy;
    std::vector<ColourRing> rings;
    ColourMap colourMap;
    std::string targetName;  // the target spectrum's description, empty without one
    std::vector<FarFieldTest> tests;  // the spectrum's and the colour's, with a target
};

// What the window's reading of User Defined .ang profiles (whole-number cuts, values
// carried over at their mean) costs against the profiles read smoothly, over the domain.
struct ReadingCost {
    // √(mean over the domain's solid angle of (I_window − I_smooth)²) / the smooth peak.
    double rmsOverPeak = 0;
    // (∫ I_window dΩ − ∫ I_smooth dΩ) / ∫ I_smooth dΩ: negative when the reading takes flux.
    double fluxDifference = 0;
};

// How the target read a User Defined source's profiles: the window's way (a weighted run
// of .ang files), with the mean values it carries over, and what that reading costs.
struct TargetReading {
    bool window = false;  // false: read smoothly (equal flux, a photometric file)
    std::string why;      // "a weighted run of .ang files", "a set drawn at equal flux", ...
    double carriedY = 0, carriedX = 0;
    std::optional<ReadingCost> cost;
};

struct CheckResult {
    std::string path;
    // The intensity table measured from the rays, when asked for, and whether the flux is
    // in lumens (a binary header's or TM-25 flux type).
    std::optional<IntensityTable> intensity;
    bool fluxLuminous = false;
    // The fluxes' unit as the header states it: "W" or "lm"; empty where it states none
    // (the text formats, rays in memory), the fluxes then relative.
    std::string fluxUnit;
    std::string format;  // the table of formats' checkName: "binary", "TM-25", "Zemax text", ...
    std::string target;  // a line describing the target, empty without one

    // Figures.
    std::uint64_t rays = 0;
    double totalFlux = 0;
    double minFlux = 0, meanFlux = 0, maxFlux = 0;
    double zeroFluxShare = 0;
    double effectiveRays = 0;  // (Σw)² / Σw²
    std::optional<double> fillUniformity;  // 1 - RMS / mean of rays per cell on the emitter
    std::optional<double> fillUniformityNoise;  // what counting noise alone gives
    std::uint64_t headerLines = 0;
    std::optional<Tm25Facts> tm25;
    std::uint64_t bytesRead = 0;  // of the whole file, header included

    // With a target: whether the emitter's rules (z = 0, points inside the emitter) and the
    // near field were judged, and why; the light (far field, rings, spectrum) always is.
    bool emitterJudged = false;
    std::string judgedWhy;
    // A User Defined target's reading of its profiles; none for the other types.
    std::optional<TargetReading> reading;

    std::vector<StructuralFinding> structure;
    bool structureSound = true;
    // What the check cannot judge but the user should know, one sentence each.
    std::vector<std::string> warnings;

    // Far field (with a target): intensity relative to the target's peak.
    std::optional<BinMap> farMeasured, farTarget, farDifference;
    // The difference in units of its sampling uncertainty, where the bins are judged.
    std::optional<BinMap> farDifferenceSigma;
    std::vector<Cut> cuts;
    std::optional<FarFieldComparison> comparison;
    std::string farFieldNote;  // why the far field was not compared, when it was not

    // Near field: flux per area relative to the target's (or the mean's) uniform value.
    std::optional<BinMap> nearMeasured;

    FluxHistogram fluxHistogram;

    std::optional<BeamFigures> beam;

    // Rays with wavelengths: their spectrum and colour.
    std::optional<SpectralFigures> spectral;

    double tolerance = 0.02;
    bool strict = false;  // within the noise only: any significant deviation is a mismatch
    Verdict verdict = Verdict::Pass;
    std::string verdictReason;

    // With a near field tested against the target's spatial law: the flux per area the
    // target expects, on the measured map's scale, and the difference in units of each
    // judged cell's sampling uncertainty (as the far field's).
    std::optional<BinMap> nearTarget;
    std::optional<BinMap> nearDifferenceSigma;
    // The near field's test judged on its own, when the far field was not compared and has
    // no tests to take it among: the verdict is then the near field's.
    std::optional<FarFieldComparison> nearAlone;
};

// The name of the near field's test, among the far field's or alone.
inline constexpr const char* kNearFieldTestName = "near-field map";

// The near field's test, where the check made one: judged alone, or among the far field's.
inline const FarFieldTest* nearFieldTest(const CheckResult& r) {
    const std::optional<FarFieldComparison>& c = r.nearAlone ? r.nearAlone : r.comparison;
    if (!c || (!r.nearAlone && !c->withNearField)) return nullptr;
    for (const FarFieldTest& t : c->tests)
        if (t.name == kNearFieldTestName) return &t;
    return nullptr;
}

}  // namespace lumiva
