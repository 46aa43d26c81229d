/*
 * Keeps the table of ray-set formats, and every list and lookup in this file is read from it. Each
 * line pairs an OutputFormat with its option, its names, a writer chooser and its reader hooks. A
 * chooser picks the concrete RaySetFormat from the rays' content. The help texts walk
 * raySetFormats() in table order, so their wording follows the order and flags of kFormats.
 */
#include "raysets/ray_set_format.h"

#include <string>
#include <vector>

#include "raysets/text_formats.h"
#include "raysets/tm25.h"
#include "raysets/zemax_binary.h"

namespace lumiva {

namespace {

const RaySetFormat& traceProWriter(const RayContent&) { return traceProFormat(); }
const RaySetFormat& zemaxWriter(const RayContent&) { return zemaxFormat(); }
// Zemax binary's form follows wavelengthPerRay alone; luminous makes no difference to which writer
// it gets.
const RaySetFormat& zemaxBinaryWriter(const RayContent& content) {
    return zemaxBinaryFormat(content.wavelengthPerRay);
}
// The single-wavelength TM-25 form applies only when the rays carry wavelengths and all of them
// share one. Otherwise the form follows both wavelengthPerRay and luminous.
const RaySetFormat& tm25Writer(const RayContent& content) {
    return content.wavelengthPerRay && content.singleWavelength
               ? tm25SingleWavelengthFormat()
               : tm25Format(content.wavelengthPerRay, content.luminous);
}

// In the order that --format lists them.
constexpr RaySetFormatEntry kFormats[] = {
    {.format = OutputFormat::Zemax,
     .option = "zemax",
     .title = "Zemax text",
     .checkName = "Zemax text",
     .pythonName = "zemax",
     .writer = zemaxWriter,
     .wavelengthPerRay = false,
     .lumensWithWavelengths = false,
     .statesCount = true,
     .keepsUnits = false,
     .statesSource = false,
     .singlePrecision = false,
     .plainRecords = false,
     .slices = nullptr,
     .recognises = nullptr,
     .open = nullptr},
    {.format = OutputFormat::TracePro,
     .option = "tracepro",
     .title = "TracePro text",
     .checkName = "TracePro text",
     .pythonName = "text",
     .writer = traceProWriter,
     .wavelengthPerRay = false,
     .lumensWithWavelengths = false,
     .statesCount = false,
     .keepsUnits = false,
     .statesSource = false,
     .singlePrecision = false,
     .plainRecords = false,
     .slices = nullptr,
     .recognises = nullptr,
     .open = nullptr},
    {.format = OutputFormat::ZemaxBinary,
     .option = "zemax-binary",
     .title = "Zemax binary",
     .checkName = "binary",
     .pythonName = "zemax-binary",
     .writer = zemaxBinaryWriter,
     .wavelengthPerRay = true,
     .lumensWithWavelengths = false,
     .statesCount = true,
     .keepsUnits = true,
     .statesSource = true,
     .singlePrecision = true,
     .plainRecords = true,
     .slices = &kZemaxBinarySlices,
     .recognises = isZemaxBinary,
     .open = openZemaxBinary},
    {.format = OutputFormat::Tm25,
     .option = "tm25",
     .title = "TM-25",
     .checkName = "TM-25",
     .pythonName = "tm25",
     .writer = tm25Writer,
     .wavelengthPerRay = true,
     .lumensWithWavelengths = true,
     .statesCount = true,
     .keepsUnits = false,
     .statesSource = false,
     .singlePrecision = true,
     .plainRecords = true,
     .slices = &kTm25Slices,
     .recognises = isTm25,
     .open = openTm25},
};

}  // namespace

// The default writes nothing, leaving the header as first written.
void RaySetFormat::finish(RaySetFile&, const RaySetFacts&) const {}

// Builds two lists in table order. One holds the titles of formats told by their bytes, joined
// with commas. The other holds the text formats' titles without their last " text", joined as "a,
// b or c" and followed by a single " text". With this table that gives "Zemax binary, TM-25, Zemax
// or TracePro text".
std::string readFormatsText() {
    std::string told, text;
    std::vector<std::string> texts;
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        if (entry.recognises) {
            told += std::string(told.empty() ? "" : ", ") + entry.title;
        } else {
            // "Zemax text" and "TracePro text" read as "Zemax or TracePro text".
            std::string title = entry.title;
            // A title that has no " text" is kept whole.
            const std::size_t suffix = title.rfind(" text");
            texts.push_back(suffix == std::string::npos ? title : title.substr(0, suffix));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + texts[i];
    if (!texts.empty()) text += " text";
    // The comma between the two halves appears only when both are non-empty.
    return told + (told.empty() || text.empty() ? "" : ", ") + text;
}

std::span<const RaySetFormatEntry> raySetFormats() { return kFormats; }

const RaySetFormatEntry& formatEntry(OutputFormat format) {
    for (const RaySetFormatEntry& entry : kFormats)
        if (entry.format == format) return entry;
    // Gives the first line so that a reference is always returned.
    return kFormats[0];  // not reached: every format has its line
}

// Default RayContent means no wavelength per ray and no lumens, so each format's plain watts
// writer is chosen.
const RaySetFormat& raySetFormat(OutputFormat format) { return formatEntry(format).writer({}); }

// Lists the formats whose wavelengthPerRay is set, in table order. Here that gives "Zemax binary
// or TM-25", or "--format zemax-binary or --format tm25".
std::string wavelengthFormatsText(bool asOptions) {
    std::vector<std::string> names;
    for (const RaySetFormatEntry& entry : raySetFormats())
        if (entry.wavelengthPerRay)
            names.push_back(asOptions ? std::string("--format ") + entry.option : entry.title);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace lumiva
