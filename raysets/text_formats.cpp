// The two text formats: the same ray line (seven numbers in the exponent form), each with
// a header of its own. Every line, the last one included, ends with CR LF.

#include <string>

#include "raysets/number_format.h"
#include "raysets/ray_format.h"
#include "raysets/ray_set_format.h"

namespace lumiva {

namespace {

class TextFormat : public RaySetFormat {
public:
    std::size_t maxRecordBytes() const final { return kMaxRayLineChars; }
    // Seven fields of 12 characters, about two of them with a minus sign, six spaces and
    // CR LF.
    double typicalRecordBytes() const final { return 94; }

    std::size_t encode(std::span<const RayRecord> rays, char* out) const final {
        char* p = out;
        for (const RayRecord& ray : rays) p += formatRayLine(ray.fields, p);
        return static_cast<std::size_t>(p - out);
    }
};

// A count in fixed form followed by " ignored ", one line of the TracePro header.
void appendIgnoredCount(std::string& header, std::int64_t count) {
    char text[330];
    header.append(text, static_cast<std::size_t>(formatFixed(static_cast<double>(count), text)));
    header += " ignored \r\n";
}

// Six lines: three fixed ones, then the counts of the spatial X, spatial Y and angular Y
// tables.
class TraceProFormat final : public TextFormat {
public:
    std::string header(const RaySetFacts& facts) const override {
        std::string header =
            "!! Source file: C:tolvinesk.oml \r\n"
            "\r\n"
            "TracePro Release: 4 0 0 \r\n";
        appendIgnoredCount(header, facts.counts.spatialX);
        appendIgnoredCount(header, facts.counts.spatialY);
        appendIgnoredCount(header, facts.counts.angularY);
        return header;
    }
};

// One line: "<N> 4".
class ZemaxFormat final : public TextFormat {
public:
    std::string header(const RaySetFacts& facts) const override {
        char text[24];
        std::string header(text, static_cast<std::size_t>(formatInteger(facts.rayCount, text)));
        header += " 4\r\n";
        return header;
    }
};

}  // namespace

const RaySetFormat& traceProFormat() {
    static const TraceProFormat format;
    return format;
}

const RaySetFormat& zemaxFormat() {
    static const ZemaxFormat format;
    return format;
}

}  // namespace lumiva
