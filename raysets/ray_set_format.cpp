#include "raysets/ray_set_format.h"

#include <string>
#include <vector>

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
    {OutputFormat::Zemax, "zemax", "Zemax text", zemaxWriter, false, false, nullptr, nullptr},
    {OutputFormat::TracePro, "tracepro", "TracePro text", traceProWriter, false, false, nullptr,
     nullptr},
    {OutputFormat::ZemaxBinary, "zemax-binary", "Zemax binary", zemaxBinaryFormat, true, true,
     isZemaxBinary, openZemaxBinary},
    {OutputFormat::Tm25, "tm25", "TM-25", tm25Writer, true, true, isTm25, openTm25},
};

}  // namespace

void RaySetFormat::finish(RaySetFile&, const RaySetFacts&) const {}

std::string readFormatsText() {
    std::string told, text;
    std::vector<std::string> texts;
    for (const RaySetFormatEntry& entry : raySetFormats()) {
        if (entry.recognises) {
            told += std::string(told.empty() ? "" : ", ") + entry.title;
        } else {
            // "Zemax text" and "TracePro text" read as "Zemax or TracePro text".
            std::string title = entry.title;
            const std::size_t suffix = title.rfind(" text");
            texts.push_back(suffix == std::string::npos ? title : title.substr(0, suffix));
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == texts.size() ? " or " : ", ") + texts[i];
    if (!texts.empty()) text += " text";
    return told + (told.empty() || text.empty() ? "" : ", ") + text;
}

std::span<const RaySetFormatEntry> raySetFormats() { return kFormats; }

const RaySetFormatEntry& formatEntry(OutputFormat format) {
    for (const RaySetFormatEntry& entry : kFormats)
        if (entry.format == format) return entry;
    return kFormats[0];  // not reached: every format has its line
}

const RaySetFormat& raySetFormat(OutputFormat format) { return formatEntry(format).writer(false); }

}  // namespace lumiva
