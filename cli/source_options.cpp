/*
 * Turns the options that describe a source into a RunEntries, and --spectrum or --wavelength into
 * a shared Spectrum. The option tables declare the flags and fix their order.
 * applyConfigurationOption loads --config and resolves its distribution files beside it.
 * applySourceOptions then lays each given flag over those entries, picks angular files or
 * photometric profiles, fills default apertures for the analytic types and gathers warnings
 * through warnOfSource. The configuration must be applied first, because applySourceOptions reads
 * its files and apertures and lets the flags override them.
 */
#include "cli/source_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/failure.h"
#include "base/number_text.h"
#include "distributions/analytic_parameters.h"
#include "distributions/photometric.h"
#include "raysets/ray_set_file.h"
#include "settings/configuration.h"
#include "settings/entry_rules.h"
#include "spectra/light_source_power.h"

namespace lumiva {

// choiceName searches these pairs in order, so each value is written back under the first name
// paired with it.
const Choices<AngularType> kTypeChoices = {{"lambertian", AngularType::Lambertian},
                                           {"uniform", AngularType::Uniform},
                                           {"user", AngularType::UserDefined},
                                           {"gaussian", AngularType::Gaussian}};
const Choices<Shape> kShapeChoices = {{"rectangular", Shape::Rectangular},
                                      {"elliptical", Shape::Elliptical}};
const Choices<Symmetry> kSymmetryChoices = {{"elliptical", Symmetry::Elliptical},
                                            {"rectangular", Symmetry::Rectangular}};
const Choices<NaLimits> kNaLimitsChoices = {{"rectangle", NaLimits::Rectangle},
                                            {"ellipse", NaLimits::Ellipse}};

namespace {

// This order is both the --help order and the order firstSourceOptionGiven searches, so a refusal
// names the earliest flag in this table, not the earliest on the line.
const OptionSpec kSourceOptions[] = {
    {"--shape", "S", "a shape (rectangular, elliptical)",
     "emitter shape rectangular | elliptical (rectangular)", OptionKind::Choice},
    {"--x-size", "MM", "a size in mm", "emitter X size in mm (0.001)", OptionKind::Number},
    {"--y-size", "MM", "a size in mm", "emitter Y size in mm (0.001)", OptionKind::Number},
    {"--type", "T", "a type (lambertian, uniform, user, gaussian)",
     "angular type lambertian | uniform | user | gaussian (user)", OptionKind::Choice},
    {"--symmetry", "S", "a symmetry (elliptical, rectangular)",
     "user-defined symmetry elliptical | rectangular (rectangular)", OptionKind::Choice},
    {"--nax", "A", "an aperture (0 ... 1)",
     "numerical aperture towards X, 0 ... 1 (by type and limits, see below)", OptionKind::Number},
    {"--nay", "A", "an aperture (0 ... 1)",
     "numerical aperture towards Y, 0 ... 1 (by type and limits, see below)", OptionKind::Number},
    {"--na-limits", "L", "limits (rectangle, ellipse)",
     "aperture limits rectangle | ellipse (ellipse)", OptionKind::Choice},
    {"--extent", "DEG", "whole degrees (0 ... 360)",
     "angular extent about Z in whole degrees, 0 ... 360 (360)", OptionKind::WholeNumber},
    {"--gx", "DEG", "a width in degrees (1 ... 1000)",
     "Gaussian width towards X in degrees, 1 ... 1000 (60)", OptionKind::Number},
    {"--gy", "DEG", "a width in degrees (1 ... 1000)",
     "Gaussian width towards Y in degrees, 1 ... 1000 (60)", OptionKind::Number},
    {"--sgx", "S", "an exponent (0 ... 1000)", "Gaussian shape exponent towards X, 0 ... 1000 (1)",
     OptionKind::Number},
    {"--sgy", "S", "an exponent (0 ... 1000)", "Gaussian shape exponent towards Y, 0 ... 1000 (1)",
     OptionKind::Number},
    {"--angular-y", "FILE", "a file", "angular Y distribution file (.ang)", OptionKind::File},
    {"--angular-x", "FILE", "a file", "angular X distribution file (.ang)", OptionKind::File},
    {"--angular-ies", "FILE", "a file",
     "both angular profiles from an IES LM-63 or EULUMDAT (.ldt) file, read as it states them",
     OptionKind::File},
    {"--config", "FILE", "a file", "start from this configuration file (lumiva.cfg lines)",
     OptionKind::File},
};

// Gives an empty name for a type that kTypeChoices lacks, as choiceName falls back to "".
std::string typeName(AngularType type) { return choiceName(kTypeChoices, type); }

// The aperture an analytic type gets when none is given: the whole hemisphere for
// Lambertian and Uniform (with rectangle limits sin(90°/√2), so that the corners reach 90°
// and no ray goes beyond, where cos θ < 0), and for Gaussian what the window sets from the
// width, or its preset without one.
double defaultAperture(const RunEntries& s, std::optional<double> width) {
    // The Gaussian aperture goes through text built with '.', which strtod reads back, so the run
    // gets the number as that text rounds it.
    if (s.angularType == AngularType::Gaussian) {
        const std::string text = width ? apertureTextOfWidth(static_cast<float>(*width), '.')
                                       : std::string(kFullApertureText);
        return std::strtod(text.c_str(), nullptr);
    }
    // Lambertian and Uniform get 1 with ellipse limits and kRectangleHemisphereAperture (0.8961)
    // with rectangle ones.
    return s.naLimits == NaLimits::Ellipse ? 1 : kRectangleHemisphereAperture;
}

// An emitter size given as a flag, within what the ray set's format holds (entry_rules.h).
double sizeOption(const CommandLine& line, const char* name, OutputFormat format) {
    // The range is 0 up to the format's greatest length, so a size the ray set's numbers could not
    // hold is refused here.
    try {
        return line.number(name, 0, greatestLength(format));
    } catch (const UsageError& error) {
        // The flags' words, and what narrows their range.
        const std::string range = lengthRangeText(format, false);
        // Keeps the flag's own message and appends lengthRangeText from its first ':' on, the
        // reason the range is narrower; with no ':' the original error is rethrown unchanged.
        const std::size_t reason = range.find(':');
        if (reason == std::string::npos) throw;
        throw UsageError(error.what() + range.substr(reason));
    }
}

// The line of a configuration that gives an entry.
std::size_t configurationLineOf(ConfigEntry entry) {
    // Linear search of the configuration's line table; 0 means the entry has no line to cite.
    for (const ConfigurationLine& line : kConfigurationLines)
        if (line.entry == entry) return line.number;
    return 0;
}

}  // namespace

// A span over the static table, valid for the whole program.
std::span<const OptionSpec> sourceOptionTable() { return kSourceOptions; }

void addSourceOptions(CommandLine& line) {
    for (const OptionSpec& option : kSourceOptions) line.option(option);
}

// True when any flag of the table is given, --config included, since it is one of them.
bool sourceOptionsGiven(const CommandLine& line) { return !firstSourceOptionGiven(line).empty(); }

std::string firstSourceOptionGiven(const CommandLine& line) {
    for (const OptionSpec& option : kSourceOptions)
        if (line.given(optionName(option.names))) return "--" + optionName(option.names);
    return "";
}

void refuseBesideSourceFile(const CommandLine& line) {
    // Without --source nothing can describe the source twice.
    if (!line.given("source")) return;
    std::string flag = firstSourceOptionGiven(line);
    // --spectrum and --wavelength are tried only when no table flag was found, so a source option
    // is named first.
    for (const char* own : {"spectrum", "wavelength"})
        if (flag.empty() && line.given(own)) flag = std::string("--") + own;
    if (!flag.empty())
        throw UsageError("--source and " + flag +
                         " both describe the source: give the source file alone, or the "
                         "options alone");
}

void applyConfigurationOption(const CommandLine& line, RunEntries& s, char decimalSeparator) {
    // Without --config, the entries keep whatever they held before the call.
    if (!line.given("config")) return;
    const std::string& path = line.text("config");
    // An empty name is refused before any read.
    if (path.empty()) throw UsageError("--config needs a file, not an empty name");
    // The file's entries are read first; only then are its relative distribution paths resolved
    // against its folder.
    applyConfigurationFile(path, s, decimalSeparator);
    findConfigurationFiles(path, s);
}

void findConfigurationFiles(const std::string& configuration, RunEntries& s) {
    // The folder keeps its trailing slash and is "" for a bare name, so folder + file is the
    // sibling path: "examples/lumiva.cfg" and "a.ang" give "examples/a.ang".
    const std::size_t slash = configuration.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : configuration.substr(0, slash + 1);
    // Opens read-only and closes at once; gives the failed open's errno, or 0 when it opened.
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    const auto readable = [](const std::string& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    };
    // The configuration lines these slots come from, cited when their file cannot be opened.
    const struct {
        std::size_t line;
        DistributionSlot slot;
    } files[] = {{3, kAngularY}, {4, kAngularX}, {16, kSpatialY}, {17, kSpatialX}};
    for (const auto& f : files) {
        std::optional<std::string>& file = s.distributionFiles[f.slot];
        // An absent or empty entry is left as it is.
        if (!file || file->empty()) continue;
        const int error = readable(*file);
        if (error == 0) continue;
        // An absolute path is never retried beside the configuration; the error reported is the
        // one from the working folder.
        if (!folder.empty() && (*file)[0] != '/' && readable(folder + *file) == 0) {
            *file = folder + *file;
            continue;
        }
        throw Failure("Cannot open file '" + echoed(*file) + "': " + std::strerror(error) +
                      (folder.empty() ? "" : " (nor in '" + echoed(folder) + "')"))
            .inFile(configuration)
            .atLine(f.line);
    }
}

void guardInput(const std::string& guardedPath, const std::string& input) {
    // An empty guardedPath turns the check off.
    if (!guardedPath.empty() && sameFile(guardedPath, input))
        throw Failure("The ray set " + quotedPath(guardedPath) + " is the same file as " +
                      quotedPath(input) + ", which the run reads");
}

SourceOptions applySourceOptions(const CommandLine& line, RunEntries& s, char decimalSeparator,
                                 const std::string& guardedPath) {
    // Each flag below overrides only the entry it names; entries from --config or earlier code
    // stand otherwise.
    auto given = [&](const std::string& name) { return line.given(name); };
    if (given("shape")) s.shape = line.choice<Shape>("shape", kShapeChoices);
    if (given("x-size")) s.xSize = sizeOption(line, "x-size", s.format);
    if (given("y-size")) s.ySize = sizeOption(line, "y-size", s.format);
    if (given("type")) s.angularType = line.choice<AngularType>("type", kTypeChoices);
    if (given("symmetry")) s.symmetry = line.choice<Symmetry>("symmetry", kSymmetryChoices);
    // Apertures are held back until the files are picked, so a typed one replaces any estimate the
    // picking writes.
    std::optional<double> naX, naY;
    if (given("nax")) naX = line.number("nax", 0, 1);
    if (given("nay")) naY = line.number("nay", 0, 1);
    if (given("na-limits")) s.naLimits = line.choice<NaLimits>("na-limits", kNaLimitsChoices);
    if (given("extent"))
        s.extentDegrees = static_cast<std::int32_t>(
            line.integer("extent", kExtentRange.least, kExtentRange.greatest));
    if (given("gx")) s.gxDegrees = line.number("gx", 1, 1000);
    if (given("gy")) s.gyDegrees = line.number("gy", 1, 1000);
    if (given("sgx")) s.sgx = line.number("sgx", 0, 1000);
    if (given("sgy")) s.sgy = line.number("sgy", 0, 1000);

    // Every empty file name is refused before any file is read.
    for (const char* file : {"angular-y", "angular-x", "angular-ies"})
        if (given(file) && line.text(file).empty())
            throw UsageError("--" + std::string(file) + " needs a file, not an empty name");
    if (given("angular-ies") && (given("angular-y") || given("angular-x")))
        throw UsageError(
            "--angular-ies gives both angular profiles; leave out --angular-y and --angular-x");
    SourceOptions source;
    // A photometric file's profiles, read once: the run and the check take them as tables.
    std::optional<PhotometricProfiles> photometric;
    // The photometric file is guarded before it is read; it is the one input guarded here.
    if (given("angular-ies")) {
        guardInput(guardedPath, line.text("angular-ies"));
        photometric = readPhotometricFile(line.text("angular-ies"));
    }
    const bool userDefined = s.angularType == AngularType::UserDefined;
    const bool fromPhotometry = photometric.has_value();
    // A photometric file's profiles are read as it states them; .ang files, as the window
    // writes and reads them.
    s.profileReading = fromPhotometry ? ProfileReading::Linear : ProfileReading::Window;
    // A user type needs a Y profile from --angular-y, the photometric file or the configuration's
    // slot; a slot counts whenever it holds a value.
    if (userDefined && !(given("angular-y") || fromPhotometry || s.distributionFiles[kAngularY]))
        throw UsageError("--type user needs both --angular-y and --angular-x");
    if (userDefined && !(given("angular-x") || fromPhotometry || s.distributionFiles[kAngularX]))
        throw UsageError("--type user needs both --angular-y and --angular-x");
    // A size the configuration gave, against the same range as its flag's.
    const double greatest = greatestLength(s.format);
    const struct {
        const char* flag;
        const char* axis;
        double size;
        ConfigEntry entry;
    } sizes[] = {{"x-size", "X", s.xSize, ConfigEntry::XSize},
                 {"y-size", "Y", s.ySize, ConfigEntry::YSize}};
    for (const auto& size : sizes) {
        // A NaN size fails both comparisons, so it is refused too.
        if (given(size.flag) || (size.size >= 0 && size.size <= greatest)) continue;
        Failure failure("the " + std::string(size.axis) + " size " + shortText(size.size) +
                        " mm is not a number " + lengthRangeText(s.format, false));
        // Cited in the configuration file at its line when the entries came from one;
        // configurationLineOf may give 0.
        if (s.configurationFile)
            failure.inFile(*s.configurationFile).atLine(configurationLineOf(size.entry));
        throw failure;
    }

    // As a user of the window would, once the type is chosen: pick the files (which, for a
    // User Defined run, estimates their apertures), then type the apertures in. A file
    // whose aperture is typed in needs no estimate, nor the preview's reading of it (which
    // holds fewer values a line than a run). An estimate from beyond 90° is worth a word:
    // the window's rule takes its sine, which narrows a wide beam; a photometric file's
    // estimate is then the hemisphere, beyond which no ray goes. `named` is the file the
    // user gave.
    // `table`: a photometric file's profile, which `file` names.
    const auto pick = [&](DistributionSlot slot, const std::string& file,
                          const std::optional<double>& typed,
                          const std::shared_ptr<const Distribution>& table = nullptr) {
        // A typed aperture needs no estimate: the file and its table are only recorded.
        if (typed) {
            s.distributionFiles[slot] = file;
            s.distributionTables[slot] = table;
            return;
        }
        // A photometric profile is picked as a table; an .ang file is read with the regional
        // decimal separator.
        const std::optional<ApertureEstimate> estimate =
            table ? pickAngularTable(s, slot, file, table)
                  : pickAngularFile(s, slot, file, decimalSeparator);
        // Warns only for an estimate above 90 degrees; the negated test also returns on NaN.
        if (!estimate || !(estimate->degrees > 90)) return;
        const bool y = slot == kAngularY;
        const std::string axis = y ? "Y" : "X";
        const std::string angle = shortText(estimate->degrees) + " degrees";
        // With a photometric file the estimate is already the hemisphere; for an .ang file the
        // warning quotes the aperture the pick wrote.
        if (fromPhotometry)
            source.warnings.push_back("the aperture towards " + axis + " estimated from " +
                                      quotedPath(file) + " is 1, the hemisphere: its " + axis +
                                      " profile stays above 0.1 % up to " + angle +
                                      ", and no ray goes beyond 90 degrees");
        else
            source.warnings.push_back(
                "the aperture towards " + axis + " estimated from " + quotedPath(file) + " is " +
                shortText(y ? s.naY : s.naX) + ", the sine of " + angle +
                ": the profile stays above 0.1 beyond 90 degrees, and the estimate narrows the "
                "beam; give --na" +
                (y ? "y" : "x") + " (1 for the hemisphere)");
    };
    // Y is picked before X, so Y's warning comes first.
    if (given("angular-y")) pick(kAngularY, line.text("angular-y"), naY);
    if (given("angular-x")) pick(kAngularX, line.text("angular-x"), naX);
    if (photometric) {
        const std::string& file = line.text("angular-ies");
        // The estimate reads what the window's preview holds.
        const auto beyondEstimate = [&](const std::optional<double>& typed,
                                        const Distribution& profile) {
            // Only a user-type profile without a typed aperture is estimated, and the estimate
            // reads at most kPreviewTableCapacity angles.
            return userDefined && !typed && profile.count() > kPreviewTableCapacity;
        };
        // Either axis fails the whole file before either slot is picked, so the entries keep their
        // earlier profiles.
        if (beyondEstimate(naY, photometric->y) || beyondEstimate(naX, photometric->x))
            throw Failure("its profiles have more angles than the aperture estimate reads (" +
                          std::to_string(kPreviewTableCapacity) +
                          " a profile); give --nax and --nay")
                .inFile(file);
        // Each profile is copied into its own shared, constant Distribution held by the entries.
        pick(kAngularY, file, naY, std::make_shared<const Distribution>(photometric->y));
        pick(kAngularX, file, naX, std::make_shared<const Distribution>(photometric->x));
    }
    // Typed apertures overwrite both the configuration's values and any estimate the picks wrote.
    if (naX) s.naX = *naX;
    if (naY) s.naY = *naY;
    const bool analytic = !userDefined;
    // With --config the configuration's apertures stand; otherwise an analytic type gets the
    // default for each axis not typed.
    if (analytic && !given("config")) {
        if (!naX)
            s.naX = defaultAperture(s, given("gx") ? std::optional(s.gxDegrees) : std::nullopt);
        if (!naY)
            s.naY = defaultAperture(s, given("gy") ? std::optional(s.gyDegrees) : std::nullopt);
    }
    // Appended after the picks' warnings, in that order.
    warnOfSource(line, s, source.warnings);
    return source;
}

void warnOfSource(const CommandLine& line, const RunEntries& s,
                  std::vector<std::string>& warnings) {
    const std::string type = typeName(s.angularType);
    // Warns for each flag given that the current type does not use; nothing is pushed when
    // ignoredHere is false.
    const auto ignored = [&](std::initializer_list<const char*> names, bool ignoredHere) {
        for (const char* name : names)
            if (ignoredHere && line.given(name))
                warnings.push_back("--" + std::string(name) + " is ignored by --type " + type);
    };
    ignored({"gx", "gy", "sgx", "sgy"}, s.angularType != AngularType::Gaussian);
    ignored({"symmetry"}, s.angularType != AngularType::UserDefined);
    ignored({"angular-y", "angular-x", "angular-ies"}, s.angularType != AngularType::UserDefined);
    // Where a zero aperture comes from, for the warning: its flag, else the configuration.
    const auto origin = [&](std::initializer_list<const char*> flags) {
        std::string given;
        std::size_t count = 0;
        for (const char* flag : flags) {
            if (!line.given(flag)) continue;
            given += (count++ ? ", --" : "--") + std::string(flag) + " 0";
        }
        if (count == 0) return std::string("from --config");
        return count < flags.size() ? given + ", the other from --config" : given;
    };
    // Both apertures at 0 give one combined warning, not two.
    if (s.naX == 0 && s.naY == 0)
        warnings.push_back("apertures of 0 (" + origin({"nax", "nay"}) +
                           "): the beam is collimated, every ray along z");
    else if (s.naX == 0)
        warnings.push_back("an aperture of 0 towards X (" + origin({"nax"}) +
                           "): no ray spreads towards X, the beam is a fan in y-z");
    else if (s.naY == 0)
        warnings.push_back("an aperture of 0 towards Y (" + origin({"nay"}) +
                           "): no ray spreads towards Y, the beam is a fan in x-z");
}

std::array<OptionSpec, 2> spectrumOptionTable(const char* spectrumHelp,
                                              const char* wavelengthHelp) {
    return {OptionSpec{"--spectrum", "S", "a spectrum", spectrumHelp},
            OptionSpec{"--wavelength", "NM", "a wavelength (200 ... 3000)", wavelengthHelp,
                       OptionKind::Number}};
}

void addSpectrumOptions(CommandLine& line, const char* spectrumHelp, const char* wavelengthHelp) {
    for (const OptionSpec& option : spectrumOptionTable(spectrumHelp, wavelengthHelp))
        line.option(option);
}

// Checked in order: an existing file gives false, then a path or a .csv or .txt ending gives
// false, then a known name gives true; anything else throws.
bool spectrumIsNamed(const std::string& spectrum) {
    // A file of that name wins over a name; a path or a file's ending is a file, and is
    // reported missing as one.
    struct stat status {};
    // A file named like a spectrum, such as one called by a spectrum name in the working folder,
    // is read as a file.
    if (::stat(spectrum.c_str(), &status) == 0) return false;
    const auto endsWith = [&](std::string_view end) {
        return spectrum.size() >= end.size() &&
               std::equal(end.rbegin(), end.rend(), spectrum.rbegin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (spectrum.find('/') != std::string::npos || endsWith(".csv") || endsWith(".txt"))
        return false;
    if (isSpectrumName(spectrum)) return true;
    throw UsageError("--spectrum: '" + echoed(spectrum) +
                     "' is no file and no spectrum name: the names are " + spectrumNameList() +
                     " (--spectrum list shows their Duv too); a file is named with its .csv or "
                     ".txt ending or a path");
}

std::string spectrumListText() {
    std::string text = "name      CCT (K)  Duv\n";
    for (const SpectrumNameFacts& facts : spectrumNames()) {
        // Each row is the name left-aligned in 8 columns, the CCT in 7 with no decimals and Duv
        // with 4; snprintf cuts a row longer than the buffer.
        char row[64];
        std::snprintf(row, sizeof row, "%-8s  %7.0f  %7.4f\n", facts.name.c_str(), facts.kelvin,
                      facts.duv);
        text += row;
    }
    return text;
}

bool spectrumListAsked(const CommandLine& line) {
    struct stat status {};
    // "list" asks for the table only while no file named "list" exists in the working folder.
    return line.given("spectrum") && line.text("spectrum") == "list" &&
           ::stat("list", &status) != 0;
}

SpectrumOption applySpectrumOptions(const CommandLine& line) {
    SpectrumOption result;
    // Both are refused first, so at most one block below runs.
    if (line.given("spectrum") && line.given("wavelength"))
        throw UsageError("--spectrum and --wavelength both give the rays' wavelengths: give one");
    if (line.given("spectrum")) {
        const std::string spectrum = line.text("spectrum");
        const bool named = spectrumIsNamed(spectrum);
        result.spectrum = std::make_shared<const Spectrum>(named ? namedSpectrum(spectrum)
                                                                 : readSpectrumFile(spectrum));
        // A name is shown bare and a file in single quotes, so the summary and the repeated option
        // tell them apart.
        result.name = named ? spectrum : "'" + spectrum + "'";
        result.option = " --spectrum " + result.name;
    }
    if (line.given("wavelength")) {
        // The option repeats the text as typed, so --wavelength 550 gives the name "550 nm" rather
        // than a reformatted number.
        const double nm = line.number("wavelength", kShortestWavelength, kLongestWavelength);
        result.spectrum = std::make_shared<const Spectrum>(singleWavelength(nm));
        result.option = " --wavelength " + line.text("wavelength");
        result.name = line.text("wavelength") + " nm";
    }
    return result;
}

}  // namespace lumiva
