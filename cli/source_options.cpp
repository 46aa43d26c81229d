#include "cli/source_options.h"

#include <optional>

#include "base/failure.h"
#include "output/ray_set_file.h"
#include "settings/angular_files.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"

namespace lumiva {

namespace {

const OptionSpec kSourceOptions[] = {
    {"--shape", "S", "a shape (rectangular, elliptical)",
     "emitter shape rectangular | elliptical (rectangular)"},
    {"--x-size", "MM", "a size in mm", "emitter X size in mm (0.001)"},
    {"--y-size", "MM", "a size in mm", "emitter Y size in mm (0.001)"},
    {"--type", "T", "a type (lambertian, uniform, user, gaussian)",
     "angular type lambertian | uniform | user | gaussian (user)"},
    {"--symmetry", "S", "a symmetry (elliptical, rectangular)",
     "user-defined symmetry elliptical | rectangular (rectangular)"},
    {"--nax", "A", "an aperture (0 ... 1)", "numerical aperture towards X, 0 ... 1 (see below)"},
    {"--nay", "A", "an aperture (0 ... 1)", "numerical aperture towards Y, 0 ... 1 (see below)"},
    {"--na-limits", "L", "limits (rectangle, ellipse)",
     "aperture limits rectangle | ellipse (ellipse)"},
    {"--extent", "DEG", "whole degrees (0 ... 360)",
     "angular extent about Z in whole degrees, 0 ... 360 (360)"},
    {"--gx", "DEG", "a width in degrees (1 ... 1000)",
     "Gaussian width towards X in degrees, 1 ... 1000 (60)"},
    {"--gy", "DEG", "a width in degrees (1 ... 1000)",
     "Gaussian width towards Y in degrees, 1 ... 1000 (60)"},
    {"--sgx", "S", "an exponent (0 ... 1000)",
     "Gaussian shape exponent towards X, 0 ... 1000 (1)"},
    {"--sgy", "S", "an exponent (0 ... 1000)",
     "Gaussian shape exponent towards Y, 0 ... 1000 (1)"},
    {"--angular-y", "FILE", "a file", "angular Y distribution file (.ang)"},
    {"--angular-x", "FILE", "a file", "angular X distribution file (.ang)"},
    {"--angular-ies", "FILE", "a file",
     "both angular profiles from an IES LM-63 or EULUMDAT (.ldt) file, as lumiva-ies"},
    {"--config", "FILE", "a file", "start from this configuration file (lumiva.cfg lines)"},
};

// "--angular-ies" → "angular-ies", the name CommandLine::given takes.
std::string longName(const char* names) {
    const std::string all(names);
    return all.substr(all.rfind("--") + 2);
}

}  // namespace

void addSourceOptions(CommandLine& line) {
    for (const OptionSpec& option : kSourceOptions) line.option(option);
}

bool sourceOptionsGiven(const CommandLine& line) {
    for (const OptionSpec& option : kSourceOptions)
        if (line.given(longName(option.names))) return true;
    return false;
}

void applyConfigurationOption(const CommandLine& line, RunEntries& s, char decimalSeparator) {
    if (line.given("config")) applyConfigurationFile(line.text("config"), s, decimalSeparator);
}

SourceOptions applySourceOptions(const CommandLine& line, RunEntries& s, char decimalSeparator,
                                 const std::string& guardedPath) {
    auto given = [&](const std::string& name) { return line.given(name); };
    if (given("shape"))
        s.shape = line.choice<Shape>(
            "shape", {{"rectangular", Shape::Rectangular}, {"elliptical", Shape::Elliptical}});
    if (given("x-size")) s.xSize = line.number("x-size", 0, 1e300);
    if (given("y-size")) s.ySize = line.number("y-size", 0, 1e300);
    if (given("type"))
        s.angularType = line.choice<AngularType>("type", {{"lambertian", AngularType::Lambertian},
                                                          {"uniform", AngularType::Uniform},
                                                          {"user", AngularType::UserDefined},
                                                          {"gaussian", AngularType::Gaussian}});
    if (given("symmetry"))
        s.symmetry = line.choice<Symmetry>("symmetry", {{"elliptical", Symmetry::Elliptical},
                                                        {"rectangular", Symmetry::Rectangular}});
    std::optional<double> naX, naY;
    if (given("nax")) naX = line.number("nax", 0, 1);
    if (given("nay")) naY = line.number("nay", 0, 1);
    if (given("na-limits"))
        s.naLimits = line.choice<NaLimits>(
            "na-limits", {{"rectangle", NaLimits::Rectangle}, {"ellipse", NaLimits::Ellipse}});
    if (given("extent"))
        s.extentDegrees = static_cast<std::int32_t>(
            line.integer("extent", kExtentRange.least, kExtentRange.greatest));
    if (given("gx")) s.gxDegrees = line.number("gx", 1, 1000);
    if (given("gy")) s.gyDegrees = line.number("gy", 1, 1000);
    if (given("sgx")) s.sgx = line.number("sgx", 0, 1000);
    if (given("sgy")) s.sgy = line.number("sgy", 0, 1000);

    if (given("angular-ies") && (given("angular-y") || given("angular-x")))
        throw Failure(
            "--angular-ies gives both angular profiles; leave out --angular-y and --angular-x");
    SourceOptions source;
    // A run reads its profiles by path, so the photometric file's are written as .ang
    // files first, exactly as lumiva-ies writes them.
    if (given("angular-ies")) {
        const std::string& photometric = line.text("angular-ies");
        // The run sees only the .ang files, so it cannot guard the photometric file itself.
        if (!guardedPath.empty() && sameFile(guardedPath, photometric))
            throw Failure("The ray set " + escaped(guardedPath) + " is the same file as " +
                          escaped(photometric) + ", which the run reads");
        source.photometricProfiles =
            std::make_shared<const TemporaryAngularFiles>(photometric, decimalSeparator);
    }
    const bool userDefined = s.angularType == AngularType::UserDefined;
    const bool fromPhotometry = source.photometricProfiles != nullptr;
    if (userDefined && !(given("angular-y") || fromPhotometry || s.distributionFiles[kAngularY]))
        throw Failure("--type user needs both --angular-y and --angular-x");
    if (userDefined && !(given("angular-x") || fromPhotometry || s.distributionFiles[kAngularX]))
        throw Failure("--type user needs both --angular-y and --angular-x");
    if (!(s.xSize >= 0) || !(s.ySize >= 0)) throw Failure("the emitter sizes must not be negative");

    // As a user of the window would, once the type is chosen: pick the files (which, for a
    // User Defined run, estimates their apertures), then type the apertures in. A file
    // whose aperture is typed in needs no estimate, nor the preview's reading of it (which
    // holds fewer values a line than a run).
    const auto pick = [&](DistributionSlot slot, const std::string& file,
                          const std::optional<double>& typed) {
        if (typed)
            s.distributionFiles[slot] = file;
        else
            pickAngularFile(s, slot, file, decimalSeparator);
    };
    if (given("angular-y")) pick(kAngularY, line.text("angular-y"), naY);
    if (given("angular-x")) pick(kAngularX, line.text("angular-x"), naX);
    if (fromPhotometry) {
        const AngularFilePaths& files = source.photometricProfiles->paths();
        pick(kAngularY, files.y, naY);
        pick(kAngularX, files.x, naX);
    }
    if (naX) s.naX = *naX;
    if (naY) s.naY = *naY;
    return source;
}

}  // namespace lumiva
