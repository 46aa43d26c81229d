#include "raysets/ray_set_format.h"

namespace lumiva {

void RaySetFormat::finish(RaySetFile&, const RaySetFacts&) const {}

const RaySetFormat& raySetFormat(RaysetFormat format) {
    switch (format) {
        case RaysetFormat::TracePro:
            return traceProFormat();
        case RaysetFormat::Zemax:
            return zemaxFormat();
        case RaysetFormat::ZemaxBinary:
            return zemaxBinaryFormat();
    }
    return zemaxFormat();  // not reached: every enumerator has its case
}

}  // namespace lumiva
