#include "cli/lumiva_ies.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "output/interruption.h"
#include "output/ray_set_file.h"

namespace lumiva {

namespace {

constexpr const char* kTool = "lumiva-ies";

// "lamp" of "photometry/lamp.ies".
std::string stemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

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
        "written when FILE cannot be read.");

    line.positional("FILE", "the photometric file to read (IES LM-63 or EULUMDAT .ldt)");
    IesCommand command;
    if (!line.parse(args)) {
        command.helpShown = true;
        command.helpText = line.shownText();
        return command;
    }
    if (!line.given("FILE"))
        throw Failure("the photometric file (FILE) is missing; see lumiva-ies --help");
    command.input = line.text("FILE");
    if (command.input.empty()) throw Failure("the input path is empty");
    command.prefix = line.given("output") ? line.text("output") : stemOf(command.input);
    if (command.prefix.empty()) throw Failure("the output prefix is empty");
    command.quiet = quiet;
    return command;
}

AngularFilePaths angularFilePaths(const std::string& prefix) {
    return {prefix + "-y.ang", prefix + "-x.ang"};
}

AngularFilePaths writeAngularFiles(const PhotometricProfiles& profiles, const std::string& prefix,
                                   const std::string& source, char decimalSeparator) {
    const AngularFilePaths paths = angularFilePaths(prefix);
    const std::string hundred = ", 100 = " + number(profiles.peak) + " " + profiles.unit;
    const std::string yText = angularFileText(
        profiles.y, "Y profile (C90/C270) of " + source + ", percent" + hundred, decimalSeparator);
    const std::string xText = angularFileText(
        profiles.x, "X profile (C0/C180) of " + source + ", percent" + hundred, decimalSeparator);
    for (const std::string& path : {paths.y, paths.x})
        if (sameFile(path, source))
            throw Failure(escaped(path) +
                          " is the photometric file itself, which it would replace");
    constexpr std::size_t kBufferSize = 1 << 16;
    RaySetFile y(paths.y, kBufferSize);
    y.write(yText);
    RaySetFile x(paths.x, kBufferSize);
    x.write(xText);
    y.commit();
    x.commit();
    return paths;
}

TemporaryAngularFiles::TemporaryAngularFiles(const std::string& photometricPath,
                                             char decimalSeparator) {
    const PhotometricProfiles profiles = readPhotometricFile(photometricPath);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumiva-ies.XXXXXX";
    if (!::mkdtemp(folder.data())) throw fileSystemFailure("Cannot create folder", folder, errno);
    folder_ = folder;
    std::string stem = stemOf(photometricPath);
    if (stem.empty()) stem = "profile";
    const std::string prefix = folder_ + "/" + stem;
    try {
        paths_ = writeAngularFiles(profiles, prefix, photometricPath, decimalSeparator);
    } catch (...) {
        const AngularFilePaths written = angularFilePaths(prefix);
        ::unlink(written.y.c_str());
        ::unlink(written.x.c_str());
        ::rmdir(folder_.c_str());
        throw;
    }
}

TemporaryAngularFiles::~TemporaryAngularFiles() {
    ::unlink(paths_.y.c_str());
    ::unlink(paths_.x.c_str());
    ::rmdir(folder_.c_str());
}

int runLumivaIes(int argc, char** argv) {
    handleWritingSignals(kTool);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const IesCommand command = parseIesLine(args);
        if (command.helpShown) {
            std::fputs(command.helpText.c_str(), stdout);
            return 0;
        }
        const PhotometricProfiles profiles = readPhotometricFile(command.input);
        const AngularFilePaths paths =
            writeAngularFiles(profiles, command.prefix, command.input, regionalDecimalSeparator());
        if (!command.quiet) {
            const std::vector<double>& angles = profiles.y.abscissae;
            std::printf(
                "%s: %s and %s written from %s (%s, %zu angles from %s to %s degrees, "
                "100 %% = %s %s)\n",
                kTool, escaped(paths.y).c_str(), escaped(paths.x).c_str(),
                escaped(command.input).c_str(), profiles.format.c_str(), angles.size(),
                number(angles.front()).c_str(), number(angles.back()).c_str(),
                number(profiles.peak).c_str(), profiles.unit.c_str());
        }
        if (std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& error) {
        reportFailure(kTool, error);
        return 1;
    }
}

}  // namespace lumiva
