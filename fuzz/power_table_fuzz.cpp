// The spectrum file reader on any text: a spectrum it takes holds at least two points of
// increasing wavelength within 200 ... 3000 nm, powers finite, not negative and not all 0;
// every wavelength drawn from it lies within it; and its colour is a chromaticity.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "fuzz_check.h"
#include "spectra/light_source_power.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumiva;
    using namespace lumiva::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Spectrum s = parseSpectrumText(text, "spectrum.txt");
        check(s.nanometres.size() >= 2 && s.nanometres.size() == s.power.size(),
              "a spectrum has two points or more, each with its power");
        bool light = false;
        for (std::size_t i = 0; i < s.nanometres.size(); ++i) {
            check(s.nanometres[i] >= kShortestWavelength && s.nanometres[i] <= kLongestWavelength,
                  "every wavelength lies in 200 ... 3000 nm");
            check(i == 0 || s.nanometres[i] > s.nanometres[i - 1], "wavelengths increase");
            check(std::isfinite(s.power[i]) && s.power[i] >= 0, "every power is finite and >= 0");
            light = light || s.power[i] > 0;
        }
        check(light, "a spectrum has light");
        const WavelengthDraw draw(s);
        for (const double u : {0.0, 0.25, 0.5, 0.999999}) {
            const double nm = draw.at(u);
            check(nm >= s.nanometres.front() && nm <= s.nanometres.back(),
                  "a drawn wavelength lies within the spectrum");
        }
        const Chromaticity c = chromaticityOf(s);
        check(c.x >= 0 && c.y >= 0 && c.x + c.y <= 1, "a chromaticity lies in the unit triangle");
    } catch (const Failure& failure) {
        checkMessage(failure);
    }
    return 0;
}
