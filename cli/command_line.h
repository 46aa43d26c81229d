#pragma once
// The conventions every command-line tool of the project follows: --help with value
// placeholders, --version, choices in any letter case, and every message in the tool's
// own words: "<tool>: <what is wrong>", naming the option, the file and the line.

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "raysets/ray_format.h"
#include "raysets/ray_set_format.h"
#include "raysets/tm25.h"

namespace lumiva {

// The project's version, from the build.
const char* projectVersion();

// A fault of the command line itself (an unknown option, a bad value, a missing argument),
// which every tool answers with exit status 2; a failure of the work is status 1.
class UsageError : public Failure {
public:
    using Failure::Failure;
};

// What each exit status means, at the end of every tool's --help (and so of its man
// page); docs/exit-status.md holds the same of every tool in one table. lumiva-gen,
// lumiva-convert and lumiva-ies answer as cp does, lumiva-check as diff does.
inline constexpr const char* kExitStatusText =
    "Exit status: 0 done, the output written whole; 1 failed: an input cannot be read or\n"
    "is malformed, an output cannot be written, or the work cannot be done (an output file\n"
    "is then as it was); 2 the command line is wrong (nothing is read or written). Stopped by\n"
    "Ctrl-C, SIGTERM or SIGHUP: that signal's status (130 for Ctrl-C), the output as it was.";
inline constexpr const char* kCheckExitStatusText =
    "Exit status: 0 PASS, PASS WITH DEVIATION (beyond the sampling noise, within the\n"
    "tolerance) or PASS, POSSIBLY CUT (a text file's last line has no line end); without a\n"
    "target, the structure is sound; 1 MISMATCH, or DEVIATION, MORE RAYS NEEDED (beyond the\n"
    "sampling noise, but the noise cannot tell whether within the tolerance); 2 trouble: the\n"
    "ray set cannot be read, is malformed or holds no ray, a target's file cannot be read, an\n"
    "output cannot be written, or the command line is wrong. Stopped by Ctrl-C: 130.";

// What an option's value is: a front end that takes values other than as text (the
// Python module's keywords) takes a number for the numbers and a text or a path for the rest.
enum class OptionKind { Text, File, Choice, Number, WholeNumber };

struct OptionSpec {
    const char* names;        // "-o,--output"
    const char* placeholder;  // "PATH", shown in --help
    const char* needs;        // "a path", for "--output needs a path"
    const char* help;
    OptionKind kind = OptionKind::Text;
};

// "angular-ies" of "--angular-ies", "rays" of "-n,--rays": the name CommandLine::given takes.
std::string optionName(const char* names);

class CommandLine {
public:
    CommandLine(std::string tool, const std::string& description);

    void option(const OptionSpec& spec);
    // The same with texts made at run time, which the command line keeps.
    void option(const char* names, const char* placeholder, std::string needs, std::string help);
    // An argument that is not an option, such as a tool's input file, by its placeholder
    // ("IN"); at most one is taken, another is an unexpected argument.
    void positional(const std::string& name, const std::string& help);
    void flag(const std::string& names, bool& value, const std::string& help);
    void footer(const std::string& text) { app_.footer(text); }

    // False when --help or --version was asked for: shownText() holds what to print.
    // Throws a Failure in the tool's words for anything the command line gets wrong.
    bool parse(const std::vector<std::string>& args);
    const std::string& shownText() const { return shown_; }

    // By the long name without its dashes ("output"), or a positional's placeholder.
    bool given(const std::string& name) const;
    const std::string& text(const std::string& name) const { return values_.at(name); }

    // The value of a given option, checked: a number with a point, within low ... high; a
    // whole number within low ... high; one of the names, in any letter case. A value that
    // is not one, or out of its range, gets one sentence: "--nax: 'x' is not a number from
    // 0 to 1".
    double number(const std::string& name, double low, double high) const;
    long long integer(const std::string& name, long long low, long long high) const;
    // A count: a whole number as integer() takes it, or one written with a k, M or G
    // (10^3, 10^6, 10^9: "2.5M") or an exponent ("1e6"), when its value is whole.
    long long count(const std::string& name, long long low, long long high) const;
    template <typename Value>
    Value choice(const std::string& name,
                 const std::vector<std::pair<std::string, Value>>& choices) const {
        const std::string wanted = lowerCase(text(name));
        std::string known;
        for (const auto& [choiceName, value] : choices) {
            if (choiceName == wanted) return value;
            known += (known.empty() ? "" : ", ") + choiceName;
        }
        bad(name, "'" + shown(text(name)) + "' is not one of " + known);
    }

    const std::string& tool() const { return tool_; }

private:
    [[noreturn]] void bad(const std::string& name, const std::string& why) const;
    // Digits alone, within low ... high; none otherwise.
    static std::optional<long long> wholeWithin(const std::string& value, long long low,
                                                long long high);
    // "--seed: '-1' is not a whole number from 0 to 4294967295<forms>".
    [[noreturn]] void notWhole(const std::string& name, long long low, long long high,
                               const char* forms) const;
    static std::string lowerCase(std::string text);
    static std::string shown(const std::string& text);
    // The known option nearest to a mistyped one, or empty when none is near.
    std::string nearestOption(const std::string& typed) const;
    const OptionSpec* specOf(const std::string& optionName) const;

    std::string tool_;
    CLI::App app_;
    std::vector<OptionSpec> specs_;
    std::deque<std::string> texts_;  // what options made at run time point to
    std::vector<std::string> positionals_;
    std::map<std::string, std::string> values_;
    std::string shown_;
};

// The line a progress bar shows: the bar, the percentage, the rate and the time left
// ("[#####     ]  48 %  21.3 M rays/s  0:12 left"). The rate is smoothed over the samples
// taken, so that a pause or a burst does not make the time left jump.
class ProgressLine {
public:
    // `total`: the units the whole work is (rays, bytes); 0 when unknown, which leaves the
    // rate and the time out. `unit` names them ("rays").
    ProgressLine(double total, std::string unit) : total_(total), unit_(std::move(unit)) {}
    // The line once `permille` of the work is done `seconds` after its start.
    std::string at(int permille, double seconds);

private:
    double total_;
    std::string unit_;
    double lastSeconds_ = 0, lastDone_ = 0;
    double rate_ = 0;  // units a second, smoothed; 0 until first measured
};

// "21.3 M", "950 k", "12": a rate with a decimal prefix, three significant digits.
std::string withDecimalPrefix(double value);
// The size of a regular file, for a bar that follows its reading; 0 for anything else.
double regularFileSize(const std::string& path);

// "0:12", "12:05", "1:02:03".
std::string clockText(double seconds);

// A bar of the work done, on standard error and only when it is a terminal (`shown`),
// redrawn a few times a second.
class ProgressBar {
public:
    explicit ProgressBar(bool shown, double total = 0, std::string unit = "rays");
    // permille: 0 ... 1000 of the work done.
    void show(int permille);
    // Ends the bar's line, if one was drawn.
    void finish();

private:
    bool shown_;
    bool drawn_ = false;
    ProgressLine line_;
    std::chrono::steady_clock::time_point start_;
    double lastDrawn_ = -1;
};

// The name a summary gives a format: "Zemax text", "TracePro text", "Zemax binary", "TM-25".
const char* formatName(OutputFormat format);

// What the summary of every tool that writes rays says, in this order: "<format>, <rays>,
// <bytes> bytes written to '<path>' in <seconds> s (<rate> rays/s)"; `rays` as the tool
// counts them ("1000 rays"), the rate that of `ratedRays`.
std::string writtenSummary(OutputFormat format, const std::string& rays, std::uint64_t bytes,
                           const std::string& path, double seconds, std::uint64_t ratedRays);

// Prints "<tool>: <message>" on standard error, with the file, line and reason the failure
// knows.
void reportFailure(const std::string& tool, const std::exception& error);

// The exit status of a failure: 2 for a fault of the command line, 1 for one of the work.
int exitStatusOf(const std::exception& error);

// --format: the formats of the table, by their option names.
std::vector<std::pair<std::string, OutputFormat>> formatChoices();
// "zemax | tracepro | zemax-binary | tm25".
std::string formatChoiceList();
// --format F, "zemax | tracepro | zemax-binary | tm25 <byDefault>".
void addFormatOption(CommandLine& line, const std::string& byDefault);

// --name, --manufacturer, --comment: the text fields of a TM-25 output.
void addTm25TextOptions(CommandLine& line);
// The TM-25 header's texts, date and creator from those options; `dataReference` goes in
// its field, cut to 999 characters; `note` ends the additional information.
std::shared_ptr<Tm25Header> tm25Texts(const CommandLine& line, const std::string& dataReference,
                                      const std::string& note);

}  // namespace lumiva
