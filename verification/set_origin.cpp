/*
 * Reads a ray set's header to tell whether the generator wrote it. A format that states its source
 * is judged by its binary description's opening words alone. Otherwise a TM-25 header must open
 * both its creator and its data reference with the generator's words. Any other set keeps the
 * default origin. A match also reads from the same text whether the run drew at equal flux.
 */
#include "verification/set_origin.h"

#include <string_view>

#include "raysets/tm25.h"

namespace lumiva {

namespace {

// As lumiva-gen begins them (generation/ray_run.cpp, cli/command_line.cpp and
// cli/cli_options.cpp).
constexpr std::string_view kGeneratorDescription = "Lumiva LED ray set, ";
constexpr std::string_view kGeneratorCreator = "Lumiva LED ";
constexpr std::string_view kGeneratorReference = "lumiva-gen ";

// A text shorter than the prefix compares unequal, so it never matches.
bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

SetOrigin originOf(const RaySetInfo& info) {
    SetOrigin origin;
    // Returns here either way, so such a format is never judged by TM-25 texts.
    if (formatEntry(info.format).statesSource) {
        const std::string& description = info.binary.source.description;
        if (!startsWith(description, kGeneratorDescription)) return origin;
        origin.byGenerator = true;
        origin.evidence = "its binary description says so";
        // Set to true or false only on a match; an unmatched set leaves it empty.
        origin.equalFlux = description.find(", equal flux") != std::string::npos;
        return origin;
    }
    if (info.tm25) {
        const std::string& creator = info.tm25->texts[kTm25RayFileCreator];
        const std::string& reference = info.tm25->texts[kTm25DataReference];
        if (!startsWith(creator, kGeneratorCreator) || !startsWith(reference, kGeneratorReference))
            return origin;
        origin.byGenerator = true;
        origin.evidence = "its TM-25 ray-file creator and data reference say so";
        origin.equalFlux = reference.find(" --equal-flux") != std::string::npos;
    }
    return origin;
}

}  // namespace lumiva
