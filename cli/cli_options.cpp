#include "cli/cli_options.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "cli/lumiva_ies.h"
#include "generation/ray_run.h"
#include "output/interruption.h"
#include "output/ray_set_file.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"

namespace lumiva {

CliRequest parseCommandLine(const std::vector<std::string>& args, char decimalSeparator,
                            std::uint32_t defaultSeed) {
    CommandLine line(
        "lumiva-gen",
        "lumiva-gen: writes a ray set (x y z L M N flux per ray) for TracePro or Zemax");
    const OptionSpec options[] = {
        {"-o,--output", "PATH", "a path",
         "ray-set file to write, - for standard output (default: the configuration's path)"},
        {"-n,--rays", "N", "a number of rays (1 ... 1000000000)",
         "number of rays, 1 ... 1000000000 (30000)"},
        {"--format", "F", "a format (zemax, tracepro, zemax-binary)",
         "zemax | tracepro | zemax-binary (zemax)"},
        {"--shape", "S", "a shape (rectangular, elliptical)",
         "emitter shape rectangular | elliptical (rectangular)"},
        {"--x-size", "MM", "a size in mm", "emitter X size in mm (0.001)"},
        {"--y-size", "MM", "a size in mm", "emitter Y size in mm (0.001)"},
        {"--type", "T", "a type (lambertian, uniform, user, gaussian)",
         "angular type lambertian | uniform | user | gaussian (user)"},
        {"--symmetry", "S", "a symmetry (elliptical, rectangular)",
         "user-defined symmetry elliptical | rectangular (rectangular)"},
        {"--nax", "A", "an aperture (0 ... 1)",
         "numerical aperture towards X, 0 ... 1 (see below)"},
        {"--nay", "A", "an aperture (0 ... 1)",
         "numerical aperture towards Y, 0 ... 1 (see below)"},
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
        {"--spatial-y", "FILE", "a file", "spatial Y distribution file (.spa)"},
        {"--spatial-x", "FILE", "a file", "spatial X distribution file (.spa)"},
        {"--smooth", "M", "a smoothing (none, spatial, angular)",
         "Sobol smoothing none | spatial | angular (none)"},
        {"--seed", "S", "a seed (0 ... 4294967295)",
         "pseudo-random seed, 0 ... 4294967295 (the current time)"},
        {"--config", "FILE", "a file", "start from this configuration file (lumiva.cfg lines)"},
    };
    for (const OptionSpec& option : options) line.option(option);
    bool quiet = false;
    line.flag("-q,--quiet", quiet, "no progress bar and no summary line");
    bool sync = false;
    line.flag("--sync", sync, "flush the ray set to the disk before it replaces the previous one");
    line.footer(
        "Apertures, as the window sets them: --nax (--nay) when given; else, with --type user\n"
        "and --angular-x (--angular-y) given, the aperture the window estimates from that file\n"
        "when it is picked; else line 11 (13) of --config; else 0.\n"
        "A distribution file that is not given is not read and counts 0 in the TracePro header.\n"
        "A ray set replaces the previous file of its name only once it is complete: it is\n"
        "written under a hidden temporary name beside it, then renamed; a failed or\n"
        "interrupted run leaves the previous file as it was.");

    CliRequest request;
    if (!line.parse(args)) {
        request.helpShown = true;
        request.helpText = line.shownText();
        return request;
    }
    auto given = [&](const std::string& name) { return line.given(name); };
    RunEntries& s = request.entries;
    request.quiet = quiet;
    request.sync = sync;
    s.seed = defaultSeed;

    if (given("config")) applyConfigurationFile(line.text("config"), s, decimalSeparator);
    if (given("format"))
        s.format =
            line.choice<RaysetFormat>("format", {{"zemax", RaysetFormat::Zemax},
                                                 {"tracepro", RaysetFormat::TracePro},
                                                 {"zemax-binary", RaysetFormat::ZemaxBinary}});
    std::string& path = outputPathOf(s);
    if (given("output")) {
        path = line.text("output");
    } else if (!given("config")) {
        throw Failure("--output is required (or --config with an output path)");
    }
    if (path.empty()) throw Failure("the output path is empty");
    if (path == "-") {
        path = "/dev/stdout";
        request.toStandardOutput = true;
    }
    if (given("rays"))
        s.rayCount = line.integer("rays", kRayCountRange.least, kRayCountRange.greatest);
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
    if (given("spatial-y")) s.distributionFiles[kSpatialY] = line.text("spatial-y");
    if (given("spatial-x")) s.distributionFiles[kSpatialX] = line.text("spatial-x");
    if (given("smooth")) {
        const int smooth =
            line.choice<int>("smooth", {{"none", 0}, {"spatial", 1}, {"angular", 2}});
        s.spatialSmoothing = smooth == 1;
        s.angularSmoothing = smooth == 2;
    }
    if (given("seed")) s.seed = static_cast<std::uint32_t>(line.integer("seed", 0, 4294967295LL));

    if (given("angular-ies") && (given("angular-y") || given("angular-x")))
        throw Failure(
            "--angular-ies gives both angular profiles; leave out --angular-y and --angular-x");
    // The run reads its profiles by path, so the photometric file's are written as .ang
    // files first, exactly as lumiva-ies writes them.
    if (given("angular-ies")) {
        const std::string& photometric = line.text("angular-ies");
        // The run sees only the .ang files, so it cannot guard the photometric file itself.
        if (sameFile(path, photometric))
            throw Failure("The ray set " + escaped(path) + " is the same file as " +
                          escaped(photometric) + ", which the run reads");
        request.photometricProfiles =
            std::make_shared<const TemporaryAngularFiles>(photometric, decimalSeparator);
    }
    const bool userDefined = s.angularType == AngularType::UserDefined;
    const bool fromPhotometry = request.photometricProfiles != nullptr;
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
        const AngularFilePaths& files = request.photometricProfiles->paths();
        pick(kAngularY, files.y, naY);
        pick(kAngularX, files.x, naX);
    }
    if (naX) s.naX = *naX;
    if (naY) s.naY = *naY;
    return request;
}

int runLumivaGen(int argc, char** argv) {
    handleWritingSignals("lumiva-gen");
    std::vector<std::string> args(argv + 1, argv + argc);
    const char separator = regionalDecimalSeparator();
    ProgressBar bar(false);
    try {
        const CliRequest request =
            parseCommandLine(args, separator, static_cast<std::uint32_t>(std::time(nullptr)));
        if (request.helpShown) {
            std::fputs(request.helpText.c_str(), stdout);
            return 0;
        }
        bar = ProgressBar(!request.quiet && ::isatty(2));
        RunParameters parameters = toRunParameters(request.entries);
        parameters.syncToDisk = request.sync;
        const auto start = std::chrono::steady_clock::now();
        RunCallbacks callbacks;
        callbacks.progress = [&bar](int permille) { bar.show(permille); };
        const RunSummary summary = generateRaySet(parameters, separator, callbacks);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bar.finish();
        // With the rays on standard output, the words go to standard error.
        std::FILE* words = request.toStandardOutput ? stderr : stdout;
        if (!request.quiet)
            std::fprintf(words,
                         "lumiva-gen: %lld rays, %llu bytes written to %s in %.2f s (%.0f rays/s), "
                         "seed %lu\n",
                         static_cast<long long>(summary.rays),
                         static_cast<unsigned long long>(summary.bytes),
                         escaped(parameters.outputPath).c_str(), seconds,
                         seconds > 0 ? summary.rays / seconds : 0.0,
                         static_cast<unsigned long>(parameters.seed));
        const std::string warning = fluxWarning(summary);
        if (!warning.empty()) std::fprintf(stderr, "lumiva-gen: warning: %s\n", warning.c_str());
        if (std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& error) {
        bar.finish();
        reportFailure("lumiva-gen", error);
        return 1;
    }
}

}  // namespace lumiva
