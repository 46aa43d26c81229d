#include "cli/cli_options.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "base/failure.h"
#include "base/interruption.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "cli/source_file_options.h"
#include "cli/source_options.h"
#include "cli/spatial_options.h"
#include "generation/ray_run.h"
#include "raysets/ray_set_file.h"
#include "raysets/run_slice.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"
#include "settings/source_tables.h"
#include "spectra/light_source_power.h"

namespace lumiva {

namespace {

std::string number(double value) { return roundTripText(value); }

// lumiva-gen's options of the source (beside addSourceOptions'), the run and its output.
const OptionSpec kRunOptions[] = {
    {"--spatial-y", "FILE", "a file", "spatial Y distribution file (.spa)", OptionKind::File},
    {"--spatial-x", "FILE", "a file", "spatial X distribution file (.spa)", OptionKind::File},
    {"--smooth", "M", "a smoothing (none, spatial, angular)",
     "Sobol smoothing none | spatial | angular (none)", OptionKind::Choice},
    {"--draws", "D", "a kind of draws (grid, continuous)",
     "pseudo-random fractions: grid (the window's 100000 steps) | continuous (grid)",
     OptionKind::Choice},
    {"--seed", "S", "a seed (0 ... 4294967295)",
     "pseudo-random seed, 0 ... 4294967295 (the current time)", OptionKind::WholeNumber},
    {"--first-ray", "K", "a ray of the run (0 ... 999999999)",
     "write the run's rays from ray K (from 0) on: a slice of the run, which lumiva-convert "
     "--join joins to the others (0)",
     OptionKind::WholeNumber},
    {"--run-rays", "R", "a number of rays (1 ... 1000000000)",
     "the run's count of rays, which sets a ray's share of --power and a uniform source's "
     "weight (--first-ray + --rays)",
     OptionKind::WholeNumber},
    {"--source", "FILE", "a source file",
     "a source of several components (TOML: emitter, angular distribution and spectrum of "
     "each), instead of the source options",
     OptionKind::File},
    {"--power", "W", "a power in watts",
     "the source's total radiant flux in watts: the rays' fluxes add up to it", OptionKind::Number},
    {"--lumens", "LM", "a luminous flux in lumens",
     "the source's total luminous flux in lumens (with a spectrum, through V(λ))",
     OptionKind::Number},
};

const char kGenSpectrumHelp[] =
    "a wavelength on every ray, drawn from this spectrum: a file (nm, power) "
    "or a CIE LED illuminant (LED-B1 ... LED-B5, LED-BH1, LED-RGB1, LED-V1, "
    "LED-V2; --spectrum list shows their colour temperatures)";
const char kGenWavelengthHelp[] = "every ray this wavelength, in nm";

}  // namespace

std::vector<OptionSpec> sourceDescribingOptions() {
    const std::span<const OptionSpec> source = sourceOptionTable();
    std::vector<OptionSpec> options(source.begin(), source.end());
    for (const OptionSpec& option : kRunOptions)
        for (const char* name : {"--spatial-y", "--spatial-x", "--smooth", "--source"})
            if (std::string(option.names) == name) options.push_back(option);
    for (const OptionSpec& option : spatialLawOptionTable()) options.push_back(option);
    for (const OptionSpec& option : spectrumOptionTable(kGenSpectrumHelp, kGenWavelengthHelp))
        options.push_back(option);
    return options;
}

std::string runDescription(const RunEntries& e, const RunOptions& run,
                           const std::string& photometricFile, const std::string& spectrumOption) {
    const bool equalFlux = run.equalFlux;
    const std::string draws = run.continuousDraws ? " --draws continuous" : "";
    // A source file describes the source alone: the line names it and the run's own options.
    if (spectrumOption.rfind(" --source ", 0) == 0) {
        std::string line = "lumiva-gen" + spectrumOption;
        line += std::string(" --smooth ") + (e.angularSmoothing   ? "angular"
                                             : e.spatialSmoothing ? "spatial"
                                                                  : "none");
        if (equalFlux) line += " --equal-flux";
        return line + draws + " --rays " + std::to_string(e.rayCount) + " --seed " +
               std::to_string(e.seed);
    }
    // The choices by the names the options take, so that the line runs as it reads.
    std::string line = "lumiva-gen --type " + choiceName(kTypeChoices, e.angularType);
    line += " --shape " + choiceName(kShapeChoices, e.shape);
    line += " --x-size " + number(e.xSize) + " --y-size " + number(e.ySize);
    line += " --nax " + number(e.naX) + " --nay " + number(e.naY);
    line += " --na-limits " + choiceName(kNaLimitsChoices, e.naLimits);
    line += " --extent " + std::to_string(e.extentDegrees);
    if (e.angularType == AngularType::Gaussian)
        line += " --gx " + number(e.gxDegrees) + " --gy " + number(e.gyDegrees) + " --sgx " +
                number(e.sgx) + " --sgy " + number(e.sgy);
    if (e.angularType == AngularType::UserDefined)
        line += " --symmetry " + choiceName(kSymmetryChoices, e.symmetry);
    line += spatialDescription(e);
    static const char* const kFiles[] = {"--angular-y", "--angular-x", "--spatial-y",
                                         "--spatial-x"};
    // A photometric file gives both angular profiles.
    if (!photometricFile.empty()) line += " --angular-ies '" + photometricFile + "'";
    for (std::size_t i = photometricFile.empty() ? 0 : 2; i < 4; ++i)
        if (e.distributionFiles[i])
            line += std::string(" ") + kFiles[i] + " '" + *e.distributionFiles[i] + "'";
    line += spectrumOption;
    line += std::string(" --smooth ") + (e.angularSmoothing   ? "angular"
                                         : e.spatialSmoothing ? "spatial"
                                                              : "none");
    if (equalFlux) line += " --equal-flux";
    return line + draws + " --rays " + std::to_string(e.rayCount) + " --seed " +
           std::to_string(e.seed);
}

CliRequest parseCommandLine(const std::vector<std::string>& args, char decimalSeparator,
                            std::uint32_t defaultSeed) {
    CommandLine line(
        "lumiva-gen",
        "lumiva-gen: writes a ray set (x y z L M N flux per ray) for TracePro or Zemax");
    const OptionSpec outputOptions[] = {
        {"-o,--output", "PATH", "a path",
         "ray-set file to write, - for standard output (default: the configuration's path)"},
        {"-n,--rays", "N", "a number of rays (1 ... 1000000000)",
         "number of rays, 1 ... 1000000000 (30000)"},
    };
    for (const OptionSpec& option : outputOptions) line.option(option);
    addFormatOption(line, "(" + std::string(formatEntry(RunEntries{}.format).option) + ")");
    addSourceOptions(line);
    for (const OptionSpec& option : kRunOptions) line.option(option);
    addSpatialOptions(line, false);
    addSpectrumOptions(line, kGenSpectrumHelp, kGenWavelengthHelp);
    addTm25TextOptions(line);
    bool equalFlux = false;
    line.flag("--equal-flux", equalFlux,
              "every ray the same flux, the mean intensity; the directions follow the intensity");
    bool quiet = false;
    line.flag("-q,--quiet", quiet, "no progress bar and no summary line");
    bool sync = false;
    line.flag("--sync", sync, "flush the ray set to the disk before it replaces the previous one");
    line.footer(
        "Apertures, as the window sets them: --nax (--nay) when given; else, with --type user\n"
        "and --angular-x (--angular-y) given, the aperture the window estimates from that file\n"
        "when it is picked (with --angular-ies, 1 for a profile still lit at 90 degrees or\n"
        "beyond); else line 11 (13) of --config; else, for the other types, the\n"
        "whole hemisphere (1 with ellipse limits, 0.8961 with rectangle ones), for gaussian\n"
        "the width's aperture (0.9999 without a width).\n"
        "A distribution file that is not given is not read and counts 0 in the TracePro header.\n"
        "--equal-flux fails before writing when the apertures and the extent leave no solid\n"
        "angle, or when the intensity is 0 all over it or negative anywhere in it.\n"
        "A ray set replaces the previous file of its name only once it is complete: it is\n"
        "written under a hidden temporary name beside it, then renamed; a failed or\n"
        "interrupted run leaves the previous file as it was.\n" +
        std::string(kExitStatusText));

    CliRequest request;
    if (!line.parse(args)) {
        request.helpShown = true;
        request.helpText = line.shownText();
        return request;
    }
    auto given = [&](const std::string& name) { return line.given(name); };
    if (spectrumListAsked(line)) {
        request.helpShown = true;
        request.helpText = spectrumListText();
        return request;
    }
    RunEntries& s = request.entries;
    request.quiet = quiet;
    request.sync = sync;
    request.equalFlux = equalFlux;
    s.seed = defaultSeed;

    applyConfigurationOption(line, s, decimalSeparator);
    if (given("format")) s.format = line.choice<OutputFormat>("format", formatChoices());
    std::string& path = outputPathOf(s);
    if (given("output")) {
        path = line.text("output");
    } else if (!given("config")) {
        throw UsageError("--output is required (or --config with an output path)");
    }
    if (path.empty()) throw UsageError("the output path is empty");
    if (path == "-") {
        path = "/dev/stdout";
        request.toStandardOutput = true;
    }
    if (given("rays"))
        s.rayCount = line.count("rays", kRayCountRange.least, kRayCountRange.greatest);
    if (given("spatial-y")) s.distributionFiles[kSpatialY] = line.text("spatial-y");
    if (given("spatial-x")) s.distributionFiles[kSpatialX] = line.text("spatial-x");
    if (given("smooth")) {
        const int smooth =
            line.choice<int>("smooth", {{"none", 0}, {"spatial", 1}, {"angular", 2}});
        s.spatialSmoothing = smooth == 1;
        s.angularSmoothing = smooth == 2;
    }
    if (given("draws"))
        request.continuousDraws = line.choice<int>("draws", {{"grid", 0}, {"continuous", 1}}) == 1;
    if (given("seed")) s.seed = static_cast<std::uint32_t>(line.integer("seed", 0, 4294967295LL));
    if (given("first-ray"))
        request.firstRay = line.count("first-ray", 0, kRayCountRange.greatest - 1);
    if (given("run-rays"))
        request.runRays = line.count("run-rays", kRayCountRange.least, kRayCountRange.greatest);
    const std::int64_t runRays = request.runRays.value_or(request.firstRay + s.rayCount);
    if (request.firstRay + s.rayCount > runRays)
        throw UsageError("--first-ray " + std::to_string(request.firstRay) + " and --rays " +
                         std::to_string(s.rayCount) + " go beyond the run's " +
                         std::to_string(runRays) + " rays (--run-rays)");

    // The spectrum: its option as the data reference repeats it.
    refuseBesideSourceFile(line);
    refuseSpatialBesideSourceFile(line);
    const SpectrumOption light = applySpectrumOptions(line);
    request.spectrum = light.spectrum;
    std::string spectrumOption = light.option;
    if (request.spectrum && !formatEntry(s.format).wavelengthPerRay)
        throw UsageError(std::string(formatEntry(s.format).title) +
                         " holds no wavelength: a source with a spectrum needs " +
                         wavelengthFormatsText(true));

    // The source's total: its option as the data reference repeats it.
    if (given("power") && given("lumens"))
        throw UsageError("--power and --lumens both give the source's total: give one");
    std::string totalOption, unitSentence = "The fluxes are relative: they carry no unit.";
    if (given("power")) {
        request.power = line.number("power", 0, kLargestTotal);
        if (!(*request.power > 0)) throw UsageError("--power: the total must be above 0");
        totalOption = " --power " + line.text("power");
        unitSentence = "The fluxes are in watts.";
    }
    if (given("lumens")) {
        request.lumens = line.number("lumens", 0, kLargestTotal);
        if (!(*request.lumens > 0)) throw UsageError("--lumens: the total must be above 0");
        totalOption = " --lumens " + line.text("lumens");
        unitSentence = request.spectrum ? "The fluxes are in watts." : "The fluxes are in lumens.";
    }

    if (given("source")) {
        const std::string file = line.text("source");
        if (file.empty()) throw UsageError("--source needs a file, not an empty name");
        SourceFileComponents components =
            readSourceComponents(file, decimalSeparator, path, s.format);
        request.components = std::move(components.components);
        request.warnings = std::move(components.warnings);
        const bool spectral = request.components.front().source->spectrum != nullptr;
        if (spectral && !formatEntry(s.format).wavelengthPerRay)
            throw UsageError(std::string(formatEntry(s.format).title) +
                             " holds no wavelength: a source with a spectrum needs " +
                             wavelengthFormatsText(true));
        spectrumOption = " --source '" + file + "'";
        if (given("lumens") && !spectral)
            unitSentence = "The fluxes are in lumens.";
        else if (given("lumens"))
            unitSentence = "The fluxes are in watts.";
    } else {
        // The window's start type, User Defined, needs its two files: a first run without
        // any source option is told what a source is instead.
        if (!sourceOptionsGiven(line))
            throw UsageError(
                "no source given: name its angular type, --type lambertian, uniform, gaussian "
                "or user (with --angular-y FILE --angular-x FILE, or --angular-ies FILE), or "
                "give --config FILE or --source FILE; for example: lumiva-gen -o ray.dat --type "
                "lambertian");
        const SourceOptions source = applySourceOptions(line, s, decimalSeparator, path);
        request.warnings = source.warnings;
        applySpatialOptions(line, s, request.warnings);
    }
    if (s.format == OutputFormat::Tm25)
        request.tm25 = tm25Texts(
            line,
            runDescription(s, {equalFlux, request.continuousDraws},
                           given("angular-ies") ? line.text("angular-ies") : std::string(),
                           spectrumOption + totalOption),
            unitSentence);
    else
        for (const char* text : {"name", "manufacturer", "comment"})
            if (given(text))
                request.warnings.push_back(std::string("--") + text +
                                           " is written only into TM-25 ray sets (--format tm25)");
    return request;
}

RunParameters runParametersOf(const CliRequest& request) {
    RunParameters parameters = toRunParameters(request.entries);
    parameters.tm25 = request.tm25;
    parameters.spectrum = request.spectrum;
    parameters.syncToDisk = request.sync;
    parameters.equalFlux = request.equalFlux;
    parameters.continuousDraws = request.continuousDraws;
    parameters.power = request.power;
    parameters.lumens = request.lumens;
    parameters.components = request.components;
    parameters.firstRay = request.firstRay;
    parameters.writtenRays = request.entries.rayCount;
    parameters.rayCount = request.runRays.value_or(request.firstRay + request.entries.rayCount);
    return parameters;
}

int runLumivaGen(int argc, char** argv) {
    holdStandardStreams();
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
        for (const std::string& warning : request.warnings)
            std::fprintf(stderr, "lumiva-gen: warning: %s\n", warning.c_str());
        bar = ProgressBar(!request.quiet && ::isatty(2),
                          static_cast<double>(request.entries.rayCount));
        RunParameters parameters = runParametersOf(request);
        const auto start = std::chrono::steady_clock::now();
        RunCallbacks callbacks;
        callbacks.progress = [&bar](int permille) { bar.show(permille); };
        // As the window: the files are read once the ray set is created. The warning below
        // needs only a photometric file's profiles, which the parsing read.
        callbacks.readTables = [separator](SourceModel& part) {
            loadSourceTables(part, separator);
        };
        const RunSummary summary = generateRaySet(parameters, callbacks);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bar.finish();
        // With the rays on standard output, the words go to standard error.
        std::FILE* words = request.toStandardOutput ? stderr : stdout;
        if (!request.quiet) {
            const auto rays = static_cast<std::uint64_t>(summary.rays);
            const std::string text =
                writtenSummary(parameters.format, counted(rays, "ray"), summary.bytes,
                               parameters.outputPath, seconds, rays) +
                ", seed " + std::to_string(parameters.seed);
            std::fprintf(words, "lumiva-gen: %s\n", text.c_str());
        }
        const std::string warning = fluxWarning(summary);
        if (!warning.empty()) std::fprintf(stderr, "lumiva-gen: warning: %s\n", warning.c_str());
        const std::string outside =
            outsideApertureWarning(parameters, fluxShareOutsideAperture(parameters));
        if (!outside.empty()) std::fprintf(stderr, "lumiva-gen: warning: %s\n", outside.c_str());
        if (std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& error) {
        bar.finish();
        reportFailure("lumiva-gen", error);
        return exitStatusOf(error);
    }
}

}  // namespace lumiva
