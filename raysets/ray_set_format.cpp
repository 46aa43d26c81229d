#include "raysets/ray_set_format.h"

#include "raysets/text_formats.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"

namespace lumiva {

namespace {

const RaySetFormat& traceProWriter(bool) { return traceProFormat(); }
const RaySetFormat& zemaxWriter(bool) { return zemaxFormat(); }
const RaySetFormat& tm25Writer(bool wavelengthPerRay) { return tm25Format(wavelengthPerRay); }

// In the order that --format lists them.
constexpr RaySetFormatEntry kFormats[] = {
    {RaysetFormat::Zemax, "zemax", "Zemax text", zemaxWriter, false, false, nullptr, nullptr},
    {RaysetFormat::TracePro, "tracepro", "TracePro text", traceProWriter, false, false, nullptr,
     nullptr},
    {RaysetFormat::ZemaxBinary, "zemax-binary", "Zemax binary", zemaxBinaryFormat, true, true,
     isZemaxBinary, openZemaxBinary},
    {RaysetFormat::Tm25, "tm25", "TM-25", tm25Writer, true, true, isTm25, openTm25},
};

}  // namespace

void RaySetFormat::finish(RaySetFile&, const RaySetFacts&) const {}

std::span<const RaySetFormatEntry> raySetFormats() { return kFormats; }

const RaySetFormatEntry& formatEntry(RaysetFormat format) {
    for (const RaySetFormatEntry& entry : kFormats)
        if (entry.format == format) return entry;
    return kFormats[0];  // not reached: every format has its line
}

const RaySetFormat& raySetFormat(RaysetFormat format) { return formatEntry(format).writer(false); }

}  // namespace lumiva
