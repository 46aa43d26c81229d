#include "cli/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/failure.h"
#include "base/spelling.h"
#include "base/number_text.h"

#ifndef LUMIVA_VERSION
#define LUMIVA_VERSION "unknown"
#endif

namespace lumiva {

namespace {

// "--rays" of "-n,--rays".
std::string longName(const std::string& names) {
    const std::size_t at = names.rfind("--");
    return at == std::string::npos ? names : names.substr(at);
}

}  // namespace

std::string optionName(const char* names) {
    const std::string all(names);
    return all.substr(all.rfind("--") + 2);
}

const char* projectVersion() { return LUMIVA_VERSION; }

CommandLine::CommandLine(std::string tool, const std::string& description)
    : tool_(std::move(tool)), app_(description, tool_) {
    app_.set_version_flag("--version", tool_ + " " + projectVersion());
    app_.get_formatter()->column_width(34);
}

void CommandLine::option(const OptionSpec& spec) {
    specs_.push_back(spec);
    const std::string name = optionName(spec.names);
    app_.add_option(spec.names, values_[name], spec.help)->type_name(spec.placeholder);
}

void CommandLine::option(const char* names, const char* placeholder, std::string needs,
                         std::string help) {
    const char* neededText = texts_.emplace_back(std::move(needs)).c_str();
    option({names, placeholder, neededText, texts_.emplace_back(std::move(help)).c_str()});
}

void CommandLine::positional(const std::string& name, const std::string& help) {
    positionals_.push_back(name);
    app_.add_option(name, values_[name], help)->type_name("");
}

void CommandLine::flag(const std::string& names, bool& value, const std::string& help) {
    app_.add_flag(names, value, help);
}

const OptionSpec* CommandLine::specOf(const std::string& optionName) const {
    for (const OptionSpec& spec : specs_) {
        const std::string names = std::string(",") + spec.names + ",";
        if (names.find("," + optionName + ",") != std::string::npos) return &spec;
    }
    return nullptr;
}

bool CommandLine::parse(const std::vector<std::string>& args) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        shown_ = app_.help();
        return false;
    } catch (const CLI::CallForVersion& version) {
        shown_ = std::string(version.what()) + "\n";
        return false;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extra = app_.remaining();
        const std::string first = extra.empty() ? "" : extra.front();
        const std::string what = !first.empty() && first[0] == '-'
                                     ? "unknown option '" + shown(first) + "'"
                                     : "unexpected argument '" + shown(first) + "'";
        const std::string nearest = first[0] == '-' ? nearestOption(first) : "";
        if (!nearest.empty())
            throw UsageError(what + "; did you mean '" + nearest + "'?");
        throw UsageError(what + "; see " + tool_ + " --help");
    } catch (const CLI::ParseError& error) {
        // Which option it is about: CLI11 starts such messages with its name.
        const std::string message = error.what();
        const std::string name = message.substr(0, message.find(':'));
        const OptionSpec* spec = specOf(name);
        if (spec && message.find("missing") != std::string::npos)
            throw UsageError(longName(spec->names) + " needs " + spec->needs);
        if (spec) throw UsageError(longName(spec->names) + " is given more than once");
        throw UsageError(message + "; see " + tool_ + " --help");
    }
    return true;
}

bool CommandLine::given(const std::string& name) const {
    for (const std::string& positional : positionals_)
        if (positional == name) return app_.count(name) > 0;
    return app_.count("--" + name) > 0;
}

void CommandLine::bad(const std::string& name, const std::string& why) const {
    throw UsageError("--" + name + ": " + why);
}

std::string CommandLine::nearestOption(const std::string& typed) const {
    // "--typ=x" is about "--typ".
    const std::string word = typed.substr(0, typed.find('='));
    std::vector<std::string> names;
    for (const CLI::Option* option : app_.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return nearestName(word, names);
}

long long CommandLine::count(const std::string& name, long long low, long long high) const {
    const std::string& value = text(name);
    const bool plain = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const auto notACount = [&] { notWhole(name, low, high, " (k, M, G and 1e6 forms allowed)"); };
    if (plain || value.empty()) {
        const std::optional<long long> number = wholeWithin(value, low, high);
        if (!number) notACount();
        return *number;
    }
    double scale = 1;
    std::string digits = value;
    switch (value.back()) {
        case 'k':
        case 'K':
            scale = 1e3;
            break;
        case 'M':
            scale = 1e6;
            break;
        case 'G':
            scale = 1e9;
            break;
    }
    if (scale != 1) digits.pop_back();
    if (digits.empty() || !(digits[0] >= '0' && digits[0] <= '9')) notACount();
    double mantissa = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), mantissa);
    if (error != std::errc() || end != digits.data() + digits.size()) notACount();
    // 2.3 × 10^6 is 2299999.9999999998 in binary: whole within a rounding error is whole.
    const double product = mantissa * scale;
    const double number = std::round(product);
    if (!(std::fabs(product - number) <= 1e-12 * number)) notACount();
    if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high))) notACount();
    return static_cast<long long>(number);
}

std::string CommandLine::lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string CommandLine::shown(const std::string& text) { return echoed(text); }

double CommandLine::number(const std::string& name, double low, double high) const {
    const std::string& value = text(name);
    const auto notANumber = [&] {
        bad(name, "'" + shown(value) + "' is not a number from " + shortText(low) + " to " +
                      shortText(high));
    };
    double number = 0;
    try {
        number = textToFloat(value, '.');
    } catch (const Failure&) {
        if (value.find(',') != std::string::npos && textIsNumber(value, ','))
            bad(name, decimalCommaAdvice(value));
        notANumber();
    }
    if (!(number >= low && number <= high)) notANumber();
    return number;
}

long long CommandLine::integer(const std::string& name, long long low, long long high) const {
    const std::optional<long long> number = wholeWithin(text(name), low, high);
    if (!number) notWhole(name, low, high, "");
    return *number;
}

std::optional<long long> CommandLine::wholeWithin(const std::string& value, long long low,
                                                  long long high) {
    std::size_t i = 0;
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && number <= high; ++i)
        number = number * 10 + (value[i] - '0');
    if (value.empty() || i != value.size() || number < low || number > high) return std::nullopt;
    return number;
}

void CommandLine::notWhole(const std::string& name, long long low, long long high,
                           const char* forms) const {
    bad(name, "'" + shown(text(name)) + "' is not a whole number from " + std::to_string(low) +
                  " to " + std::to_string(high) + forms);
}

const char* formatName(OutputFormat format) { return formatEntry(format).title; }

std::string writtenSummary(OutputFormat format, const std::string& rays, std::uint64_t bytes,
                           const std::string& path, double seconds, std::uint64_t ratedRays) {
    return std::string(formatName(format)) + ", " + rays + ", " + std::to_string(bytes) +
           " bytes written to " + quotedPath(path) + " in " + durationText(seconds, ratedRays);
}

std::string withDecimalPrefix(double value) {
    static constexpr struct {
        double scale;
        const char* prefix;
    } kPrefixes[] = {{1e9, " G"}, {1e6, " M"}, {1e3, " k"}};
    for (const auto& p : kPrefixes) {
        if (value < p.scale) continue;
        const double scaled = value / p.scale;
        // to_chars writes a point whatever the locale a library may have set.
        char text[400];  // room for any double
        const auto end = std::to_chars(text, text + sizeof text, scaled, std::chars_format::fixed,
                                       scaled < 100 ? 1 : 0);
        return std::string(text, end.ptr) + p.prefix;
    }
    return std::to_string(static_cast<long long>(value + 0.5));
}

double regularFileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<double>(status.st_size);
}

std::string clockText(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[96];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string ProgressLine::at(int permille, double seconds) {
    constexpr int kWidth = 30;
    permille = std::clamp(permille, 0, 1000);
    const int filled = permille * kWidth / 1000;
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] ";
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d %%", permille / 10);
    line += percent;
    if (total_ <= 0) return line;
    const double done = total_ * permille / 1000;
    const double interval = seconds - lastSeconds_;
    // Samples closer than a twentieth of a second say more about the clock than the work.
    if (interval >= 0.05 && done > lastDone_) {
        const double rate = (done - lastDone_) / interval;
        rate_ = rate_ == 0 ? rate : 0.3 * rate + 0.7 * rate_;
        lastSeconds_ = seconds;
        lastDone_ = done;
    }
    if (rate_ <= 0) return line;
    line += "  " + withDecimalPrefix(rate_) + " " + unit_ + "/s";
    if (permille < 1000) line += "  " + clockText((total_ - done) / rate_) + " left";
    return line;
}

ProgressBar::ProgressBar(bool shown, double total, std::string unit)
    : shown_(shown), line_(total, std::move(unit)), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::show(int permille) {
    if (!shown_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // A few times a second is enough to read, and keeps a fast run from writing to the
    // terminal a thousand times; the end is always drawn.
    if (permille < 1000 && lastDrawn_ >= 0 && seconds - lastDrawn_ < 0.2) return;
    lastDrawn_ = seconds;
    // The line is padded so that a shorter one leaves nothing of a longer one behind.
    std::fprintf(stderr, "\r%-72s", line_.at(permille, seconds).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
}

void reportFailure(const std::string& tool, const std::exception& error) {
    const auto* failure = dynamic_cast<const Failure*>(&error);
    std::string message = failure ? failure->located() : escaped(error.what());
    // Every message begins alike after the tool's name, in lower case as the tools' own
    // words do, whatever the window's texts begin with ("Cannot open file"); a name in
    // capitals (TM-25, IES) stays as it is.
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1])))
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    std::fprintf(stderr, "%s: %s\n", tool.c_str(), message.c_str());
}

int exitStatusOf(const std::exception& error) {
    return dynamic_cast<const UsageError*>(&error) ? 2 : 1;
}

}  // namespace lumiva

namespace lumiva {

std::vector<std::pair<std::string, OutputFormat>> formatChoices() {
    std::vector<std::pair<std::string, OutputFormat>> choices;
    for (const RaySetFormatEntry& entry : raySetFormats()) choices.emplace_back(entry.option, entry.format);
    return choices;
}

std::string formatChoiceList() {
    std::string list;
    for (const RaySetFormatEntry& entry : raySetFormats())
        list += (list.empty() ? "" : " | ") + std::string(entry.option);
    return list;
}

void addFormatOption(CommandLine& line, const std::string& byDefault) {
    std::string names;
    for (const RaySetFormatEntry& entry : raySetFormats())
        names += (names.empty() ? "" : ", ") + std::string(entry.option);
    line.option("--format", "F", "a format (" + names + ")", formatChoiceList() + " " + byDefault);
}

void addTm25TextOptions(CommandLine& line) {
    const OptionSpec options[] = {
        {"--name", "TEXT", "a text", "TM-25: the ray set's name field"},
        {"--manufacturer", "TEXT", "a text", "TM-25: the manufacturer field"},
        {"--comment", "TEXT", "a text", "TM-25: the additional-information field"},
    };
    for (const OptionSpec& option : options) line.option(option);
}

std::shared_ptr<Tm25Header> tm25Texts(const CommandLine& line, const std::string& dataReference,
                                      const std::string& note) {
    constexpr std::size_t kMostCharacters = kTm25MostCharacters;
    auto header = std::make_shared<Tm25Header>();
    header->date = tm25DateNow();
    header->texts[kTm25RayFileCreator] = std::string("Lumiva LED ") + projectVersion();
    header->texts[kTm25DataReference] = cutText(dataReference, kMostCharacters);
    if (line.given("name")) header->texts[kTm25Name] = cutText(line.text("name"), kMostCharacters);
    if (line.given("manufacturer"))
        header->texts[kTm25Manufacturer] = cutText(line.text("manufacturer"), kMostCharacters);
    std::string comment = line.given("comment") ? line.text("comment") : "";
    if (!note.empty()) comment += (comment.empty() ? "" : " ") + note;
    header->texts[kTm25AdditionalInformation] = cutText(comment, kMostCharacters);
    return header;
}

}  // namespace lumiva
