/*
 * Runs lumiva-ies: parseIesLine turns the arguments into an IesCommand, and runLumivaIes reads the
 * photometric file, writes its two profiles as .ang files under the prefix and prints what it
 * wrote. The whole file is read before any writing starts, so when FILE cannot be read nothing is
 * written. A --help or --version request prints its text and returns 0; any exception is reported
 * and mapped to an exit status by exitStatusOf.
 */
#include "cli/lumiva_ies.h"

#include <cstdio>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "base/interruption.h"
#include "raysets/ray_set_file.h"

namespace lumiva {

namespace {

constexpr const char* kTool = "lumiva-ies";

}  // namespace

IesCommand parseIesLine(const std::vector<std::string>& args) {
    CommandLine line(kTool,
                     "lumiva-ies FILE [-o PREFIX]: writes the angular profiles of an IES LM-63 or "
                     "EULUMDAT (.ldt)\nphotometric file as the angular distribution files "
                     "PREFIX-y.ang and PREFIX-x.ang");
    line.option({"-o,--output", "PREFIX", "a prefix",
                 "write PREFIX-y.ang and PREFIX-x.ang (default: FILE's name without its folder "
                 "and extension)"});
    bool quiet = false;
    line.flag("-q,--quiet", quiet, "no summary line");
    line.footer(
        "Y is the profile of the C90 and C270 half-planes, X that of C0 and C180 (each pair\n"
        "averaged; a missing plane interpolated between its neighbours), in percent of the\n"
        "largest intensity of the two. A file ending in .ldt is read as EULUMDAT, any other as\n"
        "IES LM-63 (photometric type C). Each file is replaced whole or not at all; nothing is\n"
        "written when FILE cannot be read. The summary's second line gives the apertures to\n"
        "type in for a run from the files (1 for a profile still lit at 90 degrees or beyond),\n"
        "which the window's estimate from a .ang file can fall short of.\n" +
        std::string(kExitStatusText));

    line.positional("FILE", "the photometric file to read (IES LM-63 or EULUMDAT .ldt)");
    IesCommand command;
    // parse returns false for --help or --version, so no check below runs and help works without
    // FILE.
    if (!line.parse(args)) {
        command.helpShown = true;
        command.helpText = line.shownText();
        return command;
    }
    if (!line.given("FILE"))
        throw UsageError("the photometric file (FILE) is missing; see lumiva-ies --help");
    command.input = line.text("FILE");
    if (command.input.empty()) throw UsageError("the input path is empty");
    // The empty check runs after the default is taken, so it refuses an empty -o value and an
    // empty stem of FILE alike.
    command.prefix = line.given("output") ? line.text("output") : stemOf(command.input);
    if (command.prefix.empty()) throw UsageError("the output prefix is empty");
    command.quiet = quiet;
    return command;
}

int runLumivaIes(int argc, char** argv) {
    holdStandardStreams();
    handleWritingSignals(kTool);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const IesCommand command = parseIesLine(args);
        if (command.helpShown) {
            std::fputs(command.helpText.c_str(), stdout);
            return 0;
        }
        // The profiles are read in full first; a failure here throws before writeAngularFiles is
        // reached.
        const PhotometricProfiles profiles = readPhotometricFile(command.input);
        const AngularFilePaths paths =
            writeAngularFiles(profiles, command.prefix, command.input, regionalDecimalSeparator());
        if (!command.quiet) {
            // Only the Y profile's angles are reported; front and back give the first and last of
            // them.
            const std::vector<double>& angles = profiles.y.abscissae;
            std::printf(
                "%s: %s and %s written from %s (%s, %zu angles from %s to %s degrees, "
                "100 %% = %s %s)\n",
                kTool, quotedPath(paths.y).c_str(), quotedPath(paths.x).c_str(),
                quotedPath(command.input).c_str(), profiles.format.c_str(), angles.size(),
                shortText(angles.front()).c_str(), shortText(angles.back()).c_str(),
                shortText(profiles.peak).c_str(), profiles.unit.c_str());
            // The second summary line gives --nay and --nax as they would be typed for a run from
            // these files.
            const ProfileApertures apertures = aperturesOf(profiles);
            std::printf("%s: apertures for a run from them: --nay %s --nax %s\n", kTool,
                        shortText(apertures.y).c_str(), shortText(apertures.x).c_str());
        }
        // A failed flush of the summary yields status 1 even though the files were written.
        if (std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& error) {
        reportFailure(kTool, error);
        return exitStatusOf(error);
    }
}

}  // namespace lumiva
