/*
 * Turns the lumiva-convert command line into a ConvertCommand and runs it. parseConvertLine first
 * lifts the --join list out of the raw arguments, since that option takes a variable number of
 * values, then declares every option, parses the rest and checks their combinations before any
 * file is opened. runLumivaConvert parses with the current time as the default seed, then either
 * joins the listed sets or converts one, timing the work and printing a summary line and warnings.
 * Any exception on the way is reported and mapped to an exit status by exitStatusOf.
 */
#include "cli/lumiva_convert.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/command_line.h"
#include "base/interruption.h"
#include "raysets/ray_set_file.h"

namespace lumiva {

namespace {

constexpr const char* kTool = "lumiva-convert";

// Maps "-" to a device path, so later code can open standard input or output by name like any
// file; every other path, empty included, passes through unchanged.
std::string standardPath(const std::string& path, const char* device) {
    return path == "-" ? device : path;
}

}  // namespace

ConvertCommand parseConvertLine(const std::vector<std::string>& given, std::uint32_t defaultSeed) {
    // --join takes every argument after it up to the next option: the ray sets to join.
    std::vector<std::string> args, join;
    bool joining = false;
    for (const std::string& arg : given) {
        if (arg == "--join") {
            joining = true;
            continue;
        }
        // A lone "-" and an empty argument count as sets, so "--join a - b" reads standard input
        // second; any other argument starting with '-' ends the list.
        if (joining && (arg.empty() || arg[0] != '-' || arg == "-")) {
            join.push_back(arg);
            continue;
        }
        // An option straight after --join, as in "--join -o out", fails here with nothing
        // collected; the check after the loop catches --join given last.
        if (joining && join.empty()) throw UsageError("--join needs the ray sets to join");
        joining = false;
        // The option that ended a list, and every argument outside one, goes to the ordinary
        // parser, which therefore never sees --join or its sets.
        args.push_back(arg);
    }
    if (joining && join.empty()) throw UsageError("--join needs the ray sets to join");
    CommandLine line(kTool, "lumiva-convert IN -o OUT [options]: converts the ray set IN (" +
                                readFormatsText() +
                                ")\ninto OUT, optionally keeping M of its rays or shuffling them");
    line.option({"-o,--output", "PATH", "a path",
                 "ray set to write, - for standard output; may be IN itself"});
    addFormatOption(line, "(the format of IN)");
    const OptionSpec specs[] = {
        {"-n,--rays", "M", "a number of rays (1 ... 1000000000000000)",
         "keep M rays chosen at random, each flux times N / M"},
        {"--seed", "S", "a seed (0 ... 4294967295)",
         "seed of --rays and --shuffle, 0 ... 4294967295 (the current time)"},
    };
    for (const OptionSpec& spec : specs) line.option(spec);
    addTm25TextOptions(line);
    bool shuffle = false, quiet = false, sync = false, allowUnterminated = false,
         dropWavelength = false;
    line.flag("--drop-wavelength", dropWavelength,
              "convert a set with wavelengths (or spectrum tables) into a format without them");
    line.flag("--shuffle", shuffle,
              "write the rays in a random order, so that any first part is an unbiased sample");
    line.flag("-q,--quiet", quiet, "no progress bar and no summary line");
    line.flag("--sync", sync, "flush OUT to the disk before it replaces the previous one");
    line.flag("--allow-unterminated", allowUnterminated,
              "convert a text IN whose last line has no line end (it may be cut short)");
    bool unchecked = false;
    line.flag("--unchecked", unchecked,
              "with --join: join text ray sets, whose headers cannot say which run they belong "
              "to, as they are, in the order given");
    bool joinFlag = false;
    // Declared so that --help lists --join; the loop above has already removed it from `args`.
    line.flag("--join", joinFlag,
              "--join IN... : join ray sets of one format, slices of one run (lumiva-gen "
              "--first-ray) in its order, into OUT with one header and the totals of all");
    line.footer(
        "IN - reads standard input. OUT replaces the previous file of its name only once it is\n"
        "complete, so IN and OUT may be one file. -o - writes to standard output where it\n"
        "stands (after what a file opened with >> holds); it may not be IN. A shuffle larger\n"
        "than 128 MB of rays uses temporary files beside OUT.\n" +
        std::string(kExitStatusText));

    line.positional("IN", "the ray set to convert (- for standard input)");
    ConvertCommand command;
    // parse returns false for --help or --version; the text is kept and no check below runs, so
    // help works even on an otherwise incomplete line.
    if (!line.parse(args)) {
        command.helpShown = true;
        command.helpText = line.shownText();
        return command;
    }
    for (std::string& input : join) input = standardPath(input, "/dev/stdin");
    command.join = join;
    command.joinUnchecked = unchecked;
    // Checked after parsing, so that a help request never fails on it.
    if (unchecked && join.empty()) throw UsageError("--unchecked goes only with --join");
    if (!join.empty()) {
        // With --join the sets come only from its list, so a positional IN is refused rather than
        // silently joined or ignored.
        if (line.given("IN"))
            throw UsageError("--join takes the ray sets to join after it, not before: '" +
                             line.text("IN") + "'");
        // Each refused option would change the rays or the TM-25 texts, while joinRaySets receives
        // only the sets, the output path and the sync, unchecked and unterminated settings.
        for (const char* option : {"format", "rays", "seed", "name", "manufacturer", "comment"})
            if (line.given(option))
                throw UsageError(std::string("--join and --") + option +
                                 " do not go together: a join copies the rays as they are");
        if (shuffle || dropWavelength)
            throw UsageError("--join copies the rays as they are: no --shuffle or --drop-wavelength");
    } else if (!line.given("IN")) {
        throw UsageError("the ray set to convert (IN) is missing; see lumiva-convert --help");
    }
    ConversionRequest& r = command.request;
    // For a join the first set stands as the input, which the default TM-25 comment below names.
    r.input = join.empty() ? standardPath(line.text("IN"), "/dev/stdin") : join.front();
    if (r.input.empty()) throw UsageError("the input path is empty");
    if (!line.given("output")) throw UsageError("--output is required");
    r.output = line.text("output");
    if (r.output.empty()) throw UsageError("the output path is empty");
    // Recorded before "-" becomes /dev/stdout, so the summary can go to standard error instead of
    // mixing with the rays.
    command.toStandardOutput = r.output == "-";
    r.output = standardPath(r.output, "/dev/stdout");
    if (line.given("format")) r.format = line.choice<OutputFormat>("format", formatChoices());
    // count bounds the value to 1 ... 10^15; without --rays, `keep` stays as ConversionRequest
    // sets it.
    if (line.given("rays"))
        r.keep = static_cast<std::uint64_t>(line.count("rays", 1, 1000000000000000LL));
    command.seedGiven = line.given("seed");
    // The seed is bounded to 32 bits though stored in 64; without --seed it is the caller's
    // default, which runLumivaConvert sets to the current time.
    r.seed = command.seedGiven ? static_cast<std::uint64_t>(line.integer("seed", 0, 4294967295LL))
                               : defaultSeed;
    r.shuffle = shuffle;
    r.syncToDisk = sync;
    r.allowUnterminated = allowUnterminated;
    r.dropWavelength = dropWavelength;
    // A TM-25 input's own fields go to a TM-25 output; these are for one from elsewhere,
    // and replace the input's when given.
    r.tm25 = tm25Texts(line, "converted by lumiva-convert from " + escaped(r.input), "");
    // Records which texts the user typed, so only those replace a TM-25 input's own fields and the
    // defaults above do not.
    r.tm25Given[kTm25Name] = line.given("name");
    r.tm25Given[kTm25Manufacturer] = line.given("manufacturer");
    r.tm25Given[kTm25AdditionalInformation] = line.given("comment");
    command.quiet = quiet;
    return command;
}

int runLumivaConvert(int argc, char** argv) {
    holdStandardStreams();
    handleWritingSignals(kTool);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Made before the try block, and disabled, so that the catch can finish it wherever a failure
    // is thrown.
    ProgressBar bar(false);
    try {
        const ConvertCommand command =
            parseConvertLine(args, static_cast<std::uint32_t>(std::time(nullptr)));
        if (command.helpShown) {
            std::fputs(command.helpText.c_str(), stdout);
            return 0;
        }
        // The join path shows no progress bar; it only times the work for the summary.
        if (!command.join.empty()) {
            const auto start = std::chrono::steady_clock::now();
            const JoinSummary joined =
                joinRaySets(command.join, command.request.output,
                            {command.request.syncToDisk, command.joinUnchecked,
                             command.request.allowUnterminated});
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!command.quiet)
                std::fprintf(command.toStandardOutput ? stderr : stdout, "%s: %s\n", kTool,
                             writtenSummary(joined.format,
                                            counted(joined.rays, "ray") + " of " +
                                                counted(command.join.size(), "ray set"),
                                            joined.bytes, command.request.output, seconds,
                                            joined.rays)
                                 .c_str());
            // Printed even with --quiet, since it warns that the order of the sets was taken on
            // trust.
            if (command.joinUnchecked)
                std::fprintf(stderr,
                             "%s: warning: joined unchecked: nothing showed that the sets are "
                             "slices of one run in its order\n",
                             kTool);
            // A failed flush of standard output, which may hold the rays or the summary, yields
            // status 1.
            return std::fflush(stdout) != 0 ? 1 : 0;
        }
        // A shuffle goes through the input's bytes twice: read, then written in the new order.
        const double work =
            regularFileSize(command.request.input) * (command.request.shuffle ? 2 : 1);
        // Reassigned here, once the amount of work is known; the bar is on only without --quiet
        // and when standard error (descriptor 2) is a terminal.
        bar = ProgressBar(!command.quiet && ::isatty(2), work, "bytes");
        const ConversionRequest& r = command.request;
        const auto start = std::chrono::steady_clock::now();
        const ConversionSummary summary =
            convertRaySet(r, [&bar](int permille) { bar.show(permille); });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Finished before any line is printed, and after the time is taken.
        bar.finish();
        std::FILE* words = command.toStandardOutput ? stderr : stdout;
        if (!command.quiet) {
            const std::string rays = std::to_string(summary.raysWritten) + " of " +
                                     counted(summary.raysRead, "ray") + " of " +
                                     quotedPath(r.input);
            // The rate is of the rays read: each costs its reading, kept or not.
            std::string text = writtenSummary(summary.format, rays, summary.bytes, r.output,
                                              seconds, summary.raysRead);
            if (summary.input.headerLines > 0)
                text += ", " + counted(summary.input.headerLines, "header line") + " skipped";
            // The seed is shown only when rays were chosen or reordered at random, so that the
            // same run can be repeated with --seed.
            if (r.keep || r.shuffle) text += ", seed " + std::to_string(r.seed);
            std::fprintf(words, "%s: %s\n", kTool, text.c_str());
        }
        // Warnings are printed even with --quiet.
        for (const std::string& warning : summary.warnings)
            std::fprintf(stderr, "%s: warning: %s\n", kTool, warning.c_str());
        if (std::fflush(stdout) != 0) return 1;
        return 0;
    } catch (const std::exception& error) {
        // The bar is finished before the failure is reported.
        bar.finish();
        reportFailure(kTool, error);
        return exitStatusOf(error);
    }
}

}  // namespace lumiva
