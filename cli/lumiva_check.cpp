#include "cli/lumiva_check.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "cli/spatial_options.h"
#include "base/interruption.h"
#include "raysets/ray_set_file.h"
#include "report/check_report.h"
#include "report/photometric_files.h"
#include "report/report_files.h"
#include "settings/source_tables.h"
#include "verification/check_summary.h"
#include "verification/ray_check.h"

namespace lumiva {

namespace {

constexpr const char* kTool = "lumiva-check";

// A file the check reads or writes, with what the user named it by.
struct NamedFile {
    std::string role;  // "the ray set", "--ies", "--angular-y", ...
    std::string path;
};

// What the check writes: the photometric files and every file of the report's folder,
// which replaces the folder whole.
std::vector<NamedFile> outputsOf(const CheckCommand& command) {
    std::vector<NamedFile> outputs;
    if (command.iesPath) outputs.push_back({"--ies", *command.iesPath});
    if (command.ldtPath) outputs.push_back({"--ldt", *command.ldtPath});
    if (command.reportFolder) {
        const std::string& dir = *command.reportFolder;
        for (const char* name : {"index.html", "summary.json"})
            outputs.push_back({"--report", reportFilePath(dir, name)});
        for (const char* name : kReportPictureNames)
            outputs.push_back({"--report", reportFilePath(dir, name)});
    }
    return outputs;
}

// Before the check reads a ray or writes a byte: no output may replace a file the check
// reads (links followed), and no two outputs may be one file, of which only the last
// written would remain.
void refuseOutputsOverInputs(const CheckCommand& command, const std::vector<NamedFile>& inputs) {
    const std::vector<NamedFile> outputs = outputsOf(command);
    for (const NamedFile& output : outputs)
        for (const NamedFile& input : inputs)
            if (sameFile(output.path, input.path))
                throw UsageError(
                    (output.role == "--report" ? "--report would replace " + quotedPath(output.path) + ","
                                               : output.role + " " + quotedPath(output.path) + " is") +
                    " the same file as " + input.role + " " + quotedPath(input.path) +
                    ", which the check reads: name another " +
                    (output.role == "--report" ? "folder" : "file"));
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (outputs[i].role != outputs[j].role && sameTarget(outputs[i].path, outputs[j].path))
                throw UsageError(outputs[i].role + " and " + outputs[j].role + " name one file, " +
                                 quotedPath(outputs[i].path) + ": give each its own");
}

}  // namespace

CheckCommand parseCheckLine(const std::vector<std::string>& args, char decimalSeparator) {
    CommandLine line(
        kTool, "lumiva-check RAYSET [target options]: checks a ray set (" + readFormatsText() +
                   ")\nand, given the source it should describe, whether its rays describe "
                   "that source");
    line.positional("RAYSET", "the ray set to check");
    addSourceOptions(line);
    addSpatialOptions(line, true);
    line.option({"--source", "FILE", "a source file",
                 "a target of several components (TOML: emitter, angular distribution and "
                 "spectrum\nof each), instead of the source options"});
    const OptionSpec specs[] = {
        {"--report", "DIR", "a folder",
         "write DIR/index.html, its pictures and DIR/summary.json; replaces DIR whole"},
        {"--tolerance", "T", "a tolerance (0 ... 1)",
         "how far a significant far-field deviation may go (0.02): RMS over the peak for\n"
         "the map and the rings, |dF| for the encircled flux, |d share| outside the beam;\n"
         "with --spectrum or --wavelength, RMS over the peak for the spectrum\n"
         "and the largest du'v' of the colour over angle; 0: within the sampling noise only"},
        {"--ies", "FILE", "a path",
         "write the rays' intensity distribution as an IES LM-63-2019 file"},
        {"--ldt", "FILE", "a path", "write the rays' intensity distribution as an EULUMDAT file"},
        {"--angle-step", "DEG", "an angle step",
         "degrees between the photometric files' angles, dividing 90 (by the number of rays)"},
    };
    for (const OptionSpec& spec : specs) line.option(spec);
    addSpectrumOptions(line,
                       "the light the rays should carry (with a target): a file (nm, power) or a "
                       "CIE LED\nilluminant (LED-B1 ... LED-B5, LED-BH1, LED-RGB1, LED-V1, LED-V2)",
                       "the one wavelength every ray should carry, in nm (with a target)");
    bool quiet = false, strict = false, nearField = false;
    line.flag("-q,--quiet", quiet, "no summary and no progress bar: the exit status tells");
    line.flag("--strict", strict,
              "within the sampling noise only: any significant deviation is a MISMATCH");
    line.flag("--near-field", nearField,
              "with a target: judge the emitter (z = 0, points inside it) and the near field\n"
              "whatever wrote the set (else only for a set lumiva-gen wrote, binary or TM-25)");
    line.footer(
        "The target options are lumiva-gen's source options and read alike, with its\n"
        "defaults: for --type user the apertures come from the angular files when not given.\n"
        "A target needs --type (or --config), or --source; without target options only the\n"
        "structure is checked.\n"
        "With --spectrum or --wavelength and rays that carry wavelengths, their spectrum and\n"
        "their colour over polar angle are judged too; rays with wavelengths always show their\n"
        "spectrum, chromaticity, colour temperature and colour over angle.\n" +
        std::string(kCheckExitStatusText));

    CheckCommand command;
    if (!line.parse(args)) {
        command.helpShown = true;
        command.helpText = line.shownText();
        return command;
    }
    if (spectrumListAsked(line)) {
        command.helpShown = true;
        command.helpText = spectrumListText();
        return command;
    }
    if (!line.given("RAYSET"))
        throw Failure("the ray set to check (RAYSET) is missing; see lumiva-check --help");
    command.rayset = line.text("RAYSET");
    if (command.rayset.empty()) throw Failure("the ray set path is empty");
    if (command.rayset == "-") command.rayset = "/dev/stdin";
    if (line.given("report")) {
        command.reportFolder = line.text("report");
        if (command.reportFolder->empty()) throw Failure("the report folder is empty");
    }
    if (line.given("tolerance")) command.tolerance = line.number("tolerance", 0, 1);
    for (const auto& [name, path] : {std::pair{"ies", &command.iesPath}, {"ldt", &command.ldtPath}})
        if (line.given(name)) {
            *path = line.text(name);
            if ((*path)->empty()) throw Failure(std::string("--") + name + ": the path is empty");
        }
    if (line.given("angle-step")) {
        const double step = line.number("angle-step", 0.5, 45);
        if (!isPhotometricStep(step))
            throw Failure("--angle-step: '" + line.text("angle-step") +
                          "' degrees does not divide 90 (0.5, 1, 2, 2.5, 5, 10, 15 and 30 do)");
        command.angleStep = step;
        if (!command.iesPath && !command.ldtPath)
            command.warnings.push_back("--angle-step is used only with --ies or --ldt");
    }
    command.quiet = quiet;
    command.strict = strict;
    command.nearField = nearField;
    // The files named on the command line, before any is read; those that a configuration
    // or source file names once the target is read, still before any ray is.
    std::vector<NamedFile> inputs{{"the ray set", command.rayset}};
    for (const OptionSpec& option : sourceOptionTable()) {
        const std::string name = optionName(option.names);
        if (option.kind == OptionKind::File && line.given(name))
            inputs.push_back({"--" + name, line.text(name)});
    }
    for (const OptionSpec& option : spatialFileOptionTable())
        if (line.given(optionName(option.names)))
            inputs.push_back({option.names, line.text(optionName(option.names))});
    for (const char* name : {"source", "spectrum"})
        if (line.given(name)) inputs.push_back({std::string("--") + name, line.text(name)});
    refuseOutputsOverInputs(command, inputs);
    const auto refuseOverTargetFiles = [&command, &inputs](
                                           const std::array<std::optional<std::string>, 4>& files,
                                           const std::string& from) {
        static constexpr const char* kKinds[] = {"the angular Y file", "the angular X file",
                                                 "the spatial Y file", "the spatial X file"};
        for (std::size_t slot = 0; slot < files.size(); ++slot)
            if (files[slot]) inputs.push_back({kKinds[slot] + from, *files[slot]});
        refuseOutputsOverInputs(command, inputs);
    };
    refuseBesideSourceFile(line);
    refuseSpatialBesideSourceFile(line);
    if (line.given("source")) {
        const std::string file = line.text("source");
        if (file.empty()) throw UsageError("--source needs a file, not an empty name");
        command.sourceComponents = readSourceComponents(file, decimalSeparator, command.rayset);
        command.warnings.insert(command.warnings.end(), command.sourceComponents.warnings.begin(),
                                command.sourceComponents.warnings.end());
        command.sourceFile = file;
        for (const SourceComponent& component : command.sourceComponents.components)
            refuseOverTargetFiles(component.source->distributionFiles,
                                  " of component '" + component.name + "' of --source");
        return command;
    }
    command.light = applySpectrumOptions(line);
    if (!sourceOptionsGiven(line)) {
        if (command.light.spectrum)
            throw Failure(std::string("--") + (line.given("spectrum") ? "spectrum" : "wavelength") +
                          " is part of a target, which needs --type (or --config); see "
                          "lumiva-check --help");
        if (nearField)
            command.warnings.push_back(
                "--near-field is used only with a target: without one, no emitter is judged");
        for (const auto options : {spatialLawOptionTable(), spatialFileOptionTable()})
            for (const OptionSpec& option : options)
                if (line.given(optionName(option.names)))
                    command.warnings.push_back(std::string(option.names) +
                                               " is used only with a target (--type)");
        return command;
    }

    // A target is a whole source: its type is named, or comes with a configuration (whose
    // type is the window's start type, User Defined).
    if (!line.given("type") && !line.given("config"))
        throw Failure("a target needs --type (or --config); see lumiva-check --help");
    RunEntries entries;
    applyConfigurationOption(line, entries, decimalSeparator);
    command.source = applySourceOptions(line, entries, decimalSeparator);
    applySpatialOptions(line, entries, command.source.warnings);
    refuseOverTargetFiles(entries.distributionFiles,
                          line.given("config") ? " (from --config)" : std::string());
    loadDistributionTables(entries, decimalSeparator);
    command.target = entries;
    return command;
}

std::optional<CheckTarget> checkTargetOf(const CheckCommand& command) {
    std::optional<CheckTarget> target;
    if (command.target) target = targetOf(toRunParameters(*command.target));
    if (command.sourceFile)
        target = targetOf(command.sourceComponents.components,
                          "source file " + quotedPath(*command.sourceFile));
    if (target && command.light.spectrum) {
        target->spectral = spectralTargetOf(*command.light.spectrum, command.light.name);
        target->description += ", spectrum " + command.light.name;
    }
    return target;
}

int runLumivaCheck(int argc, char** argv) {
    // An interrupted check leaves no temporary file of its photometric files behind.
    holdStandardStreams();
    handleWritingSignals("lumiva-check");
    const std::vector<std::string> args(argv + 1, argv + argc);
    ProgressBar bar(false);
    try {
        const char separator = regionalDecimalSeparator();
        const CheckCommand command = parseCheckLine(args, separator);
        if (command.helpShown) {
            std::fputs(command.helpText.c_str(), stdout);
            return kCheckPassed;
        }
        for (const std::string& warning : command.source.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", kTool, warning.c_str());
        for (const std::string& warning : command.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", kTool, warning.c_str());
        const std::optional<CheckTarget> target = checkTargetOf(command);
        // Before any ray is read: a report that cannot be written fails at once.
        std::optional<ReportFolder> report;
        if (command.reportFolder) report.emplace(*command.reportFolder);
        std::vector<PhotometricOutput> photometric;
        if (command.iesPath) photometric.emplace_back(*command.iesPath, PhotometricFormat::Ies);
        if (command.ldtPath) photometric.emplace_back(*command.ldtPath, PhotometricFormat::Eulumdat);
        bar = ProgressBar(!command.quiet && ::isatty(2), regularFileSize(command.rayset), "bytes");
        CheckOptions options;
        options.tolerance = command.tolerance;
        if (!photometric.empty()) options.intensityStep = command.angleStep.value_or(0);
        options.strict = command.strict;
        options.nearField = command.nearField;
        options.progress = [&bar](int permille) { bar.show(permille); };
        const auto start = std::chrono::steady_clock::now();
        const CheckResult result =
            checkRaySet(command.rayset, target ? &*target : nullptr, options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bar.finish();
        // The summary first: a report that cannot be written takes nothing from it.
        if (!command.quiet)
            for (const std::string& text : summaryLines(result, seconds))
                std::printf("%s\n", text.c_str());
        if (report) {
            std::fflush(stdout);
            const std::string warning = writeCheckReport(*report, result);
            if (!warning.empty()) std::fprintf(stderr, "%s: warning: %s\n", kTool, warning.c_str());
            if (!command.quiet)
                std::printf("report: %s\n",
                            quotedPath(*command.reportFolder + "/index.html").c_str());
        }
        for (PhotometricOutput& output : photometric) {
            output.write(result);
            if (!command.quiet)
                std::printf("%s: %s (angles every %s degrees)\n",
                            output.format() == PhotometricFormat::Ies ? "IES file"
                                                                      : "EULUMDAT file",
                            quotedPath(output.path()).c_str(),
                            shortText(result.intensity->planes[1]).c_str());
        }
        if (std::fflush(stdout) != 0) return kCheckUnusable;
        return passed(result.verdict) ? kCheckPassed : kCheckMismatch;
    } catch (const std::exception& error) {
        bar.finish();
        reportFailure(kTool, error);
        return kCheckUnusable;
    }
}

}  // namespace lumiva
