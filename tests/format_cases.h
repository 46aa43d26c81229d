#pragma once
// The tests' table of formats: what each line of the table of formats (raySetFormats())
// must be, written out by hand. FormatTable.EveryLineHasItsCase fails for a line without
// one here; the tests that go over the table (reading back what each writer wrote,
// converting between every two formats, lumiva-gen --format) then take a new format too.

#include <cstddef>

#include "raysets/ray_set_format.h"

namespace lumiva::test {

struct FormatCase {
    OutputFormat format;
    const char* option;
    const char* title;
    const char* checkName;
    const char* pythonName;
    bool wavelengthPerRay;
    bool singlePrecision;
    bool statesCount;
    std::size_t recordBytes;          // a ray of seven fields; 0 for a line of text
    std::size_t spectralRecordBytes;  // a ray in watts with its wavelength; 0 for none
};

inline constexpr FormatCase kFormatCases[] = {
    {OutputFormat::Zemax, "zemax", "Zemax text", "Zemax text", "zemax", false, false, true, 0, 0},
    {OutputFormat::TracePro, "tracepro", "TracePro text", "TracePro text", "text", false, false,
     false, 0, 0},
    // Seven float32, or eight with the wavelength.
    {OutputFormat::ZemaxBinary, "zemax-binary", "Zemax binary", "binary", "zemax-binary", true,
     true, true, 28, 32},
    // Seven float32, or nine: the radiant flux, the wavelength and the luminous flux.
    {OutputFormat::Tm25, "tm25", "TM-25", "TM-25", "tm25", true, true, true, 28, 36},
};

inline const FormatCase* formatCaseOf(OutputFormat format) {
    for (const FormatCase& c : kFormatCases)
        if (c.format == format) return &c;
    return nullptr;
}

}  // namespace lumiva::test
