#pragma once
// A source's spectrum: relative spectral power against wavelength, a straight line between
// its points and nothing outside them. It comes from a file of two columns, from the name
// of a CIE reference LED illuminant, or is one wavelength; each ray's wavelength is drawn
// from it (WavelengthDraw), and its colour is that of the CIE 1931 observer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumiva {

struct Spectrum {
    // Ascending wavelengths (nm) and their relative power, at least two points; or a single
    // wavelength with one point.
    std::vector<double> nanometres;
    std::vector<double> power;
    bool single() const { return nanometres.size() == 1; }
};

// Wavelengths a spectrum may hold, nm.
inline constexpr double kShortestWavelength = 200;
inline constexpr double kLongestWavelength = 3000;
// More points than a spectrometer gives (0.1 nm over the whole range): refused.
inline constexpr std::size_t kMostSpectrumPoints = 100000;

// The CIE reference LED illuminant `name` (LED-B1 ... LED-V2, in any letter case). Throws a
// Failure naming every known name for another.
Spectrum namedSpectrum(std::string_view name);
// Whether `name` is one of them.
bool isSpectrumName(std::string_view name);

// The named spectra with their correlated colour temperature and Duv (Ohno's method over
// their chromaticity), in the table's order, for a user choosing one by its temperature.
struct SpectrumNameFacts {
    std::string name;
    double kelvin = 0;
    double duv = 0;
};
std::vector<SpectrumNameFacts> spectrumNames();
// "LED-B1 (2733 K), ..., LED-V2 (4103 K)": every name with its colour temperature.
std::string spectrumNameList();

// One wavelength, nm (in 200 ... 3000; throws a Failure otherwise).
Spectrum singleWavelength(double nanometres);

// The spectrum file at `path`: per line a wavelength in nm and a relative power, separated
// by blanks, a comma or a semicolon (numbers with a point); `#` starts a comment; a first
// line of words (a header) is passed over. The powers are scaled by a power of two, so
// that the largest lies in 1 ... 2: their ratios stay exact, and any finite powers (1e308,
// 1e-300) can be summed. Throws a Failure naming the file and, where one is to blame, the
// line: fewer than two points, wavelengths not increasing or outside 200 ... 3000 nm, a
// power that is negative or not a finite number, every power 0.
Spectrum readSpectrumFile(const std::string& path);
// The same from a text in memory; `path` names it in messages.
Spectrum parseSpectrumText(std::string_view text, const std::string& path);

// Draws wavelengths from a spectrum as a piecewise-linear density: `at(u)` inverts the
// cumulative integral at u in [0, 1).
class WavelengthDraw {
public:
    explicit WavelengthDraw(const Spectrum& spectrum);
    double at(double u) const;

private:
    std::vector<double> nanometres_, power_, cumulative_;  // cumulative_[i]: area below point i
};

// The CIE 1931 chromaticity of a spectrum, from 1 nm sums of its power (a straight line
// between its points) times the colour-matching functions; of a single wavelength, the
// spectrum locus there.
struct Chromaticity {
    double x = 0, y = 0;
};
Chromaticity chromaticityOf(const Spectrum& spectrum);

// The luminous efficacy of radiation of a spectrum read as a density (piecewise linear
// between its points): lumens per watt, 683.002 ∫V(λ)S(λ)dλ / ∫S(λ)dλ; 0 without visible
// light.
double luminousEfficacy(const Spectrum& spectrum);

}  // namespace lumiva
