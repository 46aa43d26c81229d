// The extension _lumiva under the Python package lumiva (python/lumiva/): sources made and
// checked by lumiva-gen's own parser, their rays drawn by the run's own loop into float64
// blocks that numpy views through the buffer protocol, and ray sets read by the reader.
// pybind11/numpy.h is not used, so that the module does not depend on one NumPy.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "base/number_text.h"
#include "cli/cli_options.h"
#include "cli/command_line.h"
#include "cli/lumiva_check.h"
#include "distributions/photometric.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"
#include "report/check_report.h"
#include "settings/angular_files.h"
#include "settings/configuration.h"
#include "settings/source_tables.h"
#include "verification/check_summary.h"
#include "verification/ray_check.h"

namespace py = pybind11;

namespace lumiva {
namespace {

// Ends a run from its progress report when Python asks it to stop.
class RunStopped : public Failure {
public:
    RunStopped() : Failure("stopped") {}
};

// A block of rays: `rays` rows of `fields` float64, C-contiguous, uninitialised until the
// run or the reader fills it (a run of millions of rays should not write it twice). Its
// memory is a RowBlock's (raysets/ray_reader.h), whose sizes are checked.
class RayBlock {
public:
    explicit RayBlock(RowBlock block) : block_(std::move(block)) {}
    double* data() { return block_.values.get(); }
    std::size_t rays() const { return block_.rows; }
    std::size_t fields() const { return block_.fields; }

private:
    RowBlock block_;
};

// Texts between Python and the C++ side. Python gives a file name with the bytes it cannot
// decode as lone surrogates (os.fsencode gives the bytes back); lumiva-gen's options are
// such names or plain texts, as a shell would pass them. Nothing that holds a NUL, which
// would end the text early. Every failure is a ValueError that names the argument.

// `value` shown in a message: Python's repr, cut as the C++ side cuts echoed input.
std::string shownValue(const py::handle& value) {
    std::string shown =
        py::repr(value).attr("encode")("ascii", "backslashreplace").cast<std::string>();
    return shown.size() > 66 ? shown.substr(0, 64) + "..." : shown;
}

[[noreturn]] void notAText(const std::string& argument, const py::handle& value,
                           const std::string& why) {
    throw py::value_error(argument + ": " + shownValue(value) + " " + why);
}

std::string withoutNul(std::string text, const std::string& argument, const py::handle& value) {
    if (text.find('\0') != std::string::npos)
        notAText(argument, value,
                 "holds a NUL character, which ends a text on the command line and a file name");
    return text;
}

// The bytes of a file name (str, bytes or os.PathLike), as os.fsencode gives them, which a
// lone surrogate of U+DC80 ... U+DCFF is a byte of. TypeError for any other type.
std::string pathArgument(const py::handle& value, const std::string& argument) {
    py::object bytes;
    try {
        bytes = py::module_::import("os").attr("fsencode")(value);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_UnicodeEncodeError)) throw;
        notAText(
            argument, value,
            "holds a lone surrogate that stands for no byte (of a file name or a command line)");
    }
    return withoutNul(bytes.cast<std::string>(), argument, value);
}

// A text (str), in UTF-8: a lone surrogate is no character and has no UTF-8.
std::string textArgument(const py::handle& value, const std::string& argument) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(
            argument + " takes a text, not " +
            py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!utf8) {
        PyErr_Clear();
        notAText(argument, value,
                 "is not a text: it holds a lone surrogate, which is no character");
    }
    return withoutNul(std::string(utf8, static_cast<std::size_t>(size)), argument, value);
}

// A text of ours for Python: the bytes of a file name that are not UTF-8 as lone
// surrogates, which give them back (os.fsencode), as Python's own file names do.
py::str fromBytes(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// A message for Python: what is not UTF-8 (a file's bytes echoed, a file name) as \xNN.
py::str messageText(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "backslashreplace");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// lumiva-gen's source options as keywords: dashes as underscores.
struct Keyword {
    std::string name;  // "x_size"
    std::string flag;  // "--x-size"
    // A number (int or float); otherwise a text (str or a path): a choice, a file, a
    // spectrum.
    bool numeric = false;
};

const std::vector<Keyword>& keywords() {
    static const std::vector<Keyword> table = [] {
        std::vector<Keyword> all;
        for (const OptionSpec& option : sourceDescribingOptions()) {
            const std::string names = option.names;
            const std::string flag = names.substr(names.rfind("--"));
            std::string name = flag.substr(2);
            for (char& c : name)
                if (c == '-') c = '_';
            all.push_back(
                {name, flag,
                 option.kind == OptionKind::Number || option.kind == OptionKind::WholeNumber});
        }
        return all;
    }();
    return table;
}

std::string keywordList() {
    std::string list;
    for (const Keyword& k : keywords()) list += (list.empty() ? "" : ", ") + k.name;
    return list;
}

// A number as the command line takes it.
std::string numberText(double value) { return roundTripText(value); }

// A keyword's value as the text of its flag; TypeError for a value of the wrong type. A
// text goes as a shell would pass it: a file name's bytes (pathArgument).
std::string valueText(const Keyword& keyword, const py::handle& value) {
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    if (keyword.numeric) {
        if (!py::isinstance<py::bool_>(value) && py::isinstance<py::int_>(value))
            return py::str(value);
        if (py::isinstance<py::float_>(value)) return numberText(value.cast<double>());
        // "0,5" as a user of a comma region types it: told what to do, as the tools tell it.
        if (py::isinstance<py::str>(value)) {
            const std::string text = textArgument(value, keyword.name);
            if (text.find(',') != std::string::npos && textIsNumber(text, ','))
                throw py::value_error(keyword.name + ": " + decimalCommaAdvice(text));
        }
        throw py::type_error(keyword.name + " takes a number, not " + type);
    }
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        py::hasattr(value, "__fspath__"))
        return pathArgument(value, keyword.name);
    throw py::type_error(keyword.name + " takes a text or a path, not " + type);
}

// The flags and values of a source, as lumiva-gen would be given them.
std::vector<std::string> sourceArguments(const py::kwargs& options) {
    std::vector<std::string> args;
    for (const auto& [key, value] : options) {
        // A name with a lone surrogate is no keyword's, and is named as Python shows it.
        const std::string name =
            py::str(key).attr("encode")("utf-8", "backslashreplace").cast<std::string>();
        const Keyword* keyword = nullptr;
        for (const Keyword& k : keywords())
            if (k.name == name) keyword = &k;
        if (!keyword)
            throw py::type_error("Source() got an unexpected keyword argument '" + name +
                                 "'; it takes " + keywordList());
        args.push_back(keyword->flag);
        args.push_back(valueText(*keyword, value));
    }
    return args;
}

// What a run adds to the source: count, seed, output and its own options.
struct RunArguments {
    std::int64_t rays = 1;
    std::uint32_t seed = 0;
    bool equalFlux = false;
    std::string draws = "grid";
    std::optional<double> power, lumens;
    std::string format = "zemax-binary";  // holds a wavelength, so any source passes
    std::string output = "/dev/null";
    std::vector<std::string> more;  // lumiva-gen's flags of a file: TM-25 texts, a slice
};

CliRequest parsedRequest(const std::vector<std::string>& source, const RunArguments& run) {
    std::vector<std::string> args = source;
    const auto add = [&args](std::initializer_list<std::string> words) {
        args.insert(args.end(), words);
    };
    add({"-o", run.output, "--format", run.format, "--rays", std::to_string(run.rays), "--seed",
         std::to_string(run.seed)});
    if (run.equalFlux) add({"--equal-flux"});
    add({"--draws", run.draws});
    if (run.power) add({"--power", numberText(*run.power)});
    if (run.lumens) add({"--lumens", numberText(*run.lumens)});
    args.insert(args.end(), run.more.begin(), run.more.end());
    return parseCommandLine(args, regionalDecimalSeparator(), run.seed);
}

// Runs `work` on a thread of its own while the calling thread, without the GIL, waits;
// every tenth of a second (the first time after a hundredth, so that a run's start shows at
// once and Ctrl-C is heard early) it takes the GIL to pass the progress (0 ... 1) to
// `progress` and to look for Ctrl-C. A Python exception from either stops the work (its `stop` then
// throws RunStopped from the run's next progress report) and is raised here.
template <typename Work>
void runAside(const py::object& progress, Work work) {
    std::atomic<int> permille{-1};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr failure;
    std::optional<py::error_already_set> raised;
    const auto report = [&](int value) {
        permille = value;
        if (stop) throw RunStopped();
    };
    {
        // Each run holds its Sobol state, from the program-start one as lumiva-gen's one
        // run does: runs of several threads, or one started by another's progress, need no
        // turns.
        py::gil_scoped_release released;
        std::thread worker([&] {
            try {
                work(report);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            changed.notify_all();
        });
        int shown = -1;
        std::chrono::milliseconds interval(10);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (changed.wait_for(lock, interval, [&] { return done; })) break;
                interval = std::chrono::milliseconds(100);
            }
            if (raised) continue;
            py::gil_scoped_acquire held;
            try {
                if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                const int now = permille;
                if (!progress.is_none() && now != shown && now >= 0) {
                    shown = now;
                    progress(now / 1000.0);
                }
            } catch (py::error_already_set& error) {
                raised.emplace(std::move(error));
                stop = true;
            }
        }
        worker.join();
    }
    if (raised) throw std::move(*raised);
    if (failure) std::rethrow_exception(failure);
    if (!progress.is_none()) progress(1.0);
}

// A source made from lumiva-gen's source options, parsed once to check them.
class Source {
public:
    explicit Source(std::vector<std::string> args) : args_(std::move(args)) {
        parsedRequest(args_, {});
    }
    static Source fromKeywords(const py::kwargs& options) {
        return Source(sourceArguments(options));
    }
    const std::vector<std::string>& arguments() const { return args_; }

    std::shared_ptr<RayBlock> rays(std::int64_t n, std::optional<std::uint32_t> seed,
                                   std::int64_t start, std::optional<std::int64_t> runRays,
                                   bool equalFlux, const std::string& draws,
                                   std::optional<double> power, std::optional<double> lumens,
                                   const py::object& progress) const {
        if (n < 1) throw py::value_error("n: the number of rays must be at least 1");
        if (start < 0) throw py::value_error("start: the first ray must be 0 or more");
        std::int64_t end = 0;  // the ray after the last one made
        if (__builtin_add_overflow(start, n, &end))
            throw py::value_error("start + n (" + std::to_string(start) + " + " +
                                  std::to_string(n) + ") is beyond any run's rays");
        RunArguments run;
        run.rays = runRays.value_or(end);
        run.seed = seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
        run.equalFlux = equalFlux;
        run.draws = draws;
        run.power = power;
        run.lumens = lumens;
        const CliRequest request = parsedRequest(args_, run);
        RunParameters p = loadedRunParameters(runParametersOf(request), regionalDecimalSeparator());
        p.firstRay = start;
        p.writtenRays = n;
        if (end > p.rayCount)
            throw py::value_error("start + n (" + std::to_string(end) +
                                  ") exceeds the run's rays (" + std::to_string(p.rayCount) + ")");
        RowBlock rows;
        try {
            rows = newRowBlock(static_cast<std::uint64_t>(n), producesWavelengths(p) ? 8 : 7);
        } catch (const RowsBeyondMemory& failure) {
            throw RowsBeyondMemory("n: " + std::string(failure.what()));
        }
        rows.rows = rows.capacity;  // every one drawn by the run
        const auto block = std::make_shared<RayBlock>(std::move(rows));
        runAside(progress, [&](const std::function<void(int)>& report) {
            drawRays(p, block->data(), report);
        });
        return block;
    }

    py::dict write(const py::object& path, std::int64_t n, const py::object& format,
                   std::optional<std::uint32_t> seed, std::int64_t start,
                   std::optional<std::int64_t> runRays, bool equalFlux, const std::string& draws,
                   std::optional<double> power, std::optional<double> lumens,
                   const py::object& name, const py::object& manufacturer,
                   const py::object& comment, bool sync, const py::object& progress) const {
        RunArguments run;
        run.rays = n;
        run.seed = seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
        run.equalFlux = equalFlux;
        run.draws = draws;
        run.power = power;
        run.lumens = lumens;
        run.format = textArgument(format, "format");
        run.output = pathArgument(path, "path");
        if (start) run.more.insert(run.more.end(), {"--first-ray", std::to_string(start)});
        if (runRays) run.more.insert(run.more.end(), {"--run-rays", std::to_string(*runRays)});
        // The TM-25 texts, written in UTF-32: texts, not file names.
        for (const auto& [option, value] :
             {std::pair{"--name", &name}, std::pair{"--manufacturer", &manufacturer},
              std::pair{"--comment", &comment}})
            if (!value->is_none())
                run.more.insert(run.more.end(), {option, textArgument(*value, option + 2)});
        if (sync) run.more.push_back("--sync");
        const CliRequest request = parsedRequest(args_, run);
        const RunParameters p = runParametersOf(request);
        RunSummary summary;
        runAside(progress, [&](const std::function<void(int)>& report) {
            RunCallbacks callbacks;
            callbacks.progress = report;
            // As lumiva-gen: the files are read once the ray set is created.
            callbacks.readTables = [](SourceModel& part) {
                loadSourceTables(part, regionalDecimalSeparator());
            };
            summary = generateRaySet(p, callbacks);
        });
        py::dict result;
        result["rays"] = summary.rays;
        result["bytes"] = summary.bytes;
        result["seed"] = run.seed;
        result["flux_sum"] = summary.flux.sum;
        py::list warnings;
        for (const std::string& warning : request.warnings) warnings.append(messageText(warning));
        for (const std::string& warning :
             {fluxWarning(summary), outsideApertureWarning(p, fluxShareOutsideAperture(p))})
            if (!warning.empty()) warnings.append(messageText(warning));
        result["warnings"] = warnings;
        return result;
    }

private:
    std::vector<std::string> args_;
};

// A ray set read in blocks, as float64 rows: x y z L M N flux, and the wavelength in nm.
class RayFile {
public:
    // The header is read without the GIL: a pipe's writer may be a thread of this process.
    explicit RayFile(const py::object& path) {
        const std::string name = pathArgument(path, "path");
        py::gil_scoped_release released;
        reader_ = std::make_unique<RayReader>(name);
    }
    const RaySetInfo& info() const { return reader_->info(); }

    // The next `most` rays or fewer, however large `most` is: no block holds more rows
    // than the file has left (readRowBlocks); none at the end.
    std::shared_ptr<RayBlock> next(std::uint64_t most) { return read(most); }

    // Every ray left, in one block.
    std::shared_ptr<RayBlock> rest() { return read(std::numeric_limits<std::uint64_t>::max()); }

private:
    // A count stated in the header and backed by the file's size: one block as read; else
    // the blocks put together.
    std::shared_ptr<RayBlock> read(std::uint64_t most) {
        py::gil_scoped_release released;
        std::vector<RowBlock> parts = readRowBlocks(*reader_, most);
        if (parts.empty()) return nullptr;
        if (parts.size() == 1) return std::make_shared<RayBlock>(std::move(parts.front()));
        std::uint64_t total = 0;
        for (const RowBlock& part : parts) total += part.rows;  // each within memory
        RowBlock whole;
        try {
            whole = newRowBlock(total, parts.front().fields);
        } catch (RowsBeyondMemory& failure) {
            failure.inFile(reader_->path());
            throw;
        }
        double* out = whole.values.get();
        for (RowBlock& part : parts) {
            std::memcpy(out, part.values.get(), part.rows * part.fields * sizeof(double));
            out += part.rows * part.fields;
            part.values.reset();
        }
        whole.rows = whole.capacity;
        return std::make_shared<RayBlock>(std::move(whole));
    }

    std::unique_ptr<RayReader> reader_;
};

const char* unitsName(std::int32_t units) {
    switch (units) {
        case kMetres:
            return "m";
        case kInches:
            return "in";
        case kCentimetres:
            return "cm";
        case kFeet:
            return "ft";
        case kMillimetres:
            return "mm";
    }
    return "unknown";
}

py::object floatOrNone(double value) {
    return std::isnan(value) ? py::none() : py::object(py::float_(value));
}

py::dict headerOf(const RaySetInfo& info) {
    py::dict h;
    h["format"] = formatEntry(info.format).pythonName;
    h["rays"] = info.statedCount ? py::object(py::int_(*info.statedCount)) : py::none();
    h["units"] = unitsName(info.binary.source.dimensionUnits);
    h["flux_unit"] = info.fluxLuminous ? "lm" : "W";
    std::string spectral = info.wavelengthPerRay ? "per ray" : "none";
    if (formatEntry(info.format).statesSource) {
        h["source_flux"] = info.binary.sourceFlux;
        h["ray_set_flux"] = info.binary.raySetFlux;
        h["description"] = fromBytes(info.binary.source.description);
        if (!info.wavelengthPerRay && info.binary.source.wavelength > 0) spectral = "single";
        h["wavelength"] = info.binary.source.wavelength > 0
                              ? py::object(py::float_(info.binary.source.wavelength * 1000.0))
                              : py::none();
    }
    if (info.tm25) {
        const Tm25Header& t = *info.tm25;
        h["luminous_flux"] = floatOrNone(t.luminousFlux);
        h["radiant_flux"] = floatOrNone(t.radiantFlux);
        h["date"] = fromBytes(t.date);
        h["creation_method"] = t.creationMethod;
        h["spectral_identifier"] = t.spectralIdentifier;
        if (t.spectralIdentifier == 1) spectral = "single";
        h["wavelength"] = floatOrNone(t.wavelength);
        h["wavelength_range"] =
            py::make_tuple(floatOrNone(t.minWavelength), floatOrNone(t.maxWavelength));
        py::dict texts;
        for (std::size_t i = 0; i < kTm25TextFields; ++i)
            texts[kTm25TextNames[i]] = fromBytes(t.texts[i]);
        h["texts"] = texts;
        py::list columns;
        for (const std::string& name : t.columnNames) columns.append(fromBytes(name));
        h["columns"] = columns;
        h["additional_text"] = fromBytes(t.additionalText);
    }
    h["spectral"] = spectral;
    return h;
}

// A map of the check: its bins row by row, NaN where a bin holds no value; the wrapper
// makes an (ny, nx) array of them.
py::dict mapOf(const BinMap& map) {
    py::dict d;
    std::vector<double> values;
    values.reserve(map.values.size());
    for (const std::optional<double>& value : map.values)
        values.push_back(value.value_or(std::numeric_limits<double>::quiet_NaN()));
    d["values"] = values;
    d["shape"] = py::make_tuple(map.ny, map.nx);
    d["extent"] = py::make_tuple(map.xLow, map.xHigh, map.yLow, map.yHigh);
    d["labels"] = py::make_tuple(map.xLabel, map.yLabel, map.valueLabel);
    return d;
}

// lumiva-check's target options of a source: its source options, its spatial law and files,
// --source and its light, without what a check does not take (the smoothing shapes no far
// or near field).
std::vector<std::string> targetArguments(const std::vector<std::string>& source) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        if (source[i] != "--smooth") {
            kept.push_back(source[i]);
            kept.push_back(source[i + 1]);
        }
    return kept;
}

py::dict checkOf(const py::object& path, const Source* source, double tolerance, bool strict,
                 bool nearField, const py::object& progress) {
    std::vector<std::string> args = {pathArgument(path, "path"), "-q", "--tolerance",
                                     numberText(tolerance)};
    if (strict) args.push_back("--strict");
    if (nearField) args.push_back("--near-field");
    const std::vector<std::string> target =
        source ? targetArguments(source->arguments()) : std::vector<std::string>();
    args.insert(args.end(), target.begin(), target.end());
    const char separator = regionalDecimalSeparator();
    const CheckCommand command = parseCheckLine(args, separator);
    const std::optional<CheckTarget> checked = checkTargetOf(command);
    CheckResult result;
    const auto start = std::chrono::steady_clock::now();
    runAside(progress, [&](const std::function<void(int)>& report) {
        CheckOptions options;
        options.tolerance = command.tolerance;
        options.strict = command.strict;
        options.nearField = command.nearField;
        options.progress = report;
        result = checkRaySet(command.rayset, checked ? &*checked : nullptr, options);
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Every figure as the report's summary.json holds it, the verdict as the summary
    // line shows it, and the maps' values, which summary.json leaves to the pictures.
    py::dict d = py::module_::import("json").attr("loads")(summaryJson(result));
    d["verdict"] = verdictHeadline(result.verdict);
    d["passed"] = passed(result.verdict);
    py::list summary;
    for (const std::string& line : summaryLines(result, seconds)) summary.append(messageText(line));
    d["summary"] = summary;
    py::dict maps;
    const std::pair<const char*, const std::optional<BinMap>*> named[] = {
        {"far_measured", &result.farMeasured},
        {"far_target", &result.farTarget},
        {"far_difference", &result.farDifference},
        {"far_difference_sigma", &result.farDifferenceSigma},
        {"near_measured", &result.nearMeasured},
        {"near_target", &result.nearTarget},
        {"near_difference_sigma", &result.nearDifferenceSigma}};
    for (const auto& [name, map] : named)
        if (*map) maps[name] = mapOf(**map);
    d["maps"] = maps;
    return d;
}

py::dict profilesOf(const py::object& path) {
    const PhotometricProfiles profiles = readPhotometricFile(pathArgument(path, "path"));
    const ProfileApertures apertures = aperturesOf(profiles);
    py::dict d;
    d["y"] = py::make_tuple(profiles.y.abscissae, profiles.y.ordinates);
    d["x"] = py::make_tuple(profiles.x.abscissae, profiles.x.ordinates);
    d["peak"] = profiles.peak;
    d["unit"] = fromBytes(profiles.unit);
    d["format"] = fromBytes(profiles.format);
    d["apertures"] = py::make_tuple(apertures.x, apertures.y);
    return d;
}

}  // namespace
}  // namespace lumiva

PYBIND11_MODULE(_lumiva, m) {
    using namespace lumiva;
    m.doc() = "Lumiva LED: the generator, the reader and the check (see the package lumiva)";
    // The messages are lumiva-gen's: a fault of the options or of a value is a ValueError;
    // one that names a file is an OSError, with the system's errno when it has one (so
    // that a missing file is a FileNotFoundError, a full disk errno ENOSPC); rays beyond
    // the machine's memory a MemoryError.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const RowsBeyondMemory& failure) {
            PyErr_SetObject(PyExc_MemoryError, messageText(failure.located()).ptr());
        } catch (const UsageError& failure) {
            PyErr_SetObject(PyExc_ValueError, messageText(failure.located()).ptr());
        } catch (const Failure& failure) {
            const py::str message = messageText(failure.located());
            if (failure.errorNumber() != 0) {
                // OSError(errno, message) makes the subclass of that errno.
                PyErr_SetObject(PyExc_OSError,
                                py::make_tuple(failure.errorNumber(), message).ptr());
            } else {
                PyErr_SetObject(failure.file().empty() && !failure.fileNamed() ? PyExc_ValueError
                                                                               : PyExc_OSError,
                                message.ptr());
            }
        }
    });

    py::class_<RayBlock, std::shared_ptr<RayBlock>>(m, "RayBlock", py::buffer_protocol())
        .def_buffer([](RayBlock& block) {
            const auto k = static_cast<py::ssize_t>(block.fields());
            return py::buffer_info(block.data(), sizeof(double),
                                   py::format_descriptor<double>::format(), 2,
                                   {static_cast<py::ssize_t>(block.rays()), k},
                                   {k * static_cast<py::ssize_t>(sizeof(double)),
                                    static_cast<py::ssize_t>(sizeof(double))});
        })
        .def_property_readonly("rays", &RayBlock::rays)
        .def_property_readonly("fields", &RayBlock::fields);

    m.def("formats", [] {
        std::vector<std::string> names;
        for (const RaySetFormatEntry& entry : raySetFormats()) names.emplace_back(entry.option);
        return names;
    });

    m.def("keywords", [] {
        std::vector<std::pair<std::string, bool>> all;
        for (const Keyword& k : keywords()) all.emplace_back(k.name, k.numeric);
        return all;
    });

    py::class_<Source>(m, "Source")
        .def(py::init(&Source::fromKeywords))
        .def_static("from_arguments",
                    [](const py::iterable& given) {
                        // lumiva-gen's flags and values, as a shell passes them.
                        std::vector<std::string> args;
                        for (const py::handle& argument : given)
                            args.push_back(pathArgument(argument, "arguments"));
                        return Source(std::move(args));
                    })
        .def_property_readonly("arguments",
                               [](const Source& source) {
                                   py::list texts;
                                   for (const std::string& argument : source.arguments())
                                       texts.append(fromBytes(argument));
                                   return texts;
                               })
        .def("rays", &Source::rays, py::arg("n"), py::kw_only(), py::arg("seed") = py::none(),
             py::arg("start") = 0, py::arg("run_rays") = py::none(), py::arg("equal_flux") = false,
             py::arg("draws") = "grid", py::arg("power") = py::none(),
             py::arg("lumens") = py::none(), py::arg("progress") = py::none())
        .def("write", &Source::write, py::arg("path"), py::arg("n"), py::kw_only(),
             py::arg("format") = "zemax", py::arg("seed") = py::none(), py::arg("start") = 0,
             py::arg("run_rays") = py::none(), py::arg("equal_flux") = false,
             py::arg("draws") = "grid", py::arg("power") = py::none(),
             py::arg("lumens") = py::none(), py::arg("name") = py::none(),
             py::arg("manufacturer") = py::none(), py::arg("comment") = py::none(),
             py::arg("sync") = false, py::arg("progress") = py::none());

    m.def("check", &checkOf, py::arg("path"), py::arg("source").none(true), py::arg("tolerance"),
          py::arg("strict"), py::arg("near_field"), py::arg("progress"));
    m.def("ies_profiles", &profilesOf, py::arg("path"));

    py::class_<RayFile>(m, "RayFile")
        .def(py::init<const py::object&>(), py::arg("path"))
        .def("header", [](const RayFile& file) { return headerOf(file.info()); })
        .def("next", &RayFile::next)
        .def("rest", &RayFile::rest);
}
