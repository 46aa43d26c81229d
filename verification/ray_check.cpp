#include "verification/ray_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "generation/angular_law.h"
#include "generation/relative_intensity.h"
#include "generation/spatial_law.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"
#include "spectra/cie1931.h"
#include "verification/beam_figures.h"
#include "verification/check_bins.h"
#include "verification/difference_in_sigma.h"
#include "verification/far_field_bins.h"
#include "verification/far_field_comparison.h"
#include "verification/flux_figures.h"
#include "verification/light_sums.h"
#include "verification/near_field.h"
#include "verification/read_ahead.h"
#include "verification/run_intensity.h"
#include "verification/set_origin.h"
#include "verification/structural_rules.h"
#include "verification/target_integration.h"

namespace lumiva {

namespace {

// The bins of a ray set read through a pipe without a count are sized for this many rays.
constexpr std::uint64_t kRaysThroughAPipe = 1000000;

// Whether the rays all carry one flux, as a run at equal flux gives them.
bool equalFluxes(std::span<const RayRecord> rays) {
    return !rays.empty() && std::all_of(rays.begin(), rays.end(), [&](const RayRecord& ray) {
        return ray.fields[6] == rays.front().fields[6];
    });
}

// Everything one pass over the rays gathers.
class RayCheck {
public:
    // `first`: the first rays, from which a set whose header does not say tells whether it
    // was drawn at equal flux (all of them one flux).
    RayCheck(const CheckTarget* target, const RaySetInfo& info, const CheckOptions& options,
             std::span<const RayRecord> first)
        : target_(target),
          toMillimetres_(millimetresPer(info.binary.source.dimensionUnits)),
          rules_(info) {
        // Positions in other units (a binary header's, a Zemax header's second number) are
        // compared with the emitter in millimetres; an unknown unit is taken as millimetres.
        if (toMillimetres_ == 0) toMillimetres_ = 1;
        if (!target_) return;
        const SetOrigin origin = originOf(info);
        equalFlux_ = origin.equalFlux.value_or(equalFluxes(first));
        emitter_ = options.nearField || origin.byGenerator;
        judgedWhy_ = options.nearField ? "--near-field asks"
                     : origin.byGenerator
                         ? "lumiva-gen wrote the set (" + origin.evidence + ")"
                         : "the header does not say that lumiva-gen wrote the set, whose rays "
                           "may start anywhere on a package (--near-field judges the emitter "
                           "too)";
        const RunParameters& p = target_->parameters;
        if (target_->components.empty()) {
            own_.emplace(p, target_->angularY, target_->angularX, equalFlux_);
            intensity_.emplace(*own_, equalFlux_);
        } else {
            intensity_.emplace(target_->components, equalFlux_);
        }
        const TargetScan& scan = scan_.emplace(p, *intensity_);
        rules_.judgeAgainst(p, *intensity_, kFaintest * scan.peak, emitter_);
        beam_.judgeAgainst(p, scan);
        far_ = FarFieldBins(p, scan);
        if (emitter_) near_ = NearFieldBins(p);
        if (emitter_) judgeNearField();
    }

    // The bins follow the number of rays, which the header states or the first read tells.
    void sizeBins(std::uint64_t rays) {
        if (!target_) return;
        const double n = static_cast<double>(std::max<std::uint64_t>(rays, 1));
        far_.size(n);
        near_.size(n);
        near_.judgeAgainst(nearEmitters_);
        // The target over the far field's bins depends on the bins alone: it is integrated
        // on another processor while this one reads the rays, which it would otherwise
        // keep waiting after the pass (a fifth of a check of ten million rays).
        farTarget_ = std::async(std::launch::async,
                                [bins = far_, &intensity = *intensity_] {
                                    return integrateFarField(bins, intensity);
                                }).share();
    }

    void add(const RayRecord& ray) {
        const std::uint64_t i = ++rays_;
        const double x = ray.fields[0] * toMillimetres_, y = ray.fields[1] * toMillimetres_,
                     z = ray.fields[2] * toMillimetres_;
        const double L = ray.fields[3], M = ray.fields[4], N = ray.fields[5], w = ray.fields[6];
        flux_.add(w);
        rules_.add(i, L, M, N, w, ray.wavelength);
        const Angles a = anglesOf(L, M, N);
        beam_.add(L, M, N, a, w);
        spectral_.add(ray.wavelength * 1000, w, a);  // µm → nm
        if (!target_) {
            free_.add(a.tx, a.ty, w);
            return;
        }
        rules_.addAgainstTarget(i, x, y, z, L, M, a, w);
        far_.add(a, w);
        near_.add(x, y, w);
    }

    // `cut`: the file's last line has no line end.
    void finish(CheckResult& r, const CheckOptions& options, bool cut) const {
        flux_.fill(r);
        r.tolerance = options.tolerance;
        r.strict = options.strict || options.tolerance <= 0;
        rules_.fill(r, flux_.absoluteSum(), rays_);
        if (!target_) {
            r.farFieldNote =
                "no target given: only the structure is checked (the far field "
                "is shown as measured)";
            free_.show(r);
        } else {
            r.emitterJudged = emitter_;
            r.judgedWhy = judgedWhy_;
            fillReading(r);
            const int otherTests = (judgesColour() ? kSpectralTests : 0) + nearTests();
            compareFarField(r, far_,
                            farTarget_.valid() ? farTarget_.get()
                                               : integrateFarField(far_, *intensity_),
                            otherTests);
            showDifferenceInSigma(r, far_);
            near_.show(r);
            // Without the far field's tests to share it with, the near field's takes the
            // whole false-alarm rate.
            if (const std::optional<FarFieldTest> near = near_.compare(
                    r, farFieldCompared(r) ? eachTestsFalseAlarm(otherTests) : kFalseAlarm))
                joinNearFieldTest(r, *near);
        }
        beam_.fill(r, intensity_ ? &*intensity_ : nullptr);
        if (spectral_.any()) {
            const SpectralTarget* light = judgesColour() ? &*target_->spectral : nullptr;
            spectral_.fill(r, light, eachTestsFalseAlarm(kSpectralTests + nearTests()));
            joinTests(r, r.spectral->tests);
        } else if (target_ && target_->spectral) {
            r.warnings.push_back(
                "the target gives a spectrum, but the rays carry no wavelength: their colour is "
                "not checked");
        }
        decideVerdict(r, target_ != nullptr);
        if (cut) notePossiblyCut(r);
    }

    std::optional<std::pair<double, double>> wavelengthRange() const {
        return rules_.wavelengthRange();
    }

private:
    bool judgesColour() const { return target_ && target_->spectral && spectral_.any(); }
    // The near field's one test joins the far field's where an emitter's law is not Uniform.
    int nearTests() const { return near_.judged() ? 1 : 0; }

    // The target's emitters, when any spreads its flux by a law other than Uniform: the near
    // field is then tested against them all.
    void judgeNearField() {
        const auto add = [this](const RunParameters& p, const Distribution& y,
                                const Distribution& x, double share, double dx, double dy) {
            emittances_.push_back(std::make_unique<Emittance>(p, y, x));
            nearEmitters_.push_back({emittances_.back().get(), share, dx, dy});
        };
        if (target_->components.empty()) {
            add(target_->parameters, target_->spatialY, target_->spatialX, 1, 0, 0);
        } else {
            double shares = 0;
            for (const auto& c : target_->components) shares += c->component().share;
            for (const auto& c : target_->components)
                add(c->parameters(), c->spatialY(), c->spatialX(), c->component().share / shares,
                    c->component().xOffset, c->component().yOffset);
        }
        const bool lawful =
            std::any_of(nearEmitters_.begin(), nearEmitters_.end(),
                        [](const NearFieldEmitter& e) { return !e.emittance->uniform(); });
        if (!lawful) nearEmitters_.clear();
    }

    // How a User Defined target of one run read its profiles, and what the window's
    // reading costs against the smooth one.
    void fillReading(CheckResult& r) const {
        if (!angularLawOf(target_->parameters).readsProfiles || !own_) return;
        TargetReading reading;
        reading.window = own_->windowReading();
        if (reading.window) {
            reading.why = "a weighted run of .ang profiles";
            reading.carriedY = own_->carried().y;
            reading.carriedX = own_->carried().x;
            ReadingCost cost;
            if (own_->readingCost(cost)) reading.cost = cost;
        } else {
            reading.why =
                equalFlux_ ? "a set drawn at equal flux" : "a photometric file's profiles";
        }
        r.reading = reading;
    }

    const CheckTarget* target_;
    bool equalFlux_ = false;  // the set was drawn at equal flux
    bool emitter_ = false;    // the emitter's rules and the near field are judged
    std::string judgedWhy_;
    std::optional<RunIntensity> own_;  // a target of one run's options
    std::optional<TargetIntensity> intensity_;
    std::optional<TargetScan> scan_;
    double toMillimetres_;
    std::uint64_t rays_ = 0;
    FluxFigures flux_;
    StructuralRules rules_;
    FarFieldBins far_;
    NearFieldBins near_;
    std::vector<std::unique_ptr<Emittance>> emittances_;  // the near field's target
    std::vector<NearFieldEmitter> nearEmitters_;
    FreeFarField free_;
    BeamSums beam_;
    SpectralSums spectral_;
    // Last, so that it is waited for before the target and the bins it reads are gone.
    std::shared_future<std::vector<TargetBin>> farTarget_;
};

}  // namespace

// What the header states beside what the rays hold; totals that disagree with the sums
// are said, not refused (makers' files often state a nominal flux).
Tm25Facts tm25Facts(const RayReader& reader, std::optional<std::pair<double, double>> range,
                    CheckResult& result) {
    const Tm25Header& h = *reader.info().tm25;
    Tm25Facts f;
    f.version = h.version;
    f.creationMethod = h.creationMethod;
    f.spectralIdentifier = h.spectralIdentifier;
    f.date = h.date;
    for (std::size_t i = 0; i < kTm25TextFields; ++i)
        if (!h.texts[i].empty()) f.texts.emplace_back(kTm25TextNames[i], h.texts[i]);
    for (std::size_t i = kTm25Radiant; i < 8; ++i)
        if (h.flags[i]) f.columns.push_back(kTm25FlagNames[i]);
    for (const std::string& name : h.columnNames) f.columns.push_back(name);
    f.spectrumTables = h.tables.size();
    f.statedLuminous = h.luminousFlux;
    f.statedRadiant = h.radiantFlux;
    const FluxColumnSums sums = reader.fluxColumnSums();
    if (h.flags[kTm25Luminous]) f.luminousSum = sums.luminous;
    if (h.flags[kTm25Radiant]) f.radiantSum = sums.radiant;
    f.statedMinWavelength = h.minWavelength;
    f.statedMaxWavelength = h.maxWavelength;
    if (range) {
        f.minWavelength = range->first;
        f.maxWavelength = range->second;
    }
    const auto compare = [&result](const char* kind, double stated, std::optional<double> sum) {
        if (!sum || !std::isfinite(stated) || stated == 0) return;
        // The header's float32 against a sum of float32 values added in double.
        if (std::fabs(stated - *sum) <= 1e-4 * std::max(std::fabs(stated), std::fabs(*sum))) return;
        result.warnings.push_back(std::string("the header states a ") + kind + " total of " +
                                  shortText(stated) + ", but the rays' " + kind +
                                  " fluxes sum to " + shortText(*sum));
    };
    compare("luminous", f.statedLuminous, f.luminousSum);
    compare("radiant", f.statedRadiant, f.radiantSum);
    return f;
}

CheckResult checkRaySet(const std::string& path, const CheckTarget* target,
                        const CheckOptions& options) {
    RayReader reader(path);
    CheckResult result;
    result.path = path;
    result.format = formatEntry(reader.info().format).checkName;
    result.headerLines = reader.info().headerLines;
    if (target) result.target = target->description;
    // The bins follow the number of rays: the count the header states; else the file's
    // size at the length of the first rays; else, through a pipe, a typical ray set's.
    std::vector<RayRecord> first(ReadAhead::kRaysPerBlock);
    const std::size_t firstRays = reader.read(first);
    RayCheck check(target, reader.info(), options,
                   std::span<const RayRecord>(first.data(), firstRays));
    std::uint64_t expected = reader.info().statedCount.value_or(0);
    if (expected == 0 && reader.fileSize() > 0 && firstRays > 0 && reader.bytesTaken() > 0)
        expected = static_cast<std::uint64_t>(static_cast<double>(reader.fileSize()) /
                                              static_cast<double>(reader.bytesTaken()) *
                                              static_cast<double>(firstRays));
    if (expected == 0 && reader.fileSize() == 0) expected = kRaysThroughAPipe;
    check.sizeBins(std::max<std::uint64_t>(expected, firstRays));
    std::optional<IntensityGrid> grid;
    if (options.intensityStep >= 0)
        grid.emplace(options.intensityStep > 0
                         ? options.intensityStep
                         : defaultIntensityStep(std::max<std::uint64_t>(expected, firstRays)));
    // Watts of a binary format with a wavelength on every ray become lumens through V(λ),
    // so that the photometric files hold candela. Text states no unit for its flux.
    const RaySetInfo& info = reader.info();
    const bool throughV = grid && !info.fluxLuminous && info.wavelengthPerRay && info.recordBytes > 0;
    double lumens = 0;
    const auto add = [&](const RayRecord& ray) {
        check.add(ray);
        if (!grid) return;
        double flux = ray.fields[6];
        if (throughV) lumens += flux = lumensOf(flux, ray.wavelength * 1000);  // µm → nm
        grid->add(ray.fields[3], ray.fields[4], ray.fields[5], flux);
    };
    for (std::size_t i = 0; i < firstRays; ++i) add(first[i]);

    const std::uint64_t size = reader.fileSize();
    int shown = -1;
    {
        ReadAhead blocks(reader);
        std::uint64_t taken = 0;
        for (std::span<const RayRecord> rays;
             firstRays > 0 && !(rays = blocks.next(taken)).empty();) {
            for (const RayRecord& ray : rays) add(ray);
            if (options.progress && size > 0) {
                const int permille =
                    static_cast<int>(std::min<std::uint64_t>(1000, taken * 1000 / size));
                if (permille != shown) options.progress(shown = permille);
            }
        }
    }  // the reading thread has ended: the reader is this thread's again
    // No figure or verdict of no rays means anything, and a PASS would hide an empty file.
    if (reader.raysRead() == 0)
        throw Failure("the ray set holds no ray, and a set of no rays never passes a check")
            .inFile(path);
    if (reader.info().tm25) result.tm25 = tm25Facts(reader, check.wavelengthRange(), result);
    check.finish(result, options, reader.lastLineUnterminated());
    result.bytesRead = reader.bytesTaken();
    result.fluxLuminous = info.fluxLuminous;
    if (info.recordBytes > 0) result.fluxUnit = info.fluxLuminous ? "lm" : "W";
    if (grid)
        result.intensity = throughV ? grid->table(lumens, true)
                                    : grid->table(result.totalFlux, result.fluxLuminous);
    return result;
}

CheckResult checkRays(std::span<const RayRecord> rays, const CheckTarget* target,
                      const CheckOptions& options) {
    if (rays.empty()) throw Failure("a set of no rays never passes a check");
    RaySetInfo info;
    info.binary.source.dimensionUnits = kMillimetres;
    CheckResult result;
    result.path = "(rays in memory)";
    result.format = "rays in memory";
    if (target) result.target = target->description;
    RayCheck check(target, info, options,
                   rays.first(std::min(rays.size(), ReadAhead::kRaysPerBlock)));
    check.sizeBins(rays.size());
    for (const RayRecord& ray : rays) check.add(ray);
    check.finish(result, options, false);
    return result;
}

}  // namespace lumiva
