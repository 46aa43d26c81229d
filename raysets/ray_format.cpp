/*
 * Builds each text header by passing the ray count and header counts to the format's table entry,
 * and writes ray lines of seven exponent fields ending in CR LF.
 */
#include "raysets/ray_format.h"

#include "raysets/number_format.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

std::string rayHeader(OutputFormat format, std::int64_t rayCount, const HeaderCounts& counts) {
    RaySetFacts facts;
    facts.rayCount = rayCount;
    facts.counts = counts;
    return raySetFormat(format).header(facts);
}

std::size_t formatRayLine(const double (&fields)[7], char* out) {
    char* p = out + formatExponentLine(fields, out);
    p[0] = '\r';
    p[1] = '\n';
    return static_cast<std::size_t>(p + 2 - out);
}

}  // namespace lumiva
