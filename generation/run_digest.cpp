#include "generation/run_digest.h"

#include <cstring>
#include <string>
#include <string_view>

#include "spectra/light_source_power.h"

namespace lumiva {

namespace {

class Digest {
public:
    void add(std::string_view bytes) {
        for (const char c : bytes) {
            value_ ^= static_cast<unsigned char>(c);
            value_ *= 0x100000001b3ULL;
        }
    }
    template <typename Value>
    void add(const Value& value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        add(std::string_view(bytes, sizeof bytes));
    }
    // A text's length first, so that two texts cannot pass for another two.
    void addText(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        add(text);
    }
    std::uint64_t value() const { return value_ == 0 ? 1 : value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

void addRun(Digest& digest, const RunParameters& p) {
    const RunParameters& c = p;
    for (const int choice : {static_cast<int>(c.shape), static_cast<int>(c.spatialSmoothing),
                             static_cast<int>(c.angularSmoothing), static_cast<int>(c.angularType),
                             static_cast<int>(c.symmetry), static_cast<int>(c.naLimits),
                             static_cast<int>(c.format), static_cast<int>(c.profileReading)})
        digest.add(choice);
    digest.add(p.rayCount);
    for (const double value :
         {p.xSize, p.ySize, p.ax, p.ay, p.thetaMax, p.gx, p.gy, p.sgx, p.sgy, p.extent})
        digest.add(value);
    // Which files are given; their values come with the tables.
    for (const std::optional<std::string>& file : p.distributionFiles) digest.add(file.has_value());
    digest.add(p.equalFlux);
    // Only when set: the digests of the slices of grid runs stay as they were.
    if (p.continuousDraws) digest.addText("continuous draws");
    // Likewise a spatial law's, whose tables come with the others.
    if (p.spatialType != SpatialType::Uniform) {
        digest.addText("spatial law");
        digest.add(static_cast<int>(p.spatialType));
        digest.add(p.spatialGx);
        digest.add(p.spatialGy);
    }
    digest.add(p.seed);
    digest.add(p.sobolStartSeed);
    digest.add(p.spectrum != nullptr);
    if (p.spectrum) {
        digest.add(static_cast<std::uint64_t>(p.spectrum->nanometres.size()));
        for (const double nm : p.spectrum->nanometres) digest.add(nm);
        for (const double power : p.spectrum->power) digest.add(power);
    }
    for (const std::optional<double>& total : {p.power, p.lumens}) {
        digest.add(total.has_value());
        digest.add(total.value_or(0));
    }
    digest.add(static_cast<std::uint64_t>(p.components.size()));
    for (const SourceComponent& component : p.components) {
        digest.addText(component.name);
        for (const double value : {component.share, component.xOffset, component.yOffset})
            digest.add(value);
        // A component is hashed as the run it was read in before components held only
        // their model, so that the digests of slices written then stay as they were.
        if (component.source) addRun(digest, modelRun(*component.source, p.format));
    }
}

}  // namespace

std::uint64_t runDigest(const RunParameters& p, std::span<const RunParameters> parts) {
    Digest digest;
    addRun(digest, p);
    for (const RunParameters& part : parts)
        for (int slot = kAngularY; slot <= kSpatialX; ++slot) {
            const Distribution& table = distributionOf(part, static_cast<DistributionSlot>(slot));
            digest.add(static_cast<std::uint64_t>(table.abscissae.size()));
            for (const double x : table.abscissae) digest.add(x);
            digest.add(static_cast<std::uint64_t>(table.ordinates.size()));
            for (const double y : table.ordinates) digest.add(y);
        }
    return digest.value();
}

}  // namespace lumiva
