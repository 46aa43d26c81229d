// The extension _lumiva under the Python package lumiva (python/lumiva/): sources made and
// checked by lumiva-gen's own parser, their rays drawn by the run's own loop into float64
// blocks that numpy views through the buffer protocol, and ray sets read by the reader.
// pybind11/numpy.h is not used, so that the module does not depend on one NumPy.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <chrono>
#include <condition_variable>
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
#include "report/check_report.h"
#include "settings/angular_files.h"
#include "verification/check_summary.h"
#include "verification/ray_check.h"
#include "generation/ray_run.h"
#include "generation/sobol.h"
#include "raysets/ray_reader.h"
#include "raysets/tm25.h"
#include "settings/configuration.h"

namespace py = pybind11;

namespace lumiva {
namespace {

// Ends a run from its progress report when Python asks it to stop.
class RunStopped : public Failure {
public:
    RunStopped() : Failure("stopped") {}
};

// A block of rays: `rays` rows of `fields` float64, C-contiguous, uninitialised until the
// run or the reader fills it (a run of millions of rays should not write it twice).
class RayBlock {
public:
    RayBlock(std::size_t rays, std::size_t fields)
        : rays_(rays), fields_(fields), values_(new double[rays * fields]) {}
    double* data() { return values_.get(); }
    std::size_t rays() const { return rays_; }
    std::size_t fields() const { return fields_; }
    // Fewer rays than allocated were read: the first `rays` rows stay.
    void keep(std::size_t rays) { rays_ = rays; }

private:
    std::size_t rays_, fields_;
    std::unique_ptr<double[]> values_;
};

// lumiva-gen's source options as keywords: dashes as underscores.
struct Keyword {
    std::string name;  // "x_size"
    std::string flag;  // "--x-size"
    // A number (int or float); otherwise a text (str or a path): a choice, a file, a
    // spectrum. The options that take a number are those whose value is a range or a size.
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
            const std::string needs = option.needs;
            all.push_back({name, flag,
                           needs.find("...") != std::string::npos ||
                               needs.find("in mm") != std::string::npos});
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

// A number as the command line takes it: the shortest text that reads back as the value.
std::string numberText(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// A keyword's value as the text of its flag; TypeError for a value of the wrong type.
std::string valueText(const Keyword& keyword, const py::handle& value) {
    const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
    if (keyword.numeric) {
        if (!py::isinstance<py::bool_>(value) && py::isinstance<py::int_>(value))
            return py::str(value);
        if (py::isinstance<py::float_>(value)) return numberText(value.cast<double>());
        throw py::type_error(keyword.name + " takes a number, not " + type);
    }
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::hasattr(value, "__fspath__"))
        return py::str(py::module_::import("os").attr("fspath")(value));
    throw py::type_error(keyword.name + " takes a text or a path, not " + type);
}

// The flags and values of a source, as lumiva-gen would be given them.
std::vector<std::string> sourceArguments(const py::kwargs& options) {
    std::vector<std::string> args;
    for (const auto& [key, value] : options) {
        const std::string name = py::str(key);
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
    if (run.power) add({"--power", numberText(*run.power)});
    if (run.lumens) add({"--lumens", numberText(*run.lumens)});
    args.insert(args.end(), run.more.begin(), run.more.end());
    return parseCommandLine(args, regionalDecimalSeparator(), run.seed);
}

// Every run of the process in turn: part 0 of a run draws from the process-wide Sobol
// state.
std::mutex runs;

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
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> one(runs);
        // Each run as lumiva-gen's, the one run of its process.
        restartSobol();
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
                                   bool equalFlux, std::optional<double> power,
                                   std::optional<double> lumens, const py::object& progress) const {
        if (n < 1) throw py::value_error("n: the number of rays must be at least 1");
        if (start < 0) throw py::value_error("start: the first ray must be 0 or more");
        RunArguments run;
        run.rays = runRays.value_or(start + n);
        run.seed = seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
        run.equalFlux = equalFlux;
        run.power = power;
        run.lumens = lumens;
        // The .ang files of a photometric file live as long as the request that made them.
        const CliRequest request = parsedRequest(args_, run);
        RunParameters p = runParametersOf(request);
        p.firstRay = start;
        p.writtenRays = n;
        if (start + n > p.rayCount)
            throw py::value_error("start + n (" + std::to_string(start + n) +
                                  ") exceeds the run's rays (" + std::to_string(p.rayCount) + ")");
        auto block = std::make_shared<RayBlock>(static_cast<std::size_t>(n),
                                                producesWavelengths(p) ? 8 : 7);
        runAside(progress, [&](const std::function<void(int)>& report) {
            drawRays(p, regionalDecimalSeparator(), block->data(), report);
        });
        return block;
    }

    py::dict write(const std::string& path, std::int64_t n, const std::string& format,
                   std::optional<std::uint32_t> seed, bool equalFlux, std::optional<double> power,
                   std::optional<double> lumens, const std::vector<std::string>& more,
                   bool sync, const py::object& progress) const {
        RunArguments run;
        run.rays = n;
        run.seed = seed.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
        run.equalFlux = equalFlux;
        run.power = power;
        run.lumens = lumens;
        run.format = format;
        run.output = path;
        run.more = more;
        if (sync) run.more.push_back("--sync");
        const CliRequest request = parsedRequest(args_, run);
        const RunParameters p = runParametersOf(request);
        RunSummary summary;
        runAside(progress, [&](const std::function<void(int)>& report) {
            RunCallbacks callbacks;
            callbacks.progress = report;
            summary = generateRaySet(p, regionalDecimalSeparator(), callbacks);
        });
        py::dict result;
        result["rays"] = summary.rays;
        result["bytes"] = summary.bytes;
        result["seed"] = run.seed;
        result["flux_sum"] = summary.flux.sum;
        py::list warnings;
        for (const std::string& warning : request.warnings) warnings.append(warning);
        for (const std::string& warning :
             {fluxWarning(summary),
              outsideApertureWarning(p, fluxShareOutsideAperture(p, regionalDecimalSeparator()))})
            if (!warning.empty()) warnings.append(warning);
        result["warnings"] = warnings;
        return result;
    }

private:
    std::vector<std::string> args_;
};

// A ray set read in blocks, as float64 rows: x y z L M N flux, and the wavelength in nm.
class RayFile {
public:
    explicit RayFile(const std::string& path) : reader_(path) {}
    const RaySetInfo& info() const { return reader_.info(); }
    std::size_t fields() const { return info().wavelengthPerRay ? 8 : 7; }

    // The next `most` rays or fewer; none at the end.
    std::shared_ptr<RayBlock> next(std::size_t most) {
        auto block = std::make_shared<RayBlock>(most, fields());
        std::size_t count = 0;
        {
            py::gil_scoped_release released;
            count = fill(block->data(), most);
        }
        if (count == 0 && most > 0) return nullptr;
        block->keep(count);
        return block;
    }

    // Every ray left, in one block.
    std::shared_ptr<RayBlock> rest() {
        std::shared_ptr<RayBlock> block;
        py::gil_scoped_release released;
        const std::optional<std::uint64_t> stated = info().statedCount;
        // One block of the stated count, with room for one ray more so that the read that
        // checks the end comes back empty; without a count, blocks that double.
        std::size_t capacity = stated ? static_cast<std::size_t>(*stated - reader_.raysRead()) + 1 : 1 << 16;
        std::vector<std::shared_ptr<RayBlock>> parts;
        std::size_t total = 0;
        for (;;) {
            auto part = std::make_shared<RayBlock>(capacity, fields());
            const std::size_t count = fill(part->data(), capacity);
            part->keep(count);
            total += count;
            if (count == 0) break;
            parts.push_back(part);
            if (count < capacity) break;
            capacity *= 2;
        }
        // A count stated in the header: the block as read; else the parts put together.
        if (parts.size() == 1) return parts.front();
        block = std::make_shared<RayBlock>(total, fields());
        double* out = block->data();
        for (const auto& part : parts) {
            std::memcpy(out, part->data(), part->rays() * fields() * sizeof(double));
            out += part->rays() * fields();
        }
        return block;
    }

private:
    std::size_t fill(double* out, std::size_t most) { return readRows(reader_, out, most); }

    RayReader reader_;
};

const char* kindName(RaySetKind kind) {
    switch (kind) {
        case RaySetKind::Binary:
            return "zemax-binary";
        case RaySetKind::ZemaxText:
            return "zemax";
        case RaySetKind::OtherText:
            return "text";
        case RaySetKind::Tm25:
            return "tm25";
    }
    return "";
}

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
    h["format"] = kindName(info.kind);
    h["rays"] = info.statedCount ? py::object(py::int_(*info.statedCount)) : py::none();
    h["units"] = unitsName(info.binary.source.dimensionUnits);
    h["flux_unit"] = info.fluxLuminous ? "lm" : "W";
    std::string spectral = info.wavelengthPerRay ? "per ray" : "none";
    if (info.kind == RaySetKind::Binary) {
        h["source_flux"] = info.binary.sourceFlux;
        h["ray_set_flux"] = info.binary.raySetFlux;
        h["description"] = info.binary.source.description;
        if (!info.wavelengthPerRay && info.binary.source.wavelength > 0) spectral = "single";
        h["wavelength"] = info.binary.source.wavelength > 0
                              ? py::object(py::float_(info.binary.source.wavelength * 1000.0))
                              : py::none();
    }
    if (info.tm25) {
        const Tm25Header& t = *info.tm25;
        h["luminous_flux"] = floatOrNone(t.luminousFlux);
        h["radiant_flux"] = floatOrNone(t.radiantFlux);
        h["date"] = t.date;
        h["creation_method"] = t.creationMethod;
        h["spectral_identifier"] = t.spectralIdentifier;
        if (t.spectralIdentifier == 1) spectral = "single";
        h["wavelength"] = floatOrNone(t.wavelength);
        h["wavelength_range"] = py::make_tuple(floatOrNone(t.minWavelength),
                                               floatOrNone(t.maxWavelength));
        py::dict texts;
        for (std::size_t i = 0; i < kTm25TextFields; ++i) texts[kTm25TextNames[i]] = t.texts[i];
        h["texts"] = texts;
        py::list columns;
        for (const std::string& name : t.columnNames) columns.append(name);
        h["columns"] = columns;
        h["additional_text"] = t.additionalText;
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

// lumiva-check's target options of a source: its source options, --source and its light,
// without what a check does not take (the spatial files and the smoothing shape no far
// field).
std::vector<std::string> targetArguments(const std::vector<std::string>& source) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        if (source[i] != "--spatial-y" && source[i] != "--spatial-x" && source[i] != "--smooth") {
            kept.push_back(source[i]);
            kept.push_back(source[i + 1]);
        }
    return kept;
}

py::dict checkOf(const std::string& path, const std::vector<std::string>& source,
                 double tolerance, bool strict, const py::object& progress) {
    std::vector<std::string> args = {path, "-q", "--tolerance", numberText(tolerance)};
    if (strict) args.push_back("--strict");
    const std::vector<std::string> target = targetArguments(source);
    args.insert(args.end(), target.begin(), target.end());
    const char separator = regionalDecimalSeparator();
    const CheckCommand command = parseCheckLine(args, separator);
    const std::optional<CheckTarget> checked = checkTargetOf(command, separator);
    CheckResult result;
    const auto start = std::chrono::steady_clock::now();
    runAside(progress, [&](const std::function<void(int)>& report) {
        CheckOptions options;
        options.tolerance = command.tolerance;
        options.strict = command.strict;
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
    d["summary"] = summaryLines(result, seconds);
    py::dict maps;
    const std::pair<const char*, const std::optional<BinMap>*> named[] = {
        {"far_measured", &result.farMeasured},
        {"far_target", &result.farTarget},
        {"far_difference", &result.farDifference},
        {"far_difference_sigma", &result.farDifferenceSigma},
        {"near_measured", &result.nearMeasured}};
    for (const auto& [name, map] : named)
        if (*map) maps[name] = mapOf(**map);
    d["maps"] = maps;
    return d;
}

py::dict profilesOf(const std::string& path) {
    const PhotometricProfiles profiles = readPhotometricFile(path);
    const ProfileApertures apertures = aperturesOf(profiles);
    py::dict d;
    d["y"] = py::make_tuple(profiles.y.abscissae, profiles.y.ordinates);
    d["x"] = py::make_tuple(profiles.x.abscissae, profiles.x.ordinates);
    d["peak"] = profiles.peak;
    d["unit"] = profiles.unit;
    d["format"] = profiles.format;
    d["apertures"] = py::make_tuple(apertures.x, apertures.y);
    return d;
}

}  // namespace
}  // namespace lumiva

PYBIND11_MODULE(_lumiva, m) {
    using namespace lumiva;
    m.doc() = "Lumiva LED: the generator, the reader and the check (see the package lumiva)";
    // The messages are lumiva-gen's: a fault of the options or of a value is a ValueError;
    // one that names a file is an OSError.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const UsageError& failure) {
            PyErr_SetString(PyExc_ValueError, failure.located().c_str());
        } catch (const Failure& failure) {
            PyErr_SetString(failure.file().empty() && !failure.fileNamed() ? PyExc_ValueError
                                                                           : PyExc_OSError,
                            failure.located().c_str());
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

    m.def("keywords", [] {
        std::vector<std::pair<std::string, bool>> all;
        for (const Keyword& k : keywords()) all.emplace_back(k.name, k.numeric);
        return all;
    });

    py::class_<Source>(m, "Source")
        .def(py::init(&Source::fromKeywords))
        .def_static("from_arguments", [](std::vector<std::string> args) { return Source(std::move(args)); })
        .def_property_readonly("arguments", &Source::arguments)
        .def("rays", &Source::rays, py::arg("n"), py::kw_only(), py::arg("seed") = py::none(),
             py::arg("start") = 0, py::arg("run_rays") = py::none(),
             py::arg("equal_flux") = false, py::arg("power") = py::none(),
             py::arg("lumens") = py::none(), py::arg("progress") = py::none())
        .def("write", &Source::write, py::arg("path"), py::arg("n"), py::kw_only(),
             py::arg("format") = "zemax", py::arg("seed") = py::none(),
             py::arg("equal_flux") = false, py::arg("power") = py::none(),
             py::arg("lumens") = py::none(), py::arg("more") = std::vector<std::string>(),
             py::arg("sync") = false, py::arg("progress") = py::none());

    m.def("check", &checkOf, py::arg("path"), py::arg("source"), py::arg("tolerance"),
          py::arg("strict"), py::arg("progress"));
    m.def("ies_profiles", &profilesOf, py::arg("path"));

    py::class_<RayFile>(m, "RayFile")
        .def(py::init<const std::string&>())
        .def("header", [](const RayFile& file) { return headerOf(file.info()); })
        .def("next", &RayFile::next)
        .def("rest", &RayFile::rest);
}
